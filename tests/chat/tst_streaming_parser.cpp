/*
 * Feeds model replies to the streaming parser in pieces of chosen sizes and checks everything it
 * reports. One helper runs a reply from the first chunk to the finishing call, while a listener
 * writes each callback down as a line of text; these lines, the display text and the file
 * operations together form a comparable trace. The tests either compare traces of the same reply
 * cut differently or compare one trace with written expectations. Longer replies are read from
 * fixture files, short ones are spelled out in place.
 */
#include "ChatTestSupport.h"

#include "chat/StreamingResponseParser.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace ChatTestSupport;

namespace {

const QString kIndex = QStringLiteral("<body>\n    <h1>Welcome</h1>\n<button class=\"cta\">Order</button>\n</body>");

// What one run produced. Because callbacks of all kinds go into the same list, comparing two
// traces also compares the order in which they came.
struct Trace
{
    QStringList events;
    QString displayText;
    AIFileOperations operations;
    bool operator==(const Trace &) const = default;
};

// The project the replies are applied to. Edits of index.html are matched against kIndex, so
// changing that text can make the edit fixtures stop matching.
QList<TarnProjectFile> fixtureProject()
{
    return {projectFile(QStringLiteral("index.html"), kIndex), projectFile(QStringLiteral("css/site.css"), QStringLiteral("body{}"))};
}

// Empty pieceSizes means the whole reply in one chunk; otherwise the sizes are used in turn and
// start over when they run out. Each size must be above zero, or the loop would never advance. The
// snapshot is made anew on every call, so edits from one run don't show up in another.
Trace run(const QString &reply, const QList<qsizetype> &pieceSizes,
          const StreamingResponseParser::AcceptCheck &accept = [](const AIFileOperation &) { return true; })
{
    Trace trace;
    // Holds a reference to the trace's own list, so events land there while the parser runs and
    // nothing has to be copied afterwards.
    struct Events : StreamingResponseParser::Listener
    {
        QStringList &events;
        explicit Events(QStringList &list) : events(list) {}
        void displayTextAppended(const QString &line) override { events << QStringLiteral("text:") + line; }
        void fileStarted(const QString &path) override { events << QStringLiteral("start:") + path; }
        void fileProgress(const QString &path, int n) override { events << QStringLiteral("progress:%1:%2").arg(path).arg(n); }
        void fileCompleted(const AIFileOperation &op) override { events << QStringLiteral("done:") + op.path; }
        void planParsed(const QStringList &titles) override { events << QStringLiteral("plan:") + titles.join(u'|'); }
    } listener(trace.events);
    StreamingResponseParser parser(ProjectFileSnapshot::make(fixtureProject(), {}), accept, &listener);
    qsizetype at = 0;
    int piece = 0;
    while (at < reply.size()) {
        // With sizes {3} and a reply of 8 characters the chunks are 3, 3 and 2: mid() cuts the
        // last one short, and the position passes the end, which stops the loop.
        const qsizetype size = pieceSizes.isEmpty() ? reply.size() : pieceSizes.at(piece++ % pieceSizes.size());
        parser.feedStreamingChunk(reply.mid(at, size));
        at += size;
    }
    // Must come before the results are read: a last line without "\\n" and a plan left open are
    // only dealt with once the parser knows that no more text follows.
    parser.finishStreamingParse();
    trace.displayText = parser.displayText();
    trace.operations = parser.fileOperations();
    return trace;
}

// Every fixed piece size from 1 to 64, and irregular pieces.
QList<QList<qsizetype>> chunkings()
{
    QList<QList<qsizetype>> all;
    for (qsizetype n = 1; n <= 64; ++n)
        all.append(QList<qsizetype>{n});
    // A fixed seed, so a failing split can be repeated.
    QRandomGenerator random(7);
    for (int i = 0; i < 20; ++i) {
        QList<qsizetype> sizes;
        // bounded(40) gives 0 to 39, so adding 1 keeps every size between 1 and 40 and rules out a
        // zero.
        for (int j = 0; j < 50; ++j)
            sizes.append(1 + random.bounded(40));
        all.append(sizes);
    }
    return all;
}

} // namespace

TEST(StreamingResponseParser, EveryChunkingGivesTheSameResult)
{
    for (const char *name : {"whole_files.txt", "edit_blocks.txt", "untagged_code.txt", "cut_off.txt"}) {
        const QString reply = readReply(QString::fromLatin1(name));
        // Without this, an unreadable fixture would give equal empty traces and the test would
        // pass without testing anything.
        ASSERT_FALSE(reply.isEmpty()) << name;
        const Trace whole = run(reply, {});
        // The reply fed in one go is the yardstick for all 84 splits. Small sizes cut through
        // fence lines and paths, which the parser must put together again. The message shows only
        // the first size of a split, which says it all for the fixed sizes but not for the
        // irregular ones.
        for (const auto &sizes : chunkings())
            ASSERT_EQ(run(reply, sizes), whole) << name << " split " << sizes.first();
    }
}

TEST(StreamingResponseParser, WholeFilesPlanAndProgress)
{
    const Trace trace = run(readReply(QStringLiteral("whole_files.txt")), {3});
    EXPECT_EQ(trace.displayText, QStringLiteral("I built the about page and the shared styles.\n\nBoth files link each other."));
    ASSERT_EQ(trace.operations.size(), 2);
    EXPECT_EQ(trace.operations[0].path, QStringLiteral("about.html"));
    EXPECT_TRUE(trace.operations[0].content.startsWith(QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">")));
    EXPECT_TRUE(trace.operations[0].content.endsWith(QStringLiteral("</body>\n</html>")));
    // about.html isn't in the fixture project, so there is no original content to expect.
    EXPECT_EQ(trace.operations[0].expectedOriginalContent, std::nullopt);
    EXPECT_EQ(trace.operations[1], (AIFileOperation{QStringLiteral("styles.css"),
                                                    QStringLiteral("body {\n  margin: 0;\n  font-family: system-ui, sans-serif;\n}\n.hero {\n  padding: 4rem 2rem;\n}"),
                                                    std::nullopt}));
    // The plan comes first and leaves no trace in the display text. The empty "text:" event is the
    // blank line between the two sentences, and styles.css is too short to report progress.
    const QStringList expected{
        QStringLiteral("plan:Homepage (index.html)|About page (about.html)|Shared stylesheet (styles.css)"),
        QStringLiteral("text:I built the about page and the shared styles."),
        QStringLiteral("text:"),
        QStringLiteral("start:about.html"),
        QStringLiteral("progress:about.html:25"),
        QStringLiteral("progress:about.html:50"),
        QStringLiteral("done:about.html"),
        QStringLiteral("start:styles.css"),
        QStringLiteral("done:styles.css"),
        QStringLiteral("text:Both files link each other."),
    };
    EXPECT_EQ(trace.events, expected);
}

TEST(StreamingResponseParser, EditBlocksApplyInTurnAndFailuresVanish)
{
    const QString reply = readReply(QStringLiteral("edit_blocks.txt"));
    const Trace trace = run(reply, {5});
    EXPECT_EQ(trace.displayText, QStringLiteral("I changed the heading and the button colour.\nThat's all."));
    ASSERT_EQ(trace.operations.size(), 2);
    EXPECT_EQ(trace.operations[1].path, QStringLiteral("index.html")); // the project's own spelling
    // Holds the changes of both edits: the second worked on the first one's result, not on the
    // project's original text.
    EXPECT_EQ(trace.operations[1].content,
              QStringLiteral("<body>\n    <h1>Welcome to the Corner Bakery</h1>\n<button class=\"cta cta-warm\">Order now</button>\n</body>"));
    // Three blocks start but only two complete. The one whose edit can't be applied gets no done
    // event and no operation, and nothing about it reaches the display text.
    EXPECT_EQ(trace.events.filter(QStringLiteral("start:")).size(), 3);
    EXPECT_EQ(trace.events.filter(QStringLiteral("done:")).size(), 2);

    // A refused first edit is listed but not laid over the snapshot, so the
    // second edit no longer finds its text.
    int calls = 0;
    // Turns down only the first operation offered. "Corner" is missing from the one that remains,
    // as the second edit was to add it to the heading the first had written.
    const Trace refused = run(reply, {}, [&](const AIFileOperation &) { return ++calls != 1; });
    ASSERT_EQ(refused.operations.size(), 1);
    EXPECT_TRUE(refused.operations[0].content.contains(QStringLiteral("Welcome to the Bakery")));
}

TEST(StreamingResponseParser, UntaggedCodeAndPlaceholderPaths)
{
    const Trace trace = run(readReply(QStringLiteral("untagged_code.txt")), {1});
    EXPECT_TRUE(trace.operations.isEmpty());
    // A path in angle brackets isn't taken as a file, so its fence line and the line after it stay
    // in the display text as they were written.
    EXPECT_EQ(trace.displayText, QStringLiteral("Here is the updated styles.css:\nAnd a small script:\n"
                                                "```file:<index.html>\n<p>placeholder path</p>"));
}

TEST(StreamingResponseParser, CutOffFileIsDroppedAndOpenPlanDelivered)
{
    const Trace trace = run(readReply(QStringLiteral("cut_off.txt")), {2});
    EXPECT_TRUE(trace.operations.isEmpty());
    // The file has a start event but no done event, since the reply ends before its closing fence;
    // a half-written file never becomes an operation.
    EXPECT_EQ(trace.events, (QStringList{QStringLiteral("plan:Contact page (contact.html)|Footer links"),
                                         QStringLiteral("text:Building the contact page now."),
                                         QStringLiteral("start:contact.html")}));

    // A plan, unlike a file, is still delivered when the reply ends before its fence closes.
    const Trace openPlan = run(QStringLiteral("```plan\n- One\n- Two"), {});
    EXPECT_EQ(openPlan.events, QStringList{QStringLiteral("plan:One|Two")});
}

TEST(StreamingResponseParser, FenceLineDetails)
{
    struct Case
    {
        QString reply;
        QStringList events;
        // A null string means the case doesn't check content; otherwise it is compared with the
        // first operation only, as in the a.html and b.html case, where "A" is expected.
        QString content;
    };
    const QList<Case> cases{
        // Last line without "\n" still closes the file.
        {QStringLiteral("```file:'a.html'\n<p>x</p>\n```"), {QStringLiteral("start:a.html"), QStringLiteral("done:a.html")},
         QStringLiteral("<p>x</p>")},
        // A fence in the middle of a line cuts the block there.
        {QStringLiteral("```file:a.html\n<html>\n</html>```\n```\n"),
         {QStringLiteral("start:a.html"), QStringLiteral("done:a.html")}, QStringLiteral("<html>\n</html>")},
        // A tagged fence ends the block and opens the next.
        {QStringLiteral("```file:a.html\nA\n```file:b.html\nB\n```\n"),
         {QStringLiteral("start:a.html"), QStringLiteral("done:a.html"), QStringLiteral("start:b.html"), QStringLiteral("done:b.html")},
         QStringLiteral("A")},
        // Upper-case FILE: is a text line; its bare fence then opens an untagged block.
        {QStringLiteral("```FILE:index.html\nx\n```\nhidden\n```\nafter\n"),
         {QStringLiteral("text:```FILE:index.html"), QStringLiteral("text:x"), QStringLiteral("text:after")}, QString()},
        // A plan closed by a file fence drops that fence line.
        {QStringLiteral("```plan\nOne\n```file:index.html\n<p>\n```\n"),
         {QStringLiteral("plan:One"), QStringLiteral("text:<p>")}, QString()},
    };
    for (const Case &c : cases) {
        const Trace trace = run(c.reply, {});
        EXPECT_EQ(trace.events, c.events) << c.reply.toStdString();
        if (!c.content.isNull()) {
            // Guards the first() call below, which needs a list that isn't empty.
            ASSERT_FALSE(trace.operations.isEmpty());
            EXPECT_EQ(trace.operations.first().content, c.content);
        }
    }
}

TEST(StreamingResponseParser, ProgressEveryTwentyFiveLines)
{
    // 24, 25 and 51 lines must give 0, 1 and 2 reports. The 24 lines also show that the fence
    // lines aren't counted, as either one would bring the total to 25.
    for (int lines : {24, 25, 51}) {
        QString reply = QStringLiteral("```file:p.html\n");
        for (int i = 0; i < lines; ++i)
            reply += QStringLiteral("<p>%1</p>\n").arg(i);
        reply += QStringLiteral("```\n");
        EXPECT_EQ(run(reply, {}).events.filter(QStringLiteral("progress:")).size(), lines / 25) << lines;
    }
}
