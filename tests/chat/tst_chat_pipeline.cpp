/*
 * Exercises the chat feature from streamed reply to finished file operations, with no real model
 * behind it. Replies are fixed strings: some go through a parser wired to a ChatStreamingState,
 * others through ReplyFinalizer, whose result is then handed to the correction passes together
 * with a scripted engine. The remaining tests check the text builders around that path, namely the
 * focused correction prompt, the project manifest and the system prompt, as well as the JSON form
 * of a message. Many expectations compare exact wording, order or character counts, so a changed
 * sentence in a prompt or status text shows up here.
 */
#include "ChatTestSupport.h"
#include "support/AwaitTask.h"
#include "support/WaitUntil.h"

#include "chat/ChatRecords.h"
#include "chat/ChatStreamingUpdates.h"
#include "chat/CorrectionPasses.h"
#include "chat/ProjectContextManifest.h"
#include "chat/SystemPrompt.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace ChatTestSupport;
using namespace ChatStreamingUpdates;

namespace {

// Reduces the queue to its statuses in display order, so one comparison checks how many tasks
// there are and where each one stands.
QList<AITaskQueueStatus> statuses(const ChatStreamingState &state)
{
    QList<AITaskQueueStatus> list;
    for (const AITaskQueueItem &item : state.taskQueue())
        list << item.status;
    return list;
}

} // namespace

TEST(ChatStreamingUpdates, DisplayTextFileEventsAndTaskQueue)
{
    // Completed tasks leave the list 10 ms after they are done.
    ChatStreamingState state(std::chrono::milliseconds(10));
    // Empty pieces add neither text nor a separator: of the four calls two carry text, and a
    // single blank line joins them into "a\n\nb".
    appendStreamingDisplayText(&state, QString());
    appendStreamingDisplayText(&state, QStringLiteral("a"));
    appendStreamingDisplayText(&state, QString());
    appendStreamingDisplayText(&state, QStringLiteral("b"));
    EXPECT_EQ(state.streamingDisplayText(), QStringLiteral("a\n\nb"));

    // Starting the same path twice records two events, and completing b.html, which was never
    // started, adds none. Completing a.html once closes the later event and leaves the earlier one
    // open.
    beginStreamingFileEvent(&state, QStringLiteral("a.html"));
    beginStreamingFileEvent(&state, QStringLiteral("a.html"));
    completeStreamingFileEvent(&state, QStringLiteral("b.html"));
    completeStreamingFileEvent(&state, QStringLiteral("a.html"));
    ASSERT_EQ(state.streamingFileEvents().size(), 2);
    EXPECT_FALSE(state.streamingFileEvents()[0].isComplete);
    EXPECT_TRUE(state.streamingFileEvents()[1].isComplete);

    using S = AITaskQueueStatus;
    // Setting titles starts the first task at once and leaves the others pending.
    setTaskQueueTitles(&state, {QStringLiteral("A"), QStringLiteral("Update index.html navigation"), QStringLiteral("C")});
    EXPECT_EQ(statuses(state), (QList<S>{S::inProgress, S::pending, S::pending}));
    // The lookup finds a task by a file name inside its title and ignores case, so "Index.HTML"
    // finds "Update index.html navigation".
    const auto id = taskQueueItemID(&state, QStringLiteral("Index.HTML"));
    ASSERT_TRUE(id.has_value());
    // Completing the middle task leaves A in progress and also starts C, the next pending one, so
    // two tasks are in progress at the same time.
    markTaskQueueItemCompleted(&state, *id);
    EXPECT_EQ(statuses(state), (QList<S>{S::inProgress, S::completed, S::inProgress}));
    // A completed task is no longer found by its file name, although it still sits in the queue,
    // as the size of 3 below shows.
    EXPECT_FALSE(taskQueueItemID(&state, QStringLiteral("index.html")).has_value());

    // Seeding fills in nothing while the queue has entries, so the three tasks remain and the new
    // title is dropped.
    seedTaskQueue(&state, {QStringLiteral("ignored while tasks are shown")});
    EXPECT_EQ(state.taskQueue().size(), 3);

    // Unlike seeding, setting titles replaces the queue that is already there: the three old
    // entries give way to two.
    setTaskQueueTitles(&state, {QStringLiteral("A"), QStringLiteral("B")});
    completeAllTaskQueueItems(&state);
    EXPECT_EQ(statuses(state), (QList<S>{S::completed, S::completed}));
    // Removal happens later than completion, so the test waits for it; the statuses had to be
    // compared before this wait.
    waitUntil([&] { return state.taskQueue().isEmpty(); });
    EXPECT_TRUE(state.taskQueue().isEmpty());

    // A removal that fires after the queue was refilled removes nothing.
    setTaskQueueTitles(&state, {QStringLiteral("Old")});
    // Completing "Old" schedules its removal, and the next line swaps in "New" before the 10 ms
    // are over.
    completeTaskQueueItem(&state, state.taskQueue().first().id);
    setTaskQueueTitles(&state, {QStringLiteral("New")});
    // The 60 ms pause is well beyond the 10 ms delay, and processing events lets a due removal
    // fire. Without this loop the size check would pass even if the late removal took "New" away.
    QDeadlineTimer pause(60);
    while (!pause.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(state.taskQueue().size(), 1);
    EXPECT_EQ(activeTaskStatusText(&state, QStringLiteral("fallback")), QStringLiteral("Working on: New…"));
    state.setTaskQueue({});
    EXPECT_EQ(activeTaskStatusText(&state, QStringLiteral("fallback")), QStringLiteral("fallback"));
}

TEST(CorrectionPasses, WordsVerbsClaimsAndNotes)
{
    // Words are runs of letters: the apostrophe and the hyphen both split, giving "don", "t" and
    // "hero", "image". Digits and punctuation form no words, so "42 -- !" gives an empty list.
    EXPECT_EQ(CorrectionPasses::splitIntoWords(QStringLiteral("don't use the hero-image twice")),
              (QStringList{QStringLiteral("don"), QStringLiteral("t"), QStringLiteral("use"), QStringLiteral("the"),
                           QStringLiteral("hero"), QStringLiteral("image"), QStringLiteral("twice")}));
    EXPECT_TRUE(CorrectionPasses::splitIntoWords(QStringLiteral("42 -- !")).isEmpty());
    EXPECT_TRUE(CorrectionPasses::promptRequestsChange(QStringLiteral("Make the footer darker")));
    // "remake-free" contains the letters of "make" but splits into "remake" and "free", so a verb
    // inside a longer word must not turn a question into a change request.
    EXPECT_FALSE(CorrectionPasses::promptRequestsChange(QStringLiteral("what does this page do? (remake-free)")));
    EXPECT_TRUE(CorrectionPasses::replyClaimsChange(QStringLiteral("Done! The header is blue.")));
    // The two notes differ just in the missing file. A missing stylesheet is worth a correction
    // pass, while a missing image is not.
    EXPECT_TRUE(CorrectionPasses::isActionableReviewNote(
        QStringLiteral("about.html references \"theme.css\", but that file wasn't created or found in the project, so it may not actually work yet.")));
    EXPECT_FALSE(CorrectionPasses::isActionableReviewNote(
        QStringLiteral("about.html references \"hero.png\", but that file wasn't created or found in the project, so it may not actually work yet.")));

    // Paths are matched without regard to case, so "A.html" replaces "a.html" and brings its own
    // spelling and content "3". Its "mid" is discarded in favour of "orig", because the file on
    // disk still holds the text from before the first edit. The unmatched c.js goes to the end.
    const AIFileOperations merged = CorrectionPasses::mergeRepairedOperations(
        {{QStringLiteral("a.html"), QStringLiteral("1"), QStringLiteral("orig")}, {QStringLiteral("b.css"), QStringLiteral("2"), std::nullopt}},
        {{QStringLiteral("A.html"), QStringLiteral("3"), QStringLiteral("mid")}, {QStringLiteral("c.js"), QStringLiteral("4"), std::nullopt}});
    // The replaced operation keeps its place and the text the commit will compare with there.
    EXPECT_EQ(merged, (AIFileOperations{{QStringLiteral("A.html"), QStringLiteral("3"), QStringLiteral("orig")},
                                        {QStringLiteral("b.css"), QStringLiteral("2"), std::nullopt},
                                        {QStringLiteral("c.js"), QStringLiteral("4"), std::nullopt}}));
}

TEST(CorrectionPasses, FocusedPromptBudget)
{
    // At 150000 characters data.json is too large to be sent along, while the other files are a
    // few characters each.
    const QString big(150000, u'x');
    const QList<TarnProjectFile> files{projectFile(QStringLiteral("page10.html"), QStringLiteral("ten")),
                                       projectFile(QStringLiteral("data.json"), big),
                                       projectFile(QStringLiteral("page2.html"), QStringLiteral("two")),
                                       projectFile(QStringLiteral("css/site.css"), QStringLiteral("a{}")),
                                       projectFile(QStringLiteral("index.html"), QStringLiteral("home"))};
    // The accepted operation for page2.html overrides the project's text, so the model sees "two,
    // accepted" instead of "two". The problem text names page10.html in capitals.
    const QString prompt = CorrectionPasses::buildFocusedCorrectionSystemPrompt(
        files, {}, {{QStringLiteral("page2.html"), QStringLiteral("two, accepted"), std::nullopt}},
        {QStringLiteral("Something about PAGE10.html.")});
    // Takes everything after the heading, so the order check below covers the file entries alone.
    const QString entries = prompt.section(QStringLiteral("Authoritative current project:\n\n"), 1);
    // The order differs from the input list: page10.html, named in the problem, comes before
    // data.json and page2.html. Leaving out the contents of data.json does not end the list, as
    // page2.html still follows in full.
    const QStringList expectedOrder{QStringLiteral("--- css/site.css ---\na{}"), QStringLiteral("--- index.html ---\nhome"),
                                    QStringLiteral("--- page10.html ---\nten"),
                                    QStringLiteral("--- data.json ---\n(contents omitted from this focused correction because this file was not rejected)"),
                                    QStringLiteral("--- page2.html ---\ntwo, accepted")};
    // Splitting at blank lines gives one piece per file because none of the sample contents
    // contains a blank line.
    EXPECT_EQ(entries.split(QStringLiteral("\n\n")), expectedOrder);
    EXPECT_TRUE(prompt.startsWith(QStringLiteral("Never use an em dash in any text you write.")));
    EXPECT_TRUE(prompt.contains(QStringLiteral("font-awesome/6.5.2/css/all.min.css")));
    EXPECT_TRUE(CorrectionPasses::buildCorrectionUserMessage({QStringLiteral("p1"), QStringLiteral("p2")})
                    .startsWith(QStringLiteral("Your previous response could not be fully applied, for these exact reasons:\n- p1\n- p2\n\nFix every listed problem now")));
}

namespace {

// A scripted engine for the pass loop: each pass answers with the next reply.
struct ScriptedPasses : CorrectionPasses::PassEngine
{
    // Used up from the front. A pass beyond the script gets an empty reply instead of failing, so
    // tests count systemPrompts to notice extra passes.
    QStringList replies;
    QList<ReplyEnding> endings; // of the replies in order; complete when none is left
    // One entry per pass, which makes its size the number of passes that were run.
    QStringList systemPrompts;
    CorrectionPasses::PassEngine &engine() { return *this; }
    QString missingFileStatus(int n, int m) const override { return QStringLiteral("missing %1/%2").arg(n).arg(m); }
    // Not a coroutine itself: it records the prompt and takes the next reply, then leaves the rest
    // to answer(), whose frame holds its own copy of the reply. The parser is passed on by pointer
    // and must outlive the returned task.
    QCoro::Task<Reply> sendPass(QString systemPrompt, QString, int, StreamingResponseParser &parser) override
    {
        systemPrompts << systemPrompt;
        return answer(replies.isEmpty() ? QString() : replies.takeFirst(),
                      endings.isEmpty() ? ReplyEnding::complete : endings.takeFirst(), &parser);
    }
    static QCoro::Task<CorrectionPasses::PassEngine::Reply> answer(QString reply, ReplyEnding ending,
                                                                   StreamingResponseParser *parser)
    {
        // The whole reply goes to the parser as a single chunk before it is returned, so the
        // streaming side has seen the text by the time the caller gets the Reply.
        parser->feedStreamingChunk(reply);
        co_return CorrectionPasses::PassEngine::Reply{reply, {}, ending};
    }
};

// The heading and the paragraph are on neighbouring lines, so an edit can search for both at once
// and match just when the heading has the expected version.
const QString kPage = QStringLiteral("<!DOCTYPE html>\n<html>\n<head><title>Home</title></head>\n<body>\n<h1>Old title</h1>\n"
                                     "<p>Old text</p>\n</body>\n</html>");

} // namespace

TEST(CorrectionPasses, PassEditsApplyToAcceptedTextAndKeepEarlierWork)
{
    ChatStreamingState state;
    const QList<TarnProjectFile> files{projectFile(QStringLiteral("index.html"), kPage)};
    const QString request = QStringLiteral("change the title and the text, and add a contact page");
    // First reply: the title edit applies, the contact page is cut off.
    const QString first = QStringLiteral("```edit:index.html\n<<<<<<< FIND\n<h1>Old title</h1>\n=======\n<h1>New title</h1>\n"
                                         ">>>>>>> REPLACE\n```\n```file:contact.html\n<p>");
    const FinalizedParsedResult firstResult = ReplyFinalizer::finalizeParsedResult(first, true, files, {}, request);
    // The cut-off contact page is the single blocking rejection; the title edit is accepted and
    // has to survive the pass that follows.
    ASSERT_EQ(firstResult.blockingRejections.size(), 1);

    // The pass edits text that exists only in the accepted version of index.html.
    ScriptedPasses script;
    // The search text pairs "New title" with "Old text". The project file still says "Old title",
    // so this edit can apply only on top of the edit accepted from the first reply.
    script.replies << QStringLiteral(
        "```edit:index.html\n<<<<<<< FIND\n<h1>New title</h1>\n<p>Old text</p>\n=======\n<h1>New title</h1>\n<p>New text</p>\n"
        ">>>>>>> REPLACE\n```\n```file:contact.html\n<!DOCTYPE html>\n<html>\n<head><title>Contact</title></head>\n<body>\n"
        "<h1>Contact</h1>\n</body>\n</html>\n```\n");
    // The context carries the project files as they were before the request; the accepted edits
    // reach the loop through firstResult.
    CorrectionPasses::RequestContext context{&state, true, files, {}, request};
    const ChatSendResult result =
        awaitTask(CorrectionPasses::continueAfterFirstReply(context, firstResult, script.engine()));

    // One pass is enough, since its reply settles the rejection and leaves nothing to correct.
    ASSERT_EQ(script.systemPrompts.size(), 1);
    EXPECT_TRUE(script.systemPrompts[0].contains(QStringLiteral("<h1>New title</h1>\n<p>Old text</p>")));
    ASSERT_EQ(result.fileOperations.size(), 2) << result.displayText.toStdString();
    EXPECT_EQ(result.displayText, QStringLiteral("Updated:\n• index.html\n• contact.html"));
    EXPECT_TRUE(result.fileOperations[0].content.contains(QStringLiteral("<h1>New title</h1>\n<p>New text</p>")));
    // After two rounds of edits the operation still expects the project's original page, not the
    // intermediate text with the new title, because no intermediate version was written to disk.
    EXPECT_EQ(result.fileOperations[0].expectedOriginalContent, std::optional(kPage));
    // A newly created file has no earlier text to compare with, so this stays unset.
    EXPECT_EQ(result.fileOperations[1].expectedOriginalContent, std::nullopt);
}

TEST(CorrectionPasses, LastCorrectionPassNeverDropsEarlierWork)
{
    ChatStreamingState state;
    const QList<TarnProjectFile> files{projectFile(QStringLiteral("index.html"), kPage)};
    const QString request = QStringLiteral("change the title and add a contact page");
    // Here the contact block is closed but empty, and that blocks as well, while the title edit is
    // accepted.
    const QString first = QStringLiteral("```edit:index.html\n<<<<<<< FIND\n<h1>Old title</h1>\n=======\n<h1>New title</h1>\n"
                                         ">>>>>>> REPLACE\n```\n```file:contact.html\n\n```\n");
    const FinalizedParsedResult firstResult = ReplyFinalizer::finalizeParsedResult(first, true, files, {}, request);
    ASSERT_FALSE(firstResult.blockingRejections.isEmpty());

    // Both passes write the contact page, which links a stylesheet nobody writes.
    const QString contact = QStringLiteral("```file:contact.html\n<!DOCTYPE html>\n<html>\n<head><title>Contact</title>"
                                           "<link rel=\"stylesheet\" href=\"theme.css\"></head>\n<body>\n<h1>Contact</h1>\n"
                                           "</body>\n</html>\n```\n");
    ScriptedPasses script;
    // The first pass delivers the page but leaves the note about theme.css, which leads to a
    // second pass. That one repeats the same reply, so the problem is still there when the loop
    // ends.
    script.replies << contact << contact;
    CorrectionPasses::RequestContext context{&state, true, files, {}, request};
    const ChatSendResult result =
        awaitTask(CorrectionPasses::continueAfterFirstReply(context, firstResult, script.engine()));

    // The loop stops after two passes even though the note remains; a third would have been
    // answered with an empty reply and counted here.
    EXPECT_EQ(script.systemPrompts.size(), 2);
    ASSERT_EQ(result.fileOperations.size(), 2);
    // Neither pass mentions index.html, yet the title edit from the first reply is still in the
    // result.
    EXPECT_EQ(result.fileOperations[0].path, QStringLiteral("index.html"));
    // What the passes could not settle is shown to the user as a warning, and the contact page is
    // kept rather than withheld.
    EXPECT_TRUE(result.displayText.contains(QStringLiteral("⚠️ contact.html references \"theme.css\"")))
        << result.displayText.toStdString();
}

TEST(ProjectContextManifest, BudgetsRanksAndNotes)
{
    const QString a(25000, u'a');
    const QList<TarnProjectFile> files{projectFile(QStringLiteral("index.html"), a), projectFile(QStringLiteral("about.html"), a),
                                       projectFile(QStringLiteral("styles.css"), a), projectFile(QStringLiteral("extra.js"), QStringLiteral("x"))};
    // The note starts with a single line break, so splitting the manifest at blank lines keeps it
    // in the same piece as the file it belongs to.
    const QString note = QStringLiteral("\n[CONTENT ENDS HERE FOR THIS REQUEST; this file still exists but was truncated. Do not claim it is missing and do not rewrite it from this partial excerpt.]");
    const QString omitted = QStringLiteral("(contents not included in this request; the file still exists at the exact path in the manifest)");

    const QStringList blue = ProjectContextManifest::buildProjectContextManifest(files, {}, std::nullopt,
                                                                                QStringLiteral("make the header blue"), 40000)
                                 .split(QStringLiteral("\n\n"));
    ASSERT_EQ(blue.size(), 4);
    EXPECT_EQ(blue[0], QStringLiteral("--- index.html ---\n") + a);
    // The excerpts use up the budget exactly: 25000 + 10000 + 5000 = 40000 characters. Headings
    // and notes are not counted in that sum.
    EXPECT_EQ(blue[1], QStringLiteral("--- about.html ---\n") + QString(10000, u'a') + note);
    EXPECT_EQ(blue[2], QStringLiteral("--- styles.css ---\n") + QString(5000, u'a') + note);
    // Even a file of one character is left out once the budget is spent, but its path stays listed
    // so that the model does not take it for missing.
    EXPECT_EQ(blue[3], QStringLiteral("--- extra.js ---\n") + omitted);

    const QStringList css = ProjectContextManifest::buildProjectContextManifest(
                                files, {}, std::nullopt, QStringLiteral("change the color in styles.css"), 40000)
                                .split(QStringLiteral("\n\n"));
    // Naming styles.css in the request moves it to the front with its full text. That leaves 40000
    // - 25000 = 15000 characters for index.html and none for about.html.
    EXPECT_EQ(css[0], QStringLiteral("--- styles.css ---\n") + a);
    EXPECT_EQ(css[1], QStringLiteral("--- index.html ---\n") + QString(15000, u'a') + note);
    EXPECT_EQ(css[2], QStringLiteral("--- about.html ---\n") + omitted);

    using ProjectContextManifest::contextFileRank;
    // The word "description" contains the letters "script" and extra.js gets rank 3; "describe"
    // does not contain them and the rank is 0.
    EXPECT_EQ(contextFileRank(files[3], std::nullopt, QStringLiteral("add a description")), 3);
    EXPECT_EQ(contextFileRank(files[3], std::nullopt, QStringLiteral("describe the site")), 0);
    // A matching path as the second argument gives rank 4, above the 3 reached through the request
    // text, and the comparison ignores case.
    EXPECT_EQ(contextFileRank(files[1], QStringLiteral("ABOUT.html"), QString()), 4);
}

TEST(ProjectContextManifest, AssetNames)
{
    QTemporaryDir root;
    QDir dir(root.path());
    dir.mkpath(QStringLiteral("assets/img"));
    dir.mkpath(QStringLiteral(".hidden"));
    for (const QString &name : {QStringLiteral("assets/img/Hero.PNG"), QStringLiteral(".hidden/logo.svg"),
                                QStringLiteral("fonts.woff2"), QStringLiteral("page.html")}) {
        // Opening for writing is enough to create an empty file, and the QFile closes it at the
        // end of each round.
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const auto names = ProjectContextManifest::collectProjectAssetPaths(QUrl::fromLocalFile(root.path()));
    // Names are lowercase and without their folder, so "assets/img/Hero.PNG" becomes "hero.png".
    // The hidden folder is skipped, and page.html does not count as an asset.
    EXPECT_EQ(names, (QSet<QString>{QStringLiteral("hero.png"), QStringLiteral("fonts.woff2")}));
    EXPECT_TRUE(ProjectContextManifest::collectProjectAssetPaths(std::nullopt).isEmpty());
    // The folder holds two assets, yet a limit of 2 may give at most one name, so the limit is not
    // simply the number of names returned. The check is an upper bound and accepts an empty set
    // too.
    EXPECT_LE(ProjectContextManifest::collectProjectAssetPaths(QUrl::fromLocalFile(root.path()), 2).size(), 1);
}

TEST(SystemPrompt, SmallProjectMatchesGoldenText)
{
    // Changes the environment of the whole process, so it stays in effect for tests that run later
    // in it.
    qputenv("TZ", "UTC");
    // A fixed date is passed in because the prompt states today's date; with the current time the
    // golden text would stop matching.
    const QDateTime date(QDate(2031, 3, 7), QTime(12, 0), QTimeZone::utc());
    const QList<TarnProjectFile> files{projectFile(QStringLiteral("index.html"), QStringLiteral("<h1>Hi</h1>")),
                                       projectFile(QStringLiteral("styles.css"), QStringLiteral("h1 { color: teal; }"))};
    const QString prompt
        = SystemPrompt::buildSystemPrompt(files, {}, true, std::nullopt, QStringLiteral("make it teal"), 40000, date);
    // TAMVEL_SOURCE_DIR has to point to the source tree, or the golden file is not found and the
    // test ends at the assertion below.
    QFile golden(qEnvironmentVariable("TAMVEL_SOURCE_DIR") + QStringLiteral("/tests/chat/golden/system-prompt-small.txt"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(golden.readAll());
    if (prompt != expected) {
        // Left next to the test for a diff against the golden file.
        QFile actual(QDir::temp().filePath(QStringLiteral("system-prompt-small.actual.txt")));
        if (actual.open(QIODevice::WriteOnly))
            actual.write(prompt.toUtf8());
    }
    // Comparing inside EXPECT_TRUE keeps both long prompts out of the test output; the file
    // written above serves for the comparison instead.
    EXPECT_TRUE(prompt == expected) << "see system-prompt-small.actual.txt in the temporary folder";

    const QString empty = SystemPrompt::buildSystemPrompt({}, {}, false, std::nullopt, QString(), 140000, date);
    EXPECT_TRUE(empty.contains(QStringLiteral("Today's date is March 7, 2031.")));
    // The text about the project comes after the cache boundary, and with no folder and no files
    // it is the very end of the prompt.
    EXPECT_TRUE(empty.endsWith(QStringLiteral("<<<TAMVEL_CACHE_BOUNDARY>>>\n\nNo project folder has been chosen yet, so do "
                                              "not output any file blocks until one is set.\n\nThe project currently has no files.")));
    EXPECT_FALSE(empty.contains(QStringLiteral("Every file you create or change must be delivered")));
    EXPECT_TRUE(empty.contains(QStringLiteral("Deliver every file you create in its own ```file: block")));
    // U+2318 is the Command key sign, so together with the next check this keeps Mac shortcuts out
    // of the prompt.
    EXPECT_FALSE(empty.contains(u'\u2318'));
    EXPECT_FALSE(empty.contains(QStringLiteral("Cmd+")));
    const QString viewed = SystemPrompt::buildSystemPrompt(files, {}, true, QStringLiteral("styles.css"), QString(), 40000, date);
    EXPECT_TRUE(viewed.contains(QStringLiteral("The person is currently looking at \"styles.css\" in the live preview right now.")));
    // The project has two files, but the sentence about several files is left out once the prompt
    // says which page the person is looking at.
    EXPECT_FALSE(viewed.contains(QStringLiteral("This project has more than one file")));
}

TEST(ChatRecords, MessageJson)
{
    TarnChatMessage message = TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Hi"));
    // Replaces the date set by make() with a fixed one in whole seconds, so the round trip does
    // not depend on when the test runs.
    message.date = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), QTimeZone::utc());
    QJsonObject json = message.toJson();
    // The two empty values are written differently: no attachments become an empty array, while an
    // unset engine label leaves its key out.
    EXPECT_EQ(json.value(QStringLiteral("attachments")), QJsonValue(QJsonArray()));
    EXPECT_FALSE(json.contains(QStringLiteral("engineLabel")));
    EXPECT_EQ(TarnChatMessage::fromJson(json), std::optional(message));

    // Reading is more lenient than writing: a missing attachments key and a null label both give
    // the same message as before.
    json.remove(QStringLiteral("attachments"));
    json.insert(QStringLiteral("engineLabel"), QJsonValue::Null);
    EXPECT_EQ(TarnChatMessage::fromJson(json), std::optional(message));
    json.insert(QStringLiteral("role"), QStringLiteral("system"));
    EXPECT_FALSE(TarnChatMessage::fromJson(json).has_value());
    // Restores a valid role first, so the missing date is the one reason left for the failure
    // below.
    json.insert(QStringLiteral("role"), QStringLiteral("user"));
    json.remove(QStringLiteral("date"));
    EXPECT_FALSE(TarnChatMessage::fromJson(json).has_value());
}

TEST(ChatStreamingUpdates, WiredParserPublishesProgress)
{
    ChatStreamingState state;
    const QList<TarnProjectFile> files{projectFile(QStringLiteral("index.html"), QStringLiteral("<h1>Hi</h1>"))};
    // The parser reports into state through the pointer given here, so state must outlive it.
    auto parser = makeWiredParser(&state, files, {}, QStringLiteral("build pages"));
    QStringList statuses;
    // Records each status change in order, with an empty string standing for a cleared status, so
    // an extra or missing change would break the comparison below.
    QObject::connect(&state, &ChatStreamingState::activeRequestStatusChanged, &state,
                     [&] { statuses << state.activeRequestStatus().value_or(QString()); });
    parser->feedStreamingChunk(QStringLiteral("```plan\nUpdate index.html\nAbout page\n```\nHello\n```file:INDEX.HTML\n"
                                              "<!DOCTYPE html>\n<html>\n<body>\n<h1>Hi there</h1>\n</body>\n</html>\n```\n"));
    parser->finishStreamingParse();
    // The plan and the file block are taken out of the visible text, which leaves the plain line
    // between them.
    EXPECT_EQ(state.streamingDisplayText(), QStringLiteral("Hello"));
    ASSERT_EQ(state.streamingFileEvents().size(), 1);
    EXPECT_EQ(state.streamingFileEvents()[0].path, QStringLiteral("INDEX.HTML"));
    // The event closes although the operation carries the project's spelling of the path.
    EXPECT_TRUE(state.streamingFileEvents()[0].isComplete);
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Writing INDEX.HTML…"), QStringLiteral("Finishing the reply…")}));
    ASSERT_EQ(state.taskQueue().size(), 2);
    // Finishing INDEX.HTML completes the plan entry "Update index.html", matched without regard to
    // case, and "About page" moves up to in progress.
    EXPECT_EQ(state.taskQueue()[0].status, AITaskQueueStatus::completed);
    EXPECT_EQ(state.taskQueue()[1].status, AITaskQueueStatus::inProgress);
}

TEST(CorrectionPasses, ACutOffReplyIsCompletedByAPassOrReportedWhenThePassIsCutOffToo)
{
    const QList<TarnProjectFile> files{projectFile(QStringLiteral("index.html"), kPage)};
    const QString request = QStringLiteral("add a contact page");
    const QString contact = QStringLiteral("```file:contact.html\n<!DOCTYPE html>\n<html>\n<head><title>Contact</title></head>\n"
                                           "<body>\n<h1>Contact</h1>\n</body>\n</html>\n```\n");
    // The first 60 characters end inside the title, at "<title>Con", so the file block is never
    // closed, and the ending passed in says that the length limit was reached.
    const FinalizedParsedResult firstResult = ReplyFinalizer::finalizeParsedResult(
        contact.left(60), true, files, {}, request, ReplyEnding::lengthLimit);
    ASSERT_EQ(firstResult.blockingRejections.size(), 1);

    struct Row
    {
        const char *name;
        ReplyEnding passEnding;
        QString text;
    };
    // Both rows send the same complete contact page and differ in the reported ending alone. When
    // the pass is cut off too, the finished file is still kept and the warning is added below the
    // list.
    const QList<Row> rows{
        {"the pass completes it", ReplyEnding::complete, QStringLiteral("Updated:\n• contact.html")},
        {"the pass is cut off after the file", ReplyEnding::lengthLimit,
         QStringLiteral("Updated:\n• contact.html\n\n⚠️ The model's reply was cut off at its length limit before it finished.")},
    };
    for (const Row &row : rows) {
        // State and script are created anew for each row, so the pass count and the display text
        // do not carry over from the row before.
        ChatStreamingState state;
        ScriptedPasses script;
        script.replies << contact;
        script.endings << row.passEnding;
        CorrectionPasses::RequestContext context{&state, true, files, {}, request};
        const ChatSendResult result =
            awaitTask(CorrectionPasses::continueAfterFirstReply(context, firstResult, script.engine()));
        // Holds for the second row as well: a cut-off pass that delivered the missing file does
        // not start another one.
        EXPECT_EQ(script.systemPrompts.size(), 1) << row.name;
        ASSERT_EQ(result.fileOperations.size(), 1) << row.name;
        EXPECT_EQ(result.displayText, row.text) << row.name;
    }
}
