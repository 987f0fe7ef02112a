/*
 * Exercises the matching of find-and-replace hunks against a file's text, from parsing the marker
 * lines to the text or refusal reason that comes out. Tests with hand-written expectations pass
 * through two small helpers, one for hunks that must apply and one for hunks that must be refused.
 * The remaining tests run the same input through a second implementation in ReferenceEditHunks and
 * require identical answers, first on named cases and then on generated text. An absent text
 * stands for a file that doesn't exist yet, which is a different case from an empty one.
 */
#include "chat/EditHunks.h"

#include "EditHunksReference.h"

#include <gtest/gtest.h>

#include <random>
#include <tuple>

using namespace EditHunks;

namespace {

// EXPECT_TRUE doesn't end the function, so after an unexpected refusal the code still runs on;
// value_or then gives an empty string where reading the empty optional would be undefined. The
// reason is printed to show why the hunks were turned down.
QString applied(const QList<AIEditHunk> &hunks, const std::optional<QString> &text)
{
    const auto outcome = applyEditHunks(hunks, text);
    EXPECT_TRUE(outcome.applied()) << outcome.reason.toStdString();
    return outcome.text.value_or(QString());
}

// The counterpart of applied(): an outcome that did apply is recorded as a failure here, and the
// caller's comparison of the reason runs all the same.
QString refusal(const QList<AIEditHunk> &hunks, const std::optional<QString> &text)
{
    const auto outcome = applyEditHunks(hunks, text);
    EXPECT_FALSE(outcome.applied());
    return outcome.reason;
}

} // namespace

TEST(EditHunks, ParsesHunksAndIgnoresProseAndMalformedMarkers)
{
    // Markers count with spaces or tabs around them, but only where they are expected: a REPLACE
    // marker before the ======= line belongs to the find text, and a FIND marker after it belongs
    // to the replacement. The last hunk has no closing marker and yields nothing, so two hunks
    // remain.
    const QString block = QStringLiteral(
        "intro prose\n"
        "  <<<<<<< FIND  \n"
        "a\n"
        ">>>>>>> REPLACE\n"  // inside FIND: an ordinary line
        "\t=======\n"
        "b\n"
        "<<<<<<< FIND\n"     // inside REPLACE: an ordinary line
        ">>>>>>> REPLACE\n"
        "between\n"
        "<<<<<<<FIND\n<<<<<< FIND\n<<<<<<< find\n"
        "<<<<<<< FIND\r\n"   // carriage return: not a marker
        "<<<<<<< FIND\n"
        "=======\n"
        "new file text\n"
        ">>>>>>> REPLACE\n"
        "<<<<<<< FIND\nunfinished\n=======\n");
    const auto hunks = parseEditBlockHunks(block);
    // Has to be an ASSERT, since the next lines index into the list.
    ASSERT_EQ(hunks.size(), 2);
    EXPECT_EQ(hunks[0], (AIEditHunk{QStringLiteral("a\n>>>>>>> REPLACE"), QStringLiteral("b\n<<<<<<< FIND")}));
    EXPECT_EQ(hunks[1], (AIEditHunk{QString(), QStringLiteral("new file text")}));
    EXPECT_TRUE(parseEditBlockHunks(QStringLiteral("no hunks\n<<<<<<< FIND\nx\n")).isEmpty());
}

// The reasons are compared word for word, including the hunk's number, which counts from 1, and
// the number of places found. A change of wording in the implementation must be made here too.
TEST(EditHunks, RefusalReasons)
{
    const QString text = QStringLiteral("x\nx\nx\n<p>one</p>\n<p>one</p>\n  a  b\nc d\n");
    struct Case
    {
        QList<AIEditHunk> hunks;
        const char *reason;
        // Left empty, the case runs on the shared text above; an empty file therefore can't be
        // expressed as a case here.
        QString ownText = {};
    };
    // In the two cases that expect "hunk #2", the first hunk applies exactly once, so the refusal
    // has to carry the number of the second. In the whitespace case, "a b", "ab" and "a\\tb" all
    // become "ab" when white space is dropped, hence 3 places, while neither the exact nor the
    // indentation search finds "a  b".
    const QList<Case> cases{
        {{}, "came back as an edit block with no recognizable <<<<<<< FIND / ======= / >>>>>>> REPLACE sections, so "
             "Tamvel couldn't apply it"},
        {{{QString(), QStringLiteral("y")}},
         "hunk #1 had an empty FIND section, which Tamvel can't safely match against the existing file"},
        {{{QStringLiteral("<p>one</p>"), QStringLiteral("y")}},
         "hunk #1's FIND text matched 2 different places in the current file, so Tamvel couldn't safely tell which one "
         "to change"},
        {{{QStringLiteral("<p>one</p>\n<p>one</p>"), QStringLiteral("ok")}, {QStringLiteral("  x\nx"), QStringLiteral("y")}},
         "hunk #2's FIND text matched 2 different places in the current file even ignoring indentation, so Tamvel "
         "couldn't safely tell which one to change"},
        {{{QStringLiteral("q"), QStringLiteral("r")}, {QStringLiteral("a  b"), QStringLiteral("z")}},
         "hunk #2's FIND text matched 3 different places in the current file even ignoring all whitespace, so Tamvel "
         "couldn't safely tell which one to change",
         QStringLiteral("q\na b\nab\na\tb")},
        {{{QStringLiteral("<p>two</p>"), QStringLiteral("y")}},
         "hunk #1's FIND text didn't match the current file even ignoring whitespace and indentation, so Tamvel left the "
         "file untouched instead of risking damage to unrelated code"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(refusal(c.hunks, c.ownText.isEmpty() ? text : c.ownText).toStdString(), c.reason);
    // The text is nullopt, so no search takes place and only the replacements matter. One made of
    // nothing but white space counts as empty.
    EXPECT_EQ(refusal({{QStringLiteral("a"), QStringLiteral("  \n")}}, std::nullopt).toStdString(),
              "is an edit block targeting a file that doesn't exist yet, and its REPLACE sections were empty, so Tamvel "
              "had nothing to create it with");
}

// The searches go from strict to loose: exact text, then whole lines without their indentation,
// then text without any white space. Each example is built so that the stricter searches before it
// find nothing, because the kind of search decides how much of the file is replaced: an exact or
// whitespace match replaces just its range, an indentation match replaces whole lines.
TEST(EditHunks, MatchingTiers)
{
    // Exact: counted without overlap, first occurrence replaced.
    EXPECT_EQ(applied({{QStringLiteral("aa"), QStringLiteral("b")}}, QStringLiteral("aaa")), QStringLiteral("ba"));
    // Indentation: replacement kept exactly as written; an empty replacement leaves one empty line.
    EXPECT_EQ(applied({{QStringLiteral("<div>\n<p>hi</p>\n</div>"), QStringLiteral("<section>\n</section>")}},
                      QStringLiteral("<body>\n    <div>\n      <p>hi</p>\n    </div>\n</body>")),
              QStringLiteral("<body>\n<section>\n</section>\n</body>"));
    EXPECT_EQ(applied({{QStringLiteral(" b\n c"), QString()}}, QStringLiteral("a\nb\nc\nd")), QStringLiteral("a\n\nd"));
    // Whitespace: the find wrapped differently; white space around the match stays.
    EXPECT_EQ(applied({{QStringLiteral("<a href=\"x\">Link</a>"), QStringLiteral("<a>L</a>")}},
                      QStringLiteral("<p>\n  <a href=\"x\">\n    Link</a>\n</p>")),
              QStringLiteral("<p>\n  <a>L</a>\n</p>"));
    // Later hunks see the earlier hunks' result; a refusal discards everything.
    EXPECT_EQ(applied({{QStringLiteral("one"), QStringLiteral("two")}, {QStringLiteral("two"), QStringLiteral("three")}},
                      QStringLiteral("one")),
              QStringLiteral("three"));
    // The first hunk turns "one" into "two", so the second finds nothing. The whole outcome is a
    // refusal even though the first hunk had matched.
    EXPECT_FALSE(applyEditHunks({{QStringLiteral("one"), QStringLiteral("two")}, {QStringLiteral("one"), QStringLiteral("x")}},
                                QStringLiteral("one"))
                     .applied());
    // A new file is made of the replacement sections.
    EXPECT_EQ(applied({{QStringLiteral("ignored"), QStringLiteral("\na")}, {QString(), QStringLiteral("b\n\n")}}, std::nullopt),
              QStringLiteral("a\n\nb"));
    // A match never splits a user-perceived character.
    EXPECT_FALSE(applyEditHunks({{QStringLiteral("e"), QStringLiteral("x")}}, QStringLiteral("cafe\u0301")).applied());
    // With the accent included in the find, the match ends on a character boundary and is
    // accepted, unlike the bare "e" just above.
    EXPECT_EQ(applied({{QStringLiteral("e\u0301"), QStringLiteral("é")}}, QStringLiteral("cafe\u0301")), QStringLiteral("café"));
}

namespace {

// Compares the optional text as well as the reason, so a refusal on one side and an applied result
// on the other can't pass as equal. The name identifies the failing input in the output.
void expectSameAsReference(const QList<AIEditHunk> &hunks, const QString &text, const std::string &name)
{
    const EditHunkOutcome now = applyEditHunks(hunks, text);
    const EditHunkOutcome before = ReferenceEditHunks::applyEditHunks(hunks, text);
    EXPECT_EQ(now.text, before.text) << name;
    EXPECT_EQ(now.reason.toStdString(), before.reason.toStdString()) << name;
}

} // namespace

TEST(EditHunks, RelaxedTiersGiveTheSameResultsAsBefore)
{
    // The second item is indented with a tab and ends in two spaces while its neighbours use four
    // spaces, so finds copied with other white space miss the exact search.
    const QString page = QStringLiteral("<ul>\n    <li>One</li>\n\t<li>Two</li>  \n    <li>Three</li>\n</ul>");
    // Splitting at "\\n" leaves a "\\r" at the end of each of these lines, which the indentation
    // search has to cope with.
    const QString crlf = QStringLiteral("<ul>\r\n  <li>One</li>\r\n  <li>Two</li>\r\n</ul>\r\n");
    struct Case
    {
        const char *name;
        QString text;
        QList<AIEditHunk> hunks;
    };
    const auto h = [](const char *find, const char *replace) {
        return AIEditHunk{QString::fromUtf8(find), QString::fromUtf8(replace)};
    };
    // The expected values come from the reference, so a case needs only its input. Some inputs
    // target the search itself: "a a a a a b" without white space is "aaaaab", where "aaaab" fits
    // only from the second a, so a search that skips too far after the partial match at the start
    // would miss it. In "abababa", "abab" occurs at 0 and at 2, overlapping.
    const QList<Case> cases{
        {"tabs for spaces", page, {h("\t<li>One</li>\n\t<li>Two</li>", "<li>1</li>")}},
        {"spaces for tabs", page, {h("    <li>Two</li>", "<li>2</li>")}},
        {"trailing white space in the file", page, {h("<li>Two</li>\n<li>Three</li>", "x")}},
        {"trailing white space in the find", page, {h("<li>Three</li>   \n</ul>  ", "</ol>")}},
        {"line feeds against carriage returns", crlf, {h("<li>One</li>\n<li>Two</li>", "<li>3</li>")}},
        {"carriage returns in both", crlf, {h("  <li>One</li>\r\n    <li>Two</li>\r", "<li>4</li>\r")}},
        {"first line", page, {h("  <ul>", "<ol>")}},
        {"last line", page, {h("</ul>\n", "</ol>")}},
        {"whole file", page, {h("<ul>\n<li>One</li>\n<li>Two</li>\n<li>Three</li>\n</ul>", "")}},
        {"first and last by indentation", page, {h(" <ul>", "<ol>"), h("</ul> ", "</ol>")}},
        {"ambiguous by indentation", QStringLiteral("a\n  b\n\tb\nc"), {h("b ", "x")}},
        {"overlapping windows", QStringLiteral("x\nx\nx"), {h(" x\n x", "y")}},
        {"overlapping without white space", QStringLiteral("aba ba b a"), {h("ab ab", "z")}},
        {"self-overlapping pattern", QStringLiteral("a a a a a b"), {h("aa aab", "z")}},
        {"ambiguous without white space", QStringLiteral("q\na b\nab\na\tb"), {h("a  b", "z")}},
        {"wrapped differently", QStringLiteral("<p>\n  <a href=\"x\">\n    Link</a>\n</p>"), {h("<a href=\"x\">Link</a>", "<a>L</a>")}},
        {"no match", page, {h("<li>Four</li>", "x")}},
        {"no match after an applied hunk", page, {h("One", "1"), h("<li>One</li>", "x")}},
        {"only white space", page, {h(" \n\t", "x")}},
        {"empty lines around", page, {h("\n\n<li>Two</li>\n\n", "x")}},
        {"later hunk on an earlier replacement", page,
         {h("\t<li>Two</li>", "  <li>Two</li>\n  <li>Two and a half</li>"), h("<li>Two and a half</li>\n<li>Three</li>", "z"),
          h("<li>One</li><li>Two</li>z", "all")}},
        {"line breaks removed then matched", page, {h("<li>One</li>\n\t<li>Two</li>", "<li>One</li><li>Two</li>"), h(" <li>One</li><li>Two</li>", "k")}},
        {"non-breaking space as indentation", QStringLiteral("a\n\u00a0\u00a0b\nc"), {h("b", "B"), h(" a\nB", "AB")}},
        {"combining accent at a relaxed edge", QStringLiteral("cafe\u0301 au lait\ncafe\u0301"), {h("cafe", "x")}},
        {"emoji across white space", QStringLiteral("say \U0001F600 hi\n  say \U0001F600hi"), {h("say\U0001F600 hi", "x")}},
        {"empty file", QString(), {h("a", "b")}},
        {"empty find later", page, {h("One", "1"), h("", "x")}},
    };
    for (const Case &c : cases)
        expectSameAsReference(c.hunks, c.text, c.name);
}

// The seed is fixed, and the numbers are taken with % straight from the generator, whose sequence
// the C++ standard prescribes. A failing round number therefore leads to the same input on the
// next run.
TEST(EditHunks, RelaxedTiersMatchTheOldOnesOnGeneratedEdits)
{
    // Small alphabets make every tier and every refusal come up often.
    std::mt19937 random(20261217);
    // "\\r\\n" and the accented e are single pieces of two code units each, so they are generated
    // whole; slicing and blurring below can still cut them apart.
    const QList<QString> pieces{QStringLiteral(" "), QStringLiteral("\t"), QStringLiteral("\n"), QStringLiteral("\r\n"),
                                QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("<p>"), QStringLiteral("\u00a0"),
                                QStringLiteral("e\u0301")};
    // The count is in pieces, not characters: three pieces can be up to nine characters long. Zero
    // gives an empty string.
    const auto pick = [&](int count) {
        QString s;
        for (int i = 0; i < count; ++i)
            s += pieces[random() % pieces.size()];
        return s;
    };
    const auto blur = [&](const QString &s) {
        // The same text with its white space changed here and there.
        QString out;
        for (const QChar c : s) {
            // One number from 0 to 7 per character: a white space character is dropped on 0,
            // doubled to two spaces on 1 and made a tab on 2; another character gets a space
            // before it on 0. The accent is a character of its own here, so a space can land
            // between it and its letter.
            const unsigned roll = random() % 8;
            if (c.isSpace() && roll < 3)
                out += roll == 0 ? QString() : roll == 1 ? QStringLiteral("  ") : QStringLiteral("\t");
            else if (!c.isSpace() && roll == 0)
                out += QStringLiteral(" ") + c;
            else
                out += c;
        }
        return out;
    };
    for (int round = 0; round < 3000; ++round) {
        const QString text = pick(int(random() % 40));
        QList<AIEditHunk> hunks;
        const int count = 1 + int(random() % 5);
        for (int i = 0; i < count; ++i) {
            // An empty text would mean a remainder by zero, hence the guard. The start is
            // otherwise within the text, and mid() shortens a slice that would run past the end.
            const qsizetype from = text.isEmpty() ? 0 : qsizetype(random() % text.size());
            const QString slice = text.mid(from, qsizetype(random() % 12));
            // About a quarter of the finds are random and may occur nowhere; the others come from
            // the text itself, so that the looser searches have something to find. Slices of
            // length 0 also bring up empty finds.
            hunks.append({random() % 4 == 0 ? pick(3) : blur(slice), pick(int(random() % 4))});
        }
        expectSameAsReference(hunks, text, "round " + std::to_string(round));
        // Applying the hunks stops at the first refusal and needs a looser search only when the
        // stricter ones fail. Calling both searches directly, on the unedited text, compares them
        // for every hunk, along with the positions that the final text doesn't reveal.
        for (const AIEditHunk &hunk : hunks) {
            const LineMatch lines = matchIgnoringIndentation(hunk.find, text.split(u'\n'));
            const LineMatch oldLines = ReferenceEditHunks::matchIgnoringIndentation(hunk.find, text.split(u'\n'));
            EXPECT_EQ(std::tuple(lines.count, lines.firstLine, lines.endLine),
                      std::tuple(oldLines.count, oldLines.firstLine, oldLines.endLine)) << round;
            const RangeMatch loose = matchIgnoringWhitespace(hunk.find, text);
            const RangeMatch oldLoose = ReferenceEditHunks::matchIgnoringWhitespace(hunk.find, text);
            EXPECT_EQ(std::tuple(loose.count, loose.start, loose.end), std::tuple(oldLoose.count, oldLoose.start, oldLoose.end))
                << round;
        }
        // Stops after the first round that differs, so the output isn't flooded by the rounds
        // after it.
        if (HasFailure())
            break;
    }
}
