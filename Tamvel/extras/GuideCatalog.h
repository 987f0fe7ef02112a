#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// One feature of the application as the guide knows it.
struct TamvelGuideFeatureEntry
{
    QString title;
    QString location; // menu path, button or panel, with its shortcut
    QString summary;
    QStringList keywords; // lower-case phrases, words separated by single spaces

    bool operator==(const TamvelGuideFeatureEntry &) const = default;
};

// The guide's knowledge: the feature catalogue (a resource file) and the
// word and phrase matching that picks the entries a question is about.
namespace GuideCatalog {

// In catalogue order, which breaks ties and orders the core entries.
const QList<TamvelGuideFeatureEntry> &guideFeatureCatalog();
// The titles of the entries given when a question matches nothing.
const QSet<QString> &coreGuideFeatureTitles();

// The words of a text: runs of letters and digits of any script.
QStringList guideWords(const QString &text);

// The score of one entry; lowercasedQuestion and questionWords come from the
// same question (its lower-cased text and that text's distinct words).
int scoreGuideFeatureEntry(const TamvelGuideFeatureEntry &entry, const QString &lowercasedQuestion,
                           const QSet<QString> &questionWords);

// The core entries in catalogue order, at most limit of them.
QList<TamvelGuideFeatureEntry> coreGuideFeatureEntries(int limit);
// The best-scoring entries, highest first, ties in catalogue order, at most
// limit of them; the core entries when none scores.
QList<TamvelGuideFeatureEntry> rankGuideFeatureEntries(const QString &question, int limit);
// "- title [location]: summary" for each ranked entry, one line each.
QString guideContextText(const QString &question, int limit);

} // namespace GuideCatalog
