/*
 * Supplies the steps for moving one element's changes out of a stylesheet rule that others share.
 * The note asks the model for a full rewrite of the rule, and sharedRuleDeclarations reduces that
 * rewrite to what differs from the current rule. The remaining functions choose an id the page
 * does not hold yet, find the element's start tag, put the id into it and escape the id for use in
 * a selector. They work on text alone and change no file: results are returned, and an empty list
 * or no value means the step could not be done.
 */
#include "agent/SharedRuleScoping.h"

#include "platform/TextUtil.h"

#include <QHash>

namespace SharedRuleScoper {

namespace {

// Reads the text between the first "{" and the last "}", so "a { Color: red; }" gives color with
// the value red. Pieces without a colon, a name or a value are dropped.
QList<Declaration> declarationsOf(const QString &rule)
{
    const qsizetype open = rule.indexOf(u'{');
    const qsizetype close = rule.lastIndexOf(u'}');
    if (open < 0 || close < 0 || close <= open)
        return {};
    QList<Declaration> declarations;
    const QString body = rule.mid(open + 1, close - open - 1);
    for (const QString &piece : body.split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(piece);
        // Only the first colon divides name from value, so a value may hold colons of its own.
        const qsizetype colon = trimmed.indexOf(u':');
        if (colon < 0)
            continue;
        const QString property = TextUtil::trimmedBlanksAndTabs(QStringView(trimmed).left(colon)).toLower();
        const QString value = TextUtil::trimmedBlanksAndTabs(QStringView(trimmed).mid(colon + 1));
        if (property.isEmpty() || value.isEmpty())
            continue;
        declarations.append({property, value});
    }
    return declarations;
}

QString sanitizedWord(const QString &word)
{
    QString result;
    for (const QChar c : word)
        result += c.isLetterOrNumber() || c == u'-' || c == u'_' ? c : QChar(u'-');
    // A word left with nothing but dashes says nothing about the element: "md:flex" becomes
    // "md-flex", but "::" becomes "--" and is replaced by "el".
    bool meaningful = std::any_of(result.cbegin(), result.cend(), [](QChar c) { return c != u'-'; });
    return meaningful ? result : QStringLiteral("el");
}

bool pageHasID(const QString &pageText, const QString &id)
{
    // The closing quote is part of the search, so "tamvel-card-1" is not taken for used when the
    // page only holds "tamvel-card-12".
    return pageText.contains(QStringLiteral("id=\"") + id + u'"') || pageText.contains(QStringLiteral("id='") + id + u'\'');
}

} // namespace

QString sharedSelectorNote(const ElementSnippet &snippet)
{
    if (snippet.kind != ElementSnippet::Kind::stylesheetRule || !snippet.sharedUsage
        || snippet.sharedUsage->elementCount < 2)
        return {};
    return QStringLiteral("\n\nTamvel detected this selector currently matches %1 elements across the project, not just "
                          "the one selected. Describe the FINAL declarations you want for the selected element only, "
                          "as if rewriting this rule normally. Tamvel will automatically split the changed "
                          "declarations into a new rule scoped to just this element instead of editing this shared "
                          "rule in place, so every other element keeps its current look.")
        .arg(snippet.sharedUsage->elementCount);
}

QList<Declaration> sharedRuleDeclarations(const QString &currentRule, const QString &rewrittenRule)
{
    const QList<Declaration> rewritten = declarationsOf(rewrittenRule);
    if (rewritten.isEmpty())
        return {};
    QHash<QString, QString> current;
    // A property declared twice keeps its last value, because insert replaces the earlier one.
    for (const Declaration &declaration : declarationsOf(currentRule))
        current.insert(declaration.property, declaration.value);
    QList<Declaration> changed;
    for (const Declaration &declaration : rewritten) {
        const auto it = current.constFind(declaration.property);
        // Values are compared as exact text. From "color: red; margin: 0" to "color: blue; margin:
        // 0; padding: 4px", the result is color: blue and padding: 4px.
        if (it == current.cend() || *it != declaration.value)
            changed.append(declaration);
    }
    return changed;
}

QString scopedElementID(const LiveInspectionSelection &selection, qint64 occurrence, const QString &pageText)
{
    const QStringList classes = selection.className.split(u' ', Qt::SkipEmptyParts);
    QString word = !classes.isEmpty() ? classes.first() : selection.tag;
    if (word.isEmpty())
        word = QStringLiteral("el");
    const QString base = QStringLiteral("tamvel-") + sanitizedWord(word) + u'-' + QString::number(occurrence);
    QString id = base;
    // Each try starts again from the base, so suffixes do not pile up: "tamvel-card-3", then
    // "tamvel-card-3-2", then "tamvel-card-3-3". With no page text the base is returned at once.
    for (int suffix = 2; pageHasID(pageText, id); ++suffix)
        id = base + u'-' + QString::number(suffix);
    return id;
}

std::optional<std::pair<qsizetype, qsizetype>> elementStartTagRange(const QString &matchText, qint64 occurrence,
                                                                    const QString &pageText)
{
    if (matchText.isEmpty() || occurrence < 0)
        return std::nullopt;
    // The occurrence counts from zero, so finding number 2 takes three positions. Fewer than that
    // means the element is not there.
    const QList<qsizetype> positions = TextUtil::occurrencePositions(
        pageText, matchText, TextUtil::CommentRule::skipHtmlComments, occurrence + 1);
    if (positions.size() <= occurrence)
        return std::nullopt;
    const qsizetype at = positions.at(occurrence);
    // The search runs backwards and includes the match's own first character. For class="a" in <p
    // class="a">Hi</p> the match is at 3, the "<" at 0 and the ">" at 12, which gives the range 0
    // to 13.
    const qsizetype open = pageText.lastIndexOf(u'<', at);
    if (open < 0)
        return std::nullopt;
    // An end tag, a comment or a declaration is no place for an attribute.
    if (open + 1 < pageText.size() && (pageText.at(open + 1) == u'/' || pageText.at(open + 1) == u'!'))
        return std::nullopt;
    const qsizetype close = pageText.indexOf(u'>', at + matchText.size());
    if (close < 0)
        return std::nullopt;
    return std::pair{open, close + 1};
}

std::optional<QString> addIDToStartTag(const QString &id, const QString &tag)
{
    if (!tag.startsWith(u'<') || tag.contains(QLatin1String(" id=\"")))
        return std::nullopt;
    for (qsizetype i = 1; i < tag.size(); ++i) {
        const QChar c = tag.at(i);
        // The first of these characters ends the tag name, so <img/> becomes <img id="x"/> and the
        // attributes already there follow the new one.
        if (c == u' ' || c == u'>' || c == u'/') {
            QString result = tag;
            result.insert(i, QStringLiteral(" id=\"") + id + u'"');
            return result;
        }
    }
    return std::nullopt;
}

QString cssEscapedIdentifier(const QString &identifier)
{
    QString result;
    for (qsizetype i = 0; i < identifier.size(); ++i) {
        const QChar c = identifier.at(i);
        const ushort u = c.unicode();
        if (u == 0) {
            result += QChar(0xFFFD);
        } else if ((u >= 0x1 && u <= 0x1F) || u == 0x7F || (u >= u'0' && u <= u'9' && i == 0)
                   || (i == 1 && u >= u'0' && u <= u'9' && identifier.at(0) == u'-')) {
            // A digit cannot start an identifier, nor follow a leading "-", so it is written as
            // its hex code: "1a" becomes "\31 a". The space ends the code; without it the "a"
            // would be read as another hex digit.
            result += QStringLiteral("\\%1 ").arg(u, 0, 16);
        } else if (i == 0 && u == u'-' && identifier.size() == 1) {
            result += QStringLiteral("\\-");
        } else if (u >= 0x80 || u == u'-' || u == u'_' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z')
                   || (u >= u'a' && u <= u'z')) {
            result += c;
        } else {
            result += u'\\';
            result += c;
        }
    }
    return result;
}

} // namespace SharedRuleScoper
