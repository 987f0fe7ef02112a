/*
 * Checks how the guide finds the catalogue entries that fit a question and turns them into
 * reference text. A question is lower-cased and split into words, each entry gets a score from its
 * title and keywords, and the entries that score come out best first, up to a limit. When none
 * scores, a fixed set of core entries takes their place. The tests cover the catalogue's contents,
 * whole rankings with their scores, the splitting into words, single scores and the final text.
 */
#include "extras/GuideCatalog.h"
#include "support/QStringPrinting.h"

#include <gtest/gtest.h>

using namespace GuideCatalog;

namespace {

// Pairs a title with its score, so one comparison checks the order and the points together, and a
// failure prints both.
struct Ranked
{
    QString title;
    int score;
    friend bool operator==(const Ranked &, const Ranked &) = default;
    friend void PrintTo(const Ranked &r, std::ostream *out) { *out << r.title.toStdString() << " (" << r.score << ")"; }
};

// The ranking returns entries without their scores, so they are worked out again here from the
// lower-cased question and its distinct words. The order is kept as returned and not sorted again,
// which lets the expected lists check it. The set makes a repeated word count once.
QList<Ranked> ranking(const QString &question, int limit = 7)
{
    const QString lowered = question.toLower();
    const QStringList words = guideWords(lowered);
    const QSet<QString> distinctWords(words.begin(), words.end());
    QList<Ranked> ranked;
    for (const TamvelGuideFeatureEntry &entry : rankGuideFeatureEntries(question, limit))
        ranked.append({entry.title, scoreGuideFeatureEntry(entry, lowered, distinctWords)});
    return ranked;
}

struct RankingCase
{
    const char *question;
    QList<Ranked> expected;
};

class GuideRanking : public ::testing::TestWithParam<RankingCase>
{
};

} // namespace

TEST(GuideCatalogTest, CatalogueHoldsEveryEntryWithItsTexts)
{
    const QList<TamvelGuideFeatureEntry> &catalog = guideFeatureCatalog();
    // An assertion, because first() and last() need a list that is not empty. The count has to
    // change together with the catalogue.
    ASSERT_EQ(catalog.size(), 38);
    EXPECT_EQ(catalog.first().title, u"New Project");
    EXPECT_EQ(catalog.last().title, u"Closing Tamvel");
    for (const TamvelGuideFeatureEntry &entry : catalog) {
        EXPECT_FALSE(entry.location.isEmpty()) << entry.title.toStdString();
        EXPECT_FALSE(entry.summary.isEmpty()) << entry.title.toStdString();
        EXPECT_FALSE(entry.keywords.isEmpty()) << entry.title.toStdString();
        // Questions are lower-cased before they are scored, so the keywords are kept in lower case
        // as well.
        for (const QString &keyword : entry.keywords)
            EXPECT_EQ(keyword, keyword.toLower()) << entry.title.toStdString();
    }
    // The core entries are named by title alone, so a title changed in the catalogue has to be
    // changed in that list too.
    for (const QString &title : coreGuideFeatureTitles())
        EXPECT_TRUE(std::any_of(catalog.begin(), catalog.end(), [&](const auto &entry) { return entry.title == title; }))
            << title.toStdString();
}

TEST_P(GuideRanking, RanksByScoreWithTiesInCatalogueOrder)
{
    // The questions are plain char strings, read as UTF-8. The default limit of 7 applies to every
    // example.
    EXPECT_EQ(ranking(QString::fromUtf8(GetParam().question)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, GuideRanking,
    ::testing::Values(
        // Nothing matches: the core entries in catalogue order.
        RankingCase{"xyz",
                    {{"New Project", 0}, {"Open Project", 0}, {"Directory Panel", 0}, {"AI Chat Panel", 0},
                     {"Model Picker", 0}, {"Account Window", 0}, {"Help Menu", 0}}},
        // "start" is a substring of "restart"; "how" and "do" are words of two chat keywords.
        RankingCase{"How do I restart?", {{"New Project", 3}, {"AI Chat Panel", 2}}},
        RankingCase{"new project", {{"New Project", 13}, {"Open Project", 4}, {"New File or Folder", 4}, {"Save Project As", 4},
                                    {"Save Project", 3}, {"Saved Chats and New Chat", 3}, {"Export as ZIP", 2}}},
        RankingCase{"NEW PROJECT", {{"New Project", 13}, {"Open Project", 4}, {"New File or Folder", 4}, {"Save Project As", 4},
                                    {"Save Project", 3}, {"Saved Chats and New Chat", 3}, {"Export as ZIP", 2}}},
        RankingCase{"How do I undo an AI edit?",
                    {{"Undo and Redo AI Edits", 9}, {"AI Chat Panel", 6}, {"Visual Edit", 3}, {"Code Editor", 3},
                     {"Tamvel AI Credits", 3}, {"Inspect Mode", 1}}},
        // One scoring entry comes alone, not padded with core entries.
        RankingCase{"vercel", {{"Publish to Vercel", 8}}},
        // Punctuation beside a word still lets it match.
        RankingCase{"shortcuts?", {{"Keyboard Shortcuts", 7}}}));

TEST(GuideCatalogTest, LimitCutsTheRankingAndTheCoreFallback)
{
    // Without the lower limit this question yields six entries; the best two are left. The core
    // entries below are cut from seven to three in the same way.
    EXPECT_EQ(ranking(QStringLiteral("How do I undo an AI edit?"), 2),
              (QList<Ranked>{{"Undo and Redo AI Edits", 9}, {"AI Chat Panel", 6}}));
    EXPECT_EQ(ranking(QStringLiteral("xyz"), 3), (QList<Ranked>{{"New Project", 0}, {"Open Project", 0}, {"Directory Panel", 0}}));
}

TEST(GuideCatalogTest, WordsAreRunsOfLettersAndDigitsOfAnyScript)
{
    // The plus sign, the comma and the dash each end a word, while a digit may begin one. Case and
    // order are kept, so lower-casing is left to the caller.
    EXPECT_EQ(guideWords(QStringLiteral("shortcuts? Ctrl+K, 2nd—try")),
              (QStringList{"shortcuts", "Ctrl", "K", "2nd", "try"}));
    // An accent written as a combining mark stays with its letter; emoji separate.
    EXPECT_EQ(guideWords(QStringLiteral("cafe\u0301🙂日本語 ")), (QStringList{QStringLiteral("cafe\u0301"), QStringLiteral("日本語")}));
    EXPECT_TRUE(guideWords(QStringLiteral(" ,.!? ")).isEmpty());
}

TEST(GuideCatalogTest, KeywordsWithSeparatorsMatchOnlyAsSubstrings)
{
    // "pages.dev" holds a dot, so it never equals a question word: contained, it scores 3 alone.
    const QSet<QString> words{QStringLiteral("is"), QStringLiteral("my"), QStringLiteral("site"),
                              QStringLiteral("on"), QStringLiteral("pages"), QStringLiteral("dev")};
    // The title matches no word of the question and the other texts are empty, so all points come
    // from the single keyword.
    const TamvelGuideFeatureEntry keywordOnly{QStringLiteral("Zzz"), {}, {}, {QStringLiteral("pages.dev")}};
    EXPECT_EQ(scoreGuideFeatureEntry(keywordOnly, QStringLiteral("is my site on pages.dev?"), words), 3);
    // With a space in place of the dot the keyword is no longer contained. The words "pages" and
    // "dev" are both in the set, yet they earn nothing.
    EXPECT_EQ(scoreGuideFeatureEntry(keywordOnly, QStringLiteral("is my site on pages dev?"), words), 0);
}

TEST(GuideCatalogTest, CanonicallyEquivalentSpellingsMatch)
{
    // "é" composed in the entry, decomposed in the question.
    TamvelGuideFeatureEntry entry{QStringLiteral("Caf\u00E9 Menu"), {}, {}, {QStringLiteral("caf\u00E9")}};
    // The keyword is contained in the question for 3 points, the word equals a word of the keyword
    // for 1 and a word of the title for 2, which makes 6. Comparing the code points as they stand
    // would give 0.
    EXPECT_EQ(scoreGuideFeatureEntry(entry, QStringLiteral("cafe\u0301"), {QStringLiteral("cafe\u0301")}), 3 + 1 + 2);
}

TEST(GuideCatalogTest, ReferenceTextIsOneLinePerEntryWithoutAFinalLineFeed)
{
    // The summary is taken by position, so adding or removing an entry before "Publish to Vercel"
    // means changing the index 24.
    EXPECT_EQ(guideContextText(QStringLiteral("vercel"), 7),
              QStringLiteral("- Publish to Vercel [File > Export… > Vercel]: ") + guideFeatureCatalog().at(24).summary);
    const QString context = guideContextText(QStringLiteral("How do I undo an AI edit?"), 7);
    const QStringList lines = context.split(u'\n');
    // Six entries score for this question, so there are six lines although the limit is 7. The
    // best one comes first.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_EQ(lines.first(), QStringLiteral("- Undo and Redo AI Edits [Chat panel message actions, or the Edit menu]: "
                                            "Every AI change can be reverted message by message without losing the "
                                            "rest of the conversation."));
    EXPECT_FALSE(context.endsWith(u'\n'));
    EXPECT_FALSE(context.contains(QStringLiteral("roll back edit"))) << "keywords are not part of the text";
}
