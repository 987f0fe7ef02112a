#include "chat/EditHunks.h"

#include <gtest/gtest.h>

using namespace EditHunks;

namespace {

QString applied(const QList<AIEditHunk> &hunks, const std::optional<QString> &text)
{
    const auto outcome = applyEditHunks(hunks, text);
    EXPECT_TRUE(outcome.applied()) << outcome.reason.toStdString();
    return outcome.text.value_or(QString());
}

QString refusal(const QList<AIEditHunk> &hunks, const std::optional<QString> &text)
{
    const auto outcome = applyEditHunks(hunks, text);
    EXPECT_FALSE(outcome.applied());
    return outcome.reason;
}

} // namespace

TEST(EditHunks, ParsesHunksAndIgnoresProseAndMalformedMarkers)
{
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
    ASSERT_EQ(hunks.size(), 2);
    EXPECT_EQ(hunks[0], (AIEditHunk{QStringLiteral("a\n>>>>>>> REPLACE"), QStringLiteral("b\n<<<<<<< FIND")}));
    EXPECT_EQ(hunks[1], (AIEditHunk{QString(), QStringLiteral("new file text")}));
    EXPECT_TRUE(parseEditBlockHunks(QStringLiteral("no hunks\n<<<<<<< FIND\nx\n")).isEmpty());
}

TEST(EditHunks, RefusalReasons)
{
    const QString text = QStringLiteral("x\nx\nx\n<p>one</p>\n<p>one</p>\n  a  b\nc d\n");
    struct Case
    {
        QList<AIEditHunk> hunks;
        const char *reason;
        QString ownText = {};
    };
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
    EXPECT_EQ(refusal({{QStringLiteral("a"), QStringLiteral("  \n")}}, std::nullopt).toStdString(),
              "is an edit block targeting a file that doesn't exist yet, and its REPLACE sections were empty, so Tamvel "
              "had nothing to create it with");
}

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
    EXPECT_FALSE(applyEditHunks({{QStringLiteral("one"), QStringLiteral("two")}, {QStringLiteral("one"), QStringLiteral("x")}},
                                QStringLiteral("one"))
                     .applied());
    // A new file is made of the replacement sections.
    EXPECT_EQ(applied({{QStringLiteral("ignored"), QStringLiteral("\na")}, {QString(), QStringLiteral("b\n\n")}}, std::nullopt),
              QStringLiteral("a\n\nb"));
    // A match never splits a user-perceived character.
    EXPECT_FALSE(applyEditHunks({{QStringLiteral("e"), QStringLiteral("x")}}, QStringLiteral("cafe\u0301")).applied());
    EXPECT_EQ(applied({{QStringLiteral("e\u0301"), QStringLiteral("é")}}, QStringLiteral("cafe\u0301")), QStringLiteral("café"));
}
