#include "agent/RequestWords.h"

#include <QRegularExpression>

#include <algorithm>

namespace RequestWords {

namespace {

bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

bool endsWordAt(QStringView text, qsizetype at) { return at >= text.size() || !isWordCharacter(text[at]); }

// A word of four letters or more is still itself with an ending or a "re"
// in front ("styled", "colorful", "lighter", "stylesheet", "restyle"); a
// shorter one ("ui", "css") only as itself or its plural, since "uid" or
// "uis…" inside longer words are other words.
constexpr qsizetype inflectedFrom = 4;
const std::initializer_list<QStringView> endings{u"s", u"es", u"d", u"ed", u"ing", u"er", u"ers", u"est", u"en", u"ly",
                                                 u"ful", u"sheet", u"sheets"};

bool startsWordAt(QStringView text, qsizetype at, bool inflects)
{
    if (at == 0 || !isWordCharacter(text[at - 1]))
        return true;
    return inflects && at >= 2 && text.sliced(at - 2, 2) == u"re" && (at == 2 || !isWordCharacter(text[at - 3]));
}

bool endsPhraseAt(QStringView text, qsizetype end, bool inflects)
{
    if (endsWordAt(text, end))
        return true;
    const QStringView rest = text.sliced(end);
    return std::any_of(endings.begin(), endings.end(), [&](QStringView ending) {
        return (inflects || ending == u"s") && rest.startsWith(ending) && endsWordAt(text, end + ending.size());
    });
}

} // namespace

bool hasPhrase(QStringView lowered, QStringView phrase)
{
    if (phrase.isEmpty())
        return false;
    const bool inflects = phrase.size() >= inflectedFrom;
    for (qsizetype at = lowered.indexOf(phrase); at >= 0; at = lowered.indexOf(phrase, at + 1)) {
        if (isWordCharacter(phrase.front()) && !startsWordAt(lowered, at, inflects))
            continue;
        const qsizetype end = at + phrase.size();
        if (!isWordCharacter(phrase.back()) || endsPhraseAt(lowered, end, inflects))
            return true;
    }
    return false;
}

bool hasAnyPhrase(QStringView lowered, const QStringList &phrases)
{
    return std::any_of(phrases.cbegin(), phrases.cend(),
                       [&](const QString &phrase) { return hasPhrase(lowered, phrase); });
}

bool hasAnyPhrase(QStringView lowered, std::initializer_list<const char16_t *> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](const char16_t *phrase) { return hasPhrase(lowered, QStringView(phrase)); });
}

namespace {

struct Reading
{
    QString wish;
    bool changesText = false;
};

Reading read(const QString &request)
{
    // Quoted texts: straight or curly double quotes, curly single ones, and
    // straight single ones that open after a space (an apostrophe inside a
    // word opens nothing).
    static const QRegularExpression quotedText(
        QStringLiteral("\"[^\"\\n]*\"|\u201C[^\u201D\\n]*\u201D|\u2018[^\u2019\\n]*\u2019|\u00AB[^\u00BB\\n]*\u00BB"
                       "|(?<![\\w'])'[^'\\n]*'(?![\\w'])"),
        QRegularExpression::UseUnicodePropertiesOption);
    QString words = request.toLower();
    words.replace(quotedText, QStringLiteral(" "));
    // A text of the element named after "to", "into", "with" or "say", when
    // the change is of a text: the rest of that sentence is the new text,
    // up to a further wish ("…, and make the site modern").
    static const QRegularExpression textChange(
        QStringLiteral("\\b(?:change|set|rename|retitle|update|edit|replace|swap|reword|make)\\b[^.!?\\n]*?"
                       "\\b(?:text|title|heading|headline|subheading|subtitle|label|caption|wording|copy|tagline|"
                       "slogan|name|words?)\\b[^.!?\\n]*?\\b(?:to|into|with|says?|reads?)\\b"
                       "([^\\n]*?)(?=[.!?;](?:\\s|$)|,\\s*(?:and|then)\\b|\\s(?:and|then)\\s+(?:then\\s+)?"
                       "(?:make|change|set|add|give|use|apply|restyle|redesign|update|turn)\\b|\\n|$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    // "Change the text colour to …" changes a look, not a text.
    static const QStringList lookWords{
        QStringLiteral("color"),  QStringLiteral("colour"),  QStringLiteral("font"),       QStringLiteral("size"),
        QStringLiteral("style"),  QStringLiteral("styling"), QStringLiteral("background"), QStringLiteral("weight"),
        QStringLiteral("spacing"), QStringLiteral("shadow"), QStringLiteral("look"),       QStringLiteral("design"),
        QStringLiteral("layout"), QStringLiteral("theme"),   QStringLiteral("alignment"),  QStringLiteral("position")};
    QString kept;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = textChange.globalMatch(words); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QStringView asked = QStringView(words).sliced(match.capturedStart(), match.capturedStart(1) - match.capturedStart());
        if (hasAnyPhrase(asked, lookWords))
            continue;
        kept += QStringView(words).sliced(from, match.capturedStart(1) - from);
        kept += u' ';
        from = match.capturedEnd(1);
    }
    kept += QStringView(words).sliced(from);
    return {kept, from > 0};
}

} // namespace

QString wordsOfTheWish(const QString &request) { return read(request).wish; }

bool asksForATextChange(const QString &request) { return read(request).changesText; }

} // namespace RequestWords
