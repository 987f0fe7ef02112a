/*
 * Turns a question into reference text by matching it against a feature catalogue read from a JSON
 * resource. guideContextText asks rankGuideFeatureEntries for entries; that scores each catalogue
 * row against the question's text and words, and falls back to a fixed set of core titles when no
 * row scores. The catalogue is loaded on first use and then shared by all callers as a constant
 * list. Titles, keywords and questions are brought to one composed form before they are compared,
 * so a new comparison has to do the same.
 */
#include "extras/GuideCatalog.h"

#include "platform/Resources.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace GuideCatalog {

namespace {

// Canonically equivalent spellings compare equal once both are composed.
QString canonical(const QString &text)
{
    return text.normalized(QString::NormalizationForm_C);
}

QList<TamvelGuideFeatureEntry> loadCatalog()
{
    // Bytes that do not hold a JSON array give an empty list, and ranking and context text are
    // then empty too.
    const QJsonArray rows = QJsonDocument::fromJson(Resources::readBytes(QStringLiteral(":/extras/guide/catalog.json"))).array();
    QList<TamvelGuideFeatureEntry> entries;
    entries.reserve(rows.size());
    for (const QJsonValue &row : rows) {
        const QJsonObject object = row.toObject();
        TamvelGuideFeatureEntry entry;
        // The title is composed here because coreGuideFeatureEntries looks it up by exact match.
        entry.title = canonical(object.value(QStringLiteral("title")).toString());
        entry.location = object.value(QStringLiteral("location")).toString();
        entry.summary = object.value(QStringLiteral("summary")).toString();
        for (const QJsonValue &keyword : object.value(QStringLiteral("keywords")).toArray())
            entry.keywords.append(canonical(keyword.toString()));
        entries.append(entry);
    }
    return entries;
}

bool isWordCharacter(char32_t scalar)
{
    return QChar::isLetter(scalar) || QChar::isNumber(scalar);
}

QSet<QString> distinct(const QStringList &words)
{
    return QSet<QString>(words.begin(), words.end());
}

} // namespace

const QList<TamvelGuideFeatureEntry> &guideFeatureCatalog()
{
    // Loaded once, at the first call; the list then never changes, so references and pointers to
    // its entries stay valid.
    static const QList<TamvelGuideFeatureEntry> catalog = loadCatalog();
    return catalog;
}

const QSet<QString> &coreGuideFeatureTitles()
{
    // These must equal the catalogue's titles exactly, case included; a title renamed in only one
    // place drops out of the fallback.
    static const QSet<QString> titles{QStringLiteral("New Project"),     QStringLiteral("Open Project"),
                                      QStringLiteral("AI Chat Panel"),   QStringLiteral("Model Picker"),
                                      QStringLiteral("Directory Panel"), QStringLiteral("Account Window"),
                                      QStringLiteral("Help Menu")};
    return titles;
}

QStringList guideWords(const QString &text)
{
    // A user-perceived character belongs to a word when its first scalar is a
    // letter or a number, so an accent that follows a letter stays with it.
    QStringList words;
    QString current;
    // The finder starts at 0, so the first boundary it reports is the end of the first character.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (characters.toNextBoundary() != -1) {
        const qsizetype end = characters.position();
        const QStringView character = QStringView(text).mid(start, end - start);
        // Converting to UCS-4 joins surrogate pairs, so a letter outside the basic plane is
        // classified as one scalar.
        const char32_t first = character.isEmpty() ? 0 : character.toUcs4().value(0);
        if (isWordCharacter(first)) {
            current += character;
        } else if (!current.isEmpty()) {
            // Any other character closes the word: "re-open it" gives "re", "open" and "it".
            words.append(current);
            current.clear();
        }
        start = end;
    }
    // A text that ends in a letter or digit has no separator to close its last word.
    if (!current.isEmpty())
        words.append(current);
    return words;
}

int scoreGuideFeatureEntry(const TamvelGuideFeatureEntry &entry, const QString &lowercasedQuestion,
                           const QSet<QString> &questionWords)
{
    const QString question = canonical(lowercasedQuestion);
    QSet<QString> words;
    for (const QString &word : questionWords)
        words.insert(canonical(word));
    int score = 0;
    for (const QString &keyword : entry.keywords) {
        const QString phrase = canonical(keyword);
        // This is a substring test, so the keyword "port" also matches inside "export".
        if (question.contains(phrase))
            score += 3;
        // Pieces count on top of the phrase. For the question "undo an edit", the keyword "undo"
        // gives 3 + 1 = 4, while "undo edit" gives only 1 + 1 = 2. Pieces are cut at spaces alone,
        // so a hyphenated keyword can score only as a phrase.
        for (const QString &piece : distinct(phrase.split(u' ', Qt::SkipEmptyParts)))
            score += words.contains(piece) ? 1 : 0;
    }
    for (const QString &word : distinct(guideWords(canonical(entry.title).toLower())))
        score += words.contains(word) ? 2 : 0;
    return score;
}

QList<TamvelGuideFeatureEntry> coreGuideFeatureEntries(int limit)
{
    QList<TamvelGuideFeatureEntry> core;
    for (const TamvelGuideFeatureEntry &entry : guideFeatureCatalog()) {
        // Testing before the append makes a limit of zero or less return nothing.
        if (core.size() >= limit)
            break;
        if (coreGuideFeatureTitles().contains(entry.title))
            core.append(entry);
    }
    return core;
}

QList<TamvelGuideFeatureEntry> rankGuideFeatureEntries(const QString &question, int limit)
{
    const QString lowered = canonical(question).toLower();
    const QSet<QString> words = distinct(guideWords(lowered));
    // Pointers into the static catalogue keep the sort from moving whole entries; only the chosen
    // ones are copied.
    QList<std::pair<int, const TamvelGuideFeatureEntry *>> scored;
    for (const TamvelGuideFeatureEntry &entry : guideFeatureCatalog()) {
        const int score = scoreGuideFeatureEntry(entry, lowered, words);
        if (score > 0)
            scored.append({score, &entry});
    }
    if (scored.isEmpty())
        return coreGuideFeatureEntries(limit);
    // A plain sort could reorder equal scores and break the catalogue-order tie rule.
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<TamvelGuideFeatureEntry> ranked;
    for (qsizetype i = 0; i < scored.size() && i < limit; ++i)
        ranked.append(*scored[i].second);
    return ranked;
}

QString guideContextText(const QString &question, int limit)
{
    QStringList lines;
    for (const TamvelGuideFeatureEntry &entry : rankGuideFeatureEntries(question, limit))
        lines.append(QStringLiteral("- ") + entry.title + QStringLiteral(" [") + entry.location + QStringLiteral("]: ")
                     + entry.summary);
    return lines.join(u'\n');
}

} // namespace GuideCatalog
