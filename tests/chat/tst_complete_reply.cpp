/*
 * Runs recorded and inline model replies through the whole-reply parser and the finalizer, and
 * compares the plan, file operations, display text and rejections that come out. The parser tests
 * go through parse(), and one of them also feeds the same text to the streaming parser to pin
 * where the two readers part. The finalizer tests then look at what a parsed reply may write:
 * nothing once a part of it is rejected, and only over the text its operations were made from.
 * Tests share no mutable state; each builds its own project files.
 */
#include "ChatTestSupport.h"

#include "chat/CompleteReplyParser.h"
#include "chat/ProjectContextManifest.h"
#include "chat/ReplyFinalizer.h"
#include "chat/StreamingResponseParser.h"
#include "workspace/FileChangeSetCommit.h"

#include <gtest/gtest.h>

using namespace ChatTestSupport;
using namespace CompleteReplyParser;

namespace {

// The snapshot is made from the given files with no other contents beside them, so edit blocks are
// matched against the text passed to projectFile(). Without a check, what gets rejected is up to
// the parser alone.
ParsedReply parse(const QString &reply, const QList<TarnProjectFile> &files = {}, const RejectionCheck &check = nullptr)
{
    return parseCompleteReply(reply, ProjectFileSnapshot::make(files, {}), check);
}

// Keeps the order of the operations and any repeated path, so comparing with a list also pins
// which file comes first.
QStringList paths(const AIFileOperations &operations)
{
    QStringList list;
    for (const AIFileOperation &operation : operations)
        list.append(operation.path);
    return list;
}

// Begins with the blank line that parts it from the prose, so an endsWith() test covers the
// spacing too, whatever text stands before it.
const QString kUnsavedNote = QStringLiteral(
    "\n\nTamvel received some code without file names attached, so part of it couldn't be saved automatically. Try "
    "asking again, or split the request into smaller pieces.");

} // namespace

TEST(CompleteReplyParser, RecordedRepliesGiveTheSamePlanAndFilesAsTheStreamingParser)
{
    const auto whole = parse(readReply(QStringLiteral("whole_files.txt")));
    EXPECT_EQ(whole.result.taskPlan, (QStringList{QStringLiteral("Homepage (index.html)"), QStringLiteral("About page (about.html)"),
                                                 QStringLiteral("Shared stylesheet (styles.css)")}));
    // The plan names three files but the reply carries two: taskPlan is what was announced,
    // fileOperations what arrived, and the parser doesn't hold one against the other.
    EXPECT_EQ(paths(whole.result.fileOperations), (QStringList{QStringLiteral("about.html"), QStringLiteral("styles.css")}));
    EXPECT_EQ(whole.result.displayText, QStringLiteral("I built the about page and the shared styles.\n\nBoth files link each other."));
    EXPECT_TRUE(whole.blockingRejections.isEmpty());

    // A file that lost its closing fence becomes a rejection and no operation, while the plan read
    // before it survives.
    const auto cut = parse(readReply(QStringLiteral("cut_off.txt")));
    EXPECT_TRUE(cut.result.fileOperations.isEmpty());
    EXPECT_EQ(cut.blockingRejections,
              QStringList{QStringLiteral("contact.html ended before its closing code fence, so Tamvel discarded the "
                                         "incomplete file instead of writing a truncated version.")});
    EXPECT_EQ(cut.result.taskPlan.size(), 2);

    const auto index = projectFile(QStringLiteral("index.html"),
                                   QStringLiteral("<body>\n    <h1>Welcome</h1>\n<button class=\"cta\">Order</button>\n</body>"));
    const auto edits = parse(readReply(QStringLiteral("edit_blocks.txt")), {index});
    // A rejected hunk doesn't take the other edits with it here: the parser returns two operations
    // beside one rejection. Holding the whole reply back is the finalizer's part.
    ASSERT_EQ(edits.result.fileOperations.size(), 2);
    EXPECT_TRUE(edits.result.fileOperations[1].content.contains(QStringLiteral("Corner Bakery")));
    EXPECT_EQ(edits.blockingRejections,
              QStringList{QStringLiteral("index.html hunk #1's FIND text didn't match the current file even ignoring "
                                         "whitespace and indentation, so Tamvel left the file untouched instead of "
                                         "risking damage to unrelated code.")});

    const auto untagged = parse(readReply(QStringLiteral("untagged_code.txt")),
                                {projectFile(QStringLiteral("css/styles.css"), QStringLiteral("a{}"))});
    // The stylesheet goes to the path the project already has, css/styles.css, and not to a new
    // styles.css at the root.
    EXPECT_EQ(paths(untagged.result.fileOperations), (QStringList{QStringLiteral("css/styles.css"), QStringLiteral("script.js")}));
    EXPECT_TRUE(untagged.result.displayText.endsWith(kUnsavedNote)); // the last block was cut off
}

// An untagged block gets its path from its fence language, its page title and the files already in
// the project. The expected paths are in order, and the note appears only when code was left
// without a name.
TEST(CompleteReplyParser, NamingUntaggedBlocks)
{
    struct Case
    {
        QString reply;
        QList<TarnProjectFile> files;
        QStringList paths;
        bool note;
    };
    const QString page = QStringLiteral("```html\n<html><title>%1</title></html>\n```\n");
    // Traced: two titled pages become index.html and, from "About Us", about-us.html. Without
    // titles the second is page-2.html, or index-2.html when the project already has an
    // index.html. Names in the prose don't win when two are offered, or when main.js stands above
    // a css fence. One block that can't be named, the python one, keeps the html beside it from
    // being saved too; a blank block is dropped without a note.
    const QList<Case> cases{
        {QStringLiteral("Save this as about.html or contact.html:\n```html\n<p>x</p>\n```\n"), {}, {QStringLiteral("index.html")}, false},
        {QStringLiteral("Put this in main.js\n```css\na{}\n```\n"), {}, {QStringLiteral("styles.css")}, false},
        {QStringLiteral("```css\na{}\n```\n"), {projectFile(QStringLiteral("css/site.css"), QStringLiteral("b{}"))},
         {QStringLiteral("css/site.css")}, false},
        {page.arg(QStringLiteral("Home Page")) + page.arg(QStringLiteral("About Us")), {},
         {QStringLiteral("index.html"), QStringLiteral("about-us.html")}, false},
        {QStringLiteral("```html\n<p>a</p>\n```\n```html\n<p>b</p>\n```\n"), {},
         {QStringLiteral("index.html"), QStringLiteral("page-2.html")}, false},
        {QStringLiteral("```html\n<p>a</p>\n```\n```html\n<p>b</p>\n```\n"),
         {projectFile(QStringLiteral("index.html"), QStringLiteral("<p>old</p>"))},
         {QStringLiteral("index.html"), QStringLiteral("index-2.html")}, false},
        {QStringLiteral("```html\n<p>a</p>\n```\n```python\nprint(1)\n```\n"), {}, {}, true},
        {QStringLiteral("```\n\n  \n```\nok\n"), {}, {}, false},
        // An upper-case FILE: fence is text; its bare closing fence opens an untagged block.
        {QStringLiteral("```FILE:index.html\n<p>\n```\nswallowed\n```\n"), {}, {QStringLiteral("script.js")}, false},
    };
    for (const Case &c : cases) {
        const auto parsed = parse(c.reply, c.files);
        EXPECT_EQ(paths(parsed.result.fileOperations), c.paths) << c.reply.toStdString();
        // Compared both ways, so a row with false also fails if the note turns up.
        EXPECT_EQ(parsed.result.displayText.endsWith(kUnsavedNote), c.note) << c.reply.toStdString();
    }
    // The display text is never left blank: an empty reply gets a stock sentence, and a reply of
    // files without prose gets a list of their paths. The second reply also ends right at its
    // closing fence, with no newline after it.
    EXPECT_EQ(parse(QString()).result.displayText, QStringLiteral("I didn't have anything to add to that."));
    EXPECT_EQ(parse(QStringLiteral("```file:index.html\n<p>x</p>\n```")).result.displayText,
              QStringLiteral("Updated:\n• index.html"));
}

// Both readers share one grammar and part only where a fence line with a tag
// ends a plan or an untagged block: the whole reply reads it again, so it
// opens the next block; the stream drops it.
TEST(CompleteReplyParser, TaggedFenceAfterPlanOrUntaggedBlockOpensTheNextOnlyInTheWholeReply)
{
    struct Case
    {
        const char *name;
        QString reply;
        QStringList wholePaths;
        QStringList streamedPaths;
        QString streamedText;
    };
    // In the first case the whole reply opens index.html at the fence that ends the plan; the
    // stream drops that fence, so <p> is left as display text. In the second, b.html comes before
    // styles.css though it was written later, because untagged blocks are named after the tagged
    // files. The third case is the control: a file block closed by a file fence reads the same in
    // both.
    const QList<Case> cases{
        {"plan closed by a file fence", QStringLiteral("```plan\nOne\n```file:index.html\n<p>\n```\n"),
         {QStringLiteral("index.html")}, {}, QStringLiteral("<p>")},
        {"untagged block closed by a file fence", QStringLiteral("```css\na{}\n```file:b.html\n<b>\n```\nafter\n"),
         {QStringLiteral("b.html"), QStringLiteral("styles.css")}, {}, QStringLiteral("<b>")},
        {"file closed by a file fence", QStringLiteral("```file:a.html\nA\n```file:b.html\nB\n```\n"),
         {QStringLiteral("a.html"), QStringLiteral("b.html")}, {QStringLiteral("a.html"), QStringLiteral("b.html")}, QString()},
    };
    for (const Case &c : cases) {
        const auto whole = parse(c.reply);
        EXPECT_EQ(paths(whole.result.fileOperations), c.wholePaths) << c.name;

        // The streaming parser hands its plan to a listener instead of keeping it with the
        // operations. The listener is passed by pointer, so it is declared before the parser and
        // outlives it.
        struct Plan : StreamingResponseParser::Listener
        {
            QStringList titles;
            void planParsed(const QStringList &parsed) override { titles = parsed; }
        } plan;
        // The callback answers true for each operation, so a path missing from the streamed list
        // comes from the grammar and not from a refusal here.
        StreamingResponseParser streaming(ProjectFileSnapshot::make({}, {}), [](const AIFileOperation &) { return true; },
                                          &plan);
        const QStringList &planTitles = plan.titles;
        // One character at a time splits fences and tags at each possible place, so the result
        // can't lean on a fence arriving in one chunk. The results are read only after the
        // finishing call.
        for (QChar character : c.reply)
            streaming.feedStreamingChunk(QString(character));
        streaming.finishStreamingParse();
        EXPECT_EQ(paths(streaming.fileOperations()), c.streamedPaths) << c.name;
        EXPECT_EQ(streaming.displayText(), c.streamedText) << c.name;
        EXPECT_EQ(planTitles, whole.result.taskPlan) << c.name;
    }
}

// Both edits look for <p>one</p>. Had the refused first edit stayed in the working text, the file
// would read <p>two</p> and the second FIND would miss; getting <p>three</p> shows the refusal
// left no trace.
TEST(CompleteReplyParser, RefusedEditLeavesTheNextEditOnTheProjectText)
{
    const auto file = projectFile(QStringLiteral("a.html"), QStringLiteral("<p>one</p>"));
    const QString reply = QStringLiteral("```edit:a.html\n<<<<<<< FIND\n<p>one</p>\n=======\n<p>two</p>\n>>>>>>> REPLACE\n```\n"
                                         "```edit:a.html\n<<<<<<< FIND\n<p>one</p>\n=======\n<p>three</p>\n>>>>>>> REPLACE\n```\n");
    int calls = 0;
    // Refuses the first operation only, by counting calls, since both have the same path.
    const auto parsed = parse(reply, {file}, [&](const AIFileOperation &) -> Result<void, QString> {
        if (++calls == 1)
            return Unexpected(QStringLiteral("refused"));
        return {};
    });
    EXPECT_EQ(parsed.blockingRejections, QStringList{QStringLiteral("refused")});
    ASSERT_EQ(parsed.result.fileOperations.size(), 1);
    EXPECT_EQ(parsed.result.fileOperations[0].content, QStringLiteral("<p>three</p>"));
}

TEST(ReplyFinalizer, WholeOrNothingWithWarnings)
{
    const QString index = QStringLiteral("<!DOCTYPE html>\n<html>\n<head><link rel=\"stylesheet\" href=\"styles.css\"></head>\n"
                                         "<body>\n<h1>Bakery</h1>\n</body>\n</html>");
    // styles.css is in the project because index.html links it; without it the clean case could
    // gain a missing-stylesheet warning and its exact display text would no longer match.
    const QList<TarnProjectFile> files{projectFile(QStringLiteral("index.html"), index),
                                       projectFile(QStringLiteral("styles.css"), QStringLiteral("body { margin: 0; color: #222; }"))};
    const QString request = QStringLiteral("make the heading say Corner Bakery");
    const QString edit = QStringLiteral("Renamed the heading.\n```edit:index.html\n<<<<<<< FIND\n<h1>Bakery</h1>\n=======\n"
                                        "<h1>Corner Bakery</h1>\n>>>>>>> REPLACE\n```\n");

    const auto clean = ReplyFinalizer::finalizeParsedResult(edit, true, files, {}, request);
    EXPECT_TRUE(clean.blockingRejections.isEmpty());
    ASSERT_EQ(clean.result.fileOperations.size(), 1);
    EXPECT_EQ(clean.result.displayText, QStringLiteral("Renamed the heading."));
    // The operation carries the text the request was built from, for the stale-file check.
    EXPECT_EQ(clean.result.fileOperations[0].expectedOriginalContent, std::optional(index));
    EXPECT_EQ(clean.acceptedOperations, clean.result.fileOperations);

    // The heading edit is good by itself; the blank contact.html is what blocks the reply. The
    // good operation is then withheld from result.fileOperations but stays in acceptedOperations,
    // so callers that write files must not mistake the second list for permission.
    const QString withBadFile = edit + QStringLiteral("```file:contact.html\n\n```\n");
    const auto blocked = ReplyFinalizer::finalizeParsedResult(withBadFile, true, files, {}, request);
    ASSERT_EQ(blocked.blockingRejections.size(), 1);
    EXPECT_TRUE(blocked.result.fileOperations.isEmpty());
    EXPECT_EQ(blocked.acceptedOperations.size(), 1);
    EXPECT_TRUE(blocked.result.displayText.startsWith(
        QStringLiteral("Tamvel couldn't produce a complete safe edit, so the project was not changed.\n\n⚠️ ")));

    // A new page that links a missing stylesheet keeps its operation; the note is a warning.
    const QString page = QStringLiteral("Added the about page.\n```file:about.html\n<!DOCTYPE html>\n<html>\n<head>"
                                        "<link rel=\"stylesheet\" href=\"theme.css\"></head>\n<body>\n<h1>About</h1>\n"
                                        "</body>\n</html>\n```\n");
    const auto warned = ReplyFinalizer::finalizeParsedResult(page, true, files, {}, QStringLiteral("add an about page"));
    EXPECT_TRUE(warned.blockingRejections.isEmpty());
    EXPECT_EQ(warned.result.fileOperations.size(), 1);
    EXPECT_TRUE(warned.result.displayText.startsWith(QStringLiteral("Added the about page.\n\n⚠️ about.html references \"theme.css\"")))
        << warned.result.displayText.toStdString();
    // No engine is passed in, and the finalizer doesn't make up a label.
    EXPECT_EQ(warned.result.engineLabel, std::nullopt);

    // The same edit that went through above, now with the folder flag false: both lists are empty,
    // unlike a blocked reply, which keeps its accepted operations.
    const auto noFolder = ReplyFinalizer::finalizeParsedResult(edit, false, files, {}, request);
    EXPECT_TRUE(noFolder.result.fileOperations.isEmpty());
    EXPECT_TRUE(noFolder.acceptedOperations.isEmpty());
}

TEST(ReplyFinalizer, OperationsCommitOnlyAgainstTheTextTheyWereMadeFrom)
{
    const auto index = projectFile(QStringLiteral("index.html"),
                                   QStringLiteral("<body>\n    <h1>Welcome</h1>\n<button class=\"cta\">Order</button>\n</body>"));
    // The parser test above gets a rejected hunk from this same recording, so this test works on
    // acceptedOperations, which outlast a blocked reply.
    const auto finalized = ReplyFinalizer::finalizeParsedResult(readReply(QStringLiteral("edit_blocks.txt")), true, {index}, {},
                                                                QStringLiteral("change the heading and the button"));
    ASSERT_EQ(finalized.acceptedOperations.size(), 2);
    // The second write of the file expects the first one's text.
    EXPECT_EQ(finalized.acceptedOperations[1].expectedOriginalContent,
              std::optional(finalized.acceptedOperations[0].content));

    // The order matters: the first operation expects the project text and the second expects what
    // the first wrote, so swapping them would make the first one committed look stale.
    const FileCommitResult committed = commitFileChangeSet(finalized.acceptedOperations, QString(), {index}, {});
    EXPECT_TRUE(committed.errors.isEmpty()) << messagesOf(committed.errors).join(u'\n').toStdString();

    // The user typed into the file while the reply was generated: nothing is written.
    const ProjectFileContents edited{{index.id, index.sampleCode + QStringLiteral("\n<!-- mine -->")}};
    const FileCommitResult refused = commitFileChangeSet(finalized.acceptedOperations, QString(), {index}, edited);
    ASSERT_FALSE(refused.errors.isEmpty());
    EXPECT_EQ(refused.errors.first().kind, ChangeSetError::Kind::staleFile);
}

TEST(ReplyFinalizer, CutOffRepliesKeepOnlyWhatTheyFinishedAndSaySo)
{
    const QList<TarnProjectFile> files{projectFile(QStringLiteral("index.html"),
                                                   QStringLiteral("<!DOCTYPE html>\n<html>\n<body>\n<h1>Bakery</h1>\n</body>\n</html>"))};
    const QString finished = QStringLiteral("Added a contact page.\n```file:contact.html\n<!DOCTYPE html>\n<html>\n<body>\n"
                                            "<h1>Contact</h1>\n</body>\n</html>\n```\n");
    // Holds the finished contact page too, so the rows that stop inside menu.html show that a
    // complete file is withheld along with the broken one.
    const QString unfinished = finished + QStringLiteral("```file:menu.html\n<!DOCTYPE html>\n<html>\n<body>\n<h1>Me");
    const QString lengthNote = QStringLiteral("⚠️ The model's reply was cut off at its length limit before it finished.");
    const QString endNote = QStringLiteral("⚠️ The model's reply was cut off before it finished.");
    const QString refusal = QStringLiteral("Tamvel couldn't produce a complete safe edit, so the project was not changed.");
    const QString menuRejection = QStringLiteral("⚠️ menu.html ended before its closing code fence, so Tamvel discarded the "
                                                 "incomplete file instead of writing a truncated version.");
    struct Row
    {
        const char *name;
        QString reply;
        ReplyEnding ending;
        QStringList written;
        QString text;
    };
    // The ending alone doesn't block: a length stop after a closed fence still writes contact.html
    // and only adds its note. Inside a file the refusal comes first, then the note on the ending,
    // then the rejection, and the reply's own prose is gone.
    const QList<Row> rows{
        {"complete", finished, ReplyEnding::complete, {QStringLiteral("contact.html")},
         QStringLiteral("Added a contact page.")},
        {"length stop after a finished file", finished, ReplyEnding::lengthLimit, {QStringLiteral("contact.html")},
         QStringLiteral("Added a contact page.\n\n") + lengthNote},
        {"length stop inside a file", unfinished, ReplyEnding::lengthLimit, {},
         refusal + QStringLiteral("\n\n") + lengthNote + u'\n' + menuRejection},
        {"early end inside a file", unfinished, ReplyEnding::cutOff, {},
         refusal + QStringLiteral("\n\n") + endNote + u'\n' + menuRejection},
    };
    for (const Row &row : rows) {
        const auto finalized
            = ReplyFinalizer::finalizeParsedResult(row.reply, true, files, {}, QStringLiteral("add pages"), row.ending);
        EXPECT_EQ(paths(finalized.result.fileOperations), row.written) << row.name;
        EXPECT_EQ(finalized.result.displayText, row.text) << row.name;
        // The ending is handed back unchanged, so a caller can tell a length stop from an early
        // end without reading the text.
        EXPECT_EQ(finalized.ending, row.ending) << row.name;
        // Only the unfinished file blocks the reply, so a correction pass can still complete it.
        EXPECT_EQ(finalized.blockingRejections.size(), row.written.isEmpty() ? 1 : 0) << row.name;
    }

    // With no folder and no code there is nothing to refuse, yet the reader is still told that the
    // answer is incomplete.
    const auto noFolder
        = ReplyFinalizer::finalizeParsedResult(QStringLiteral("Here is how"), false, {}, {}, {}, ReplyEnding::cutOff);
    EXPECT_EQ(noFolder.result.displayText, QStringLiteral("Here is how\n\n") + endNote);
}
