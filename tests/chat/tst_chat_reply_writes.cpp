// A reply's files through the chat's whole route, from the stream to the
// disk: a new file in a new folder is made where it was named, a reply of
// thousands of files is written whole off the window's thread with its loop
// turning, or ended by Stop with nothing written, or refused at the size
// bound; names that read as others and text holding NUL are refused with a
// sentence. How long the window's thread is kept from turning is measured by
// bench_chat_reply_writes.
#include "ChatPanelFixture.h"

#include "models/ModelAnswerBounds.h"
#include "support/LoopTurns.h"

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A reply of `count` tiny files, each in a file block of its own (8,000 of
// them fit in a local model's longest reply).
QString tinyFiles(int count)
{
    QString reply = QStringLiteral("Here are the notes.\n");
    reply.reserve(count * 28);
    for (int i = 0; i < count; ++i)
        reply += QStringLiteral("```file:tiny/%1/%2.txt\n%2\n```\n").arg(i % 40).arg(i);
    return reply;
}

class ChatReplyWritesTest : public ChatPanelFixture
{
protected:
    QString lastReply() const { return controller->chatMessages().last().text; }

    // Sends a reply of `files` tiny files to its end, the window's loop's turns counted throughout.
    void sendCounted(int files, LoopTurns &turns)
    {
        ollama.setReply("POST", "/api/chat", ollamaStream(tinyFiles(files), 32 * 1024));
        turns.start();
        controller->setPromptText(QStringLiteral("make the notes"));
        controller->sendChatPrompt();
        ASSERT_TRUE(spinUntil([&] { return !controller->isSending(); }));
        turns.stop();
        waitForSaves();
    }
};

} // namespace

TEST_F(ChatReplyWritesTest, NewFilesInNewFoldersAreMadeWhereTheReplyNamedThem)
{
    writeFile(QStringLiteral("styles.css"), QStringLiteral("body { margin: 0; }"));
    awaitTask(workspace->reloadProjectFromDisk());
    const QString home = readText(projectPath(QStringLiteral("index.html")));
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>%1</title>\n</head>\n"
                                        "<body>\n<h1>%1</h1>\n</body>\n</html>\n");
    ollama.setReply("POST", "/api/chat",
                    ollamaStream(QStringLiteral("I added a blog. Done.\n```file:blog/index.html\n") + page.arg("Blog")
                                     + QStringLiteral("```\n```file:about/index.html\n") + page.arg("About")
                                     + QStringLiteral("```\n```file:theme/styles.css\nbody { color: teal; }\n```\n"),
                                 256));
    sendAndSave(QStringLiteral("add a blog and an about section with a theme"));

    EXPECT_EQ(readText(projectPath(QStringLiteral("index.html"))), home) << "the home page is untouched";
    EXPECT_EQ(readText(projectPath(QStringLiteral("styles.css"))), QStringLiteral("body { margin: 0; }"));
    // A file block's text is its lines, the last without a line feed.
    EXPECT_EQ(readText(projectPath(QStringLiteral("blog/index.html"))), page.arg("Blog").chopped(1));
    EXPECT_EQ(readText(projectPath(QStringLiteral("about/index.html"))), page.arg("About").chopped(1));
    EXPECT_EQ(readText(projectPath(QStringLiteral("theme/styles.css"))), QStringLiteral("body { color: teal; }"));
    EXPECT_EQ(lastReply(), QStringLiteral("I added a blog. Done.\n\nUpdated:\n• blog/index.html\n"
                                          "• about/index.html\n• theme/styles.css"));
}

TEST_F(ChatReplyWritesTest, NamesThatReadAsOthersAndTextHoldingNulAreRefusedWithASentence)
{
    QStringList statuses;
    QObject::connect(controller->streaming(), &ChatStreamingState::activeRequestStatusChanged, controller.get(), [&] {
        if (const auto status = controller->streaming()->activeRequestStatus())
            statuses << *status;
    });
    const struct
    {
        QString reply;
        QString sentence;
    } cases[] = {
        {QStringLiteral("```file:invoice\u202Elmth.js\nlet total = 1;\n```\n"),
         QStringLiteral("invoice[U+202E]lmth.js holds control, direction-changing or invisible characters (shown as "
                        "[U+…]), which would make the file's name read as another, so Tamvel rejected it.")},
        {QStringLiteral("```file:notes.html\n<p>one") + QChar(u'\0') + QStringLiteral("two</p>\n```\n"),
         QStringLiteral("notes.html came back with a NUL character (U+0000) in it, which no page, stylesheet or script "
                        "holds, so Tamvel rejected it.")},
    };
    for (const auto &c : cases) {
        ollama.setReply("POST", "/api/chat", ollamaStream(c.reply, 64));
        sendAndSave(QStringLiteral("add the file"));
        EXPECT_TRUE(lastReply().contains(QStringLiteral("⚠️ ") + c.sentence)) << lastReply().toStdString();
    }
    EXPECT_TRUE(statuses.contains(QStringLiteral("Writing invoice[U+202E]lmth.js…"))) << statuses.join(u'|').toStdString();
    for (const QString &status : std::as_const(statuses))
        EXPECT_FALSE(status.contains(QChar(0x202E))) << "a name is shown with its controls made visible";
    EXPECT_EQ(QDir(project.path()).entryList(QDir::Files), QStringList{QStringLiteral("index.html")});
}

TEST_F(ChatReplyWritesTest, EightThousandFilesAreWrittenWholeWithTheWindowAnswering)
{
    LoopTurns turns([&] { return changeSets->isWritingReply(); });
    sendCounted(8000, turns);
    // Checked and put on disk off the window's thread, its loop turning meanwhile.
    EXPECT_GT(disk.steps.load(), 8000);
    EXPECT_EQ(disk.stepsOnWindowThread.load(), 0);
    EXPECT_GT(turns.turnsUnderWay(), 0) << "the loop never turned while the files were written";
    EXPECT_EQ(readText(projectPath(QStringLiteral("tiny/39/7999.txt"))), QStringLiteral("7999"));
    EXPECT_EQ(workspace->projectFiles().size(), 8001);
    const QString reply = lastReply();
    EXPECT_TRUE(reply.startsWith(QStringLiteral("Here are the notes.\n\nUpdated:\n• tiny/0/0.txt\n")))
        << reply.left(200).toStdString();
    EXPECT_EQ(reply.count(QStringLiteral("\n• ")), 8000) << "every file written is named";
}

TEST_F(ChatReplyWritesTest, StopEndsTheWritingOfEightThousandFilesWithNothingWritten)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(tinyFiles(8000), 32 * 1024));
    controller->setPromptText(QStringLiteral("make the notes"));
    controller->sendChatPrompt();
    ASSERT_TRUE(spinUntil([&] { return changeSets->isWritingReply(); })) << "the files were never written";

    // Stop is looked at before each file until the first is put in place:
    // the write ends without one.
    controller->cancelChatSend();
    ASSERT_TRUE(spinUntil([&] { return !controller->isSending(); }));
    waitForSaves();

    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("tiny"))));
    EXPECT_EQ(workspace->projectFiles().size(), 1);
    EXPECT_TRUE(lastReply().startsWith(QStringLiteral("Cancelled."))) << lastReply().toStdString();
    EXPECT_FALSE(changeSets->changeHistory()->canUndo());
}

TEST_F(ChatReplyWritesTest, FiftyThousandFilesEndAtTheReplysBoundWithTheWindowAnswering)
{
    // Read in the pieces it comes in, the loop turning between them.
    LoopTurns turns([&] { return controller->isSending(); });
    sendCounted(50000, turns);
    EXPECT_GT(turns.turnsUnderWay(), 1);
    EXPECT_EQ(lastReply(), ModelAnswerBounds::tooLongSentence());
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("tiny"))));

    // Stop while it streams ends it at once.
    ollama.setReply("POST", "/api/chat", ollamaStream(tinyFiles(50000), 4 * 1024, 5));
    controller->setPromptText(QStringLiteral("make the notes"));
    controller->sendChatPrompt();
    ASSERT_TRUE(spinUntil([&] { return controller->streaming()->streamingFileEvents().size() > 100; }));
    controller->cancelChatSend();
    EXPECT_FALSE(controller->isSending());
    EXPECT_TRUE(lastReply().startsWith(QStringLiteral("Cancelled.")));
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("tiny"))));
}
