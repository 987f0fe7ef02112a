/*
 * Drives a chat panel controller from prompt to disk against a scripted Ollama server and a real
 * project folder. The usual path is to set a canned reply, set the prompt, send, and wait for the
 * send to end; then the messages, the project's files, the saved chats and the recorded requests
 * are compared. The controller, workspace, change sets and host hooks come from the fixture, and
 * the tests change host behaviour by assigning lambdas to the hooks. A reply must be set before
 * the prompt is sent, and pending saves must finish before chat files are read back.
 */
#include "ChatPanelFixture.h"

#include "chat/ChatSession.h"
#include "platform/JsonUtil.h"
#include <QSignalSpy>

#include <QImage>

using ChatTestSupport::projectFile;

namespace {

// A file that can't be opened gives an empty string, just as an empty file does, so a check for
// content fails on a missing file without a separate error. Bytes that are not UTF-8 become
// replacement characters, which is why comparisons of raw bytes read the file on their own.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Adds nothing to the fixture; TEST_F takes the suite name from the class, so this one gives the
// tests below a suite of their own.
class ChatPanelControllerTest : public ChatPanelFixture
{
};

} // namespace

// The full successful path: one prompt is sent, its reply is streamed, applied to the project,
// saved with the chat and then reverted. The signal handlers are connected before sending because
// statuses, the queue and the half-finished chat file exist for only part of the send.
TEST_F(ChatPanelControllerTest, SendStreamsAppliesSavesAndReverts)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(aboutPageReply()));
    QStringList statuses;
    int queueSizes = 0;
    // The status is optional and is empty again once the send ends, so changes to empty are
    // skipped and the list holds the texts alone.
    QObject::connect(controller->streaming(), &ChatStreamingState::activeRequestStatusChanged, controller.get(), [&] {
        if (const auto status = controller->streaming()->activeRequestStatus())
            statuses << *status;
    });
    // Records the longest the queue has been, since its length at the end says nothing about the
    // length on the way. The cast to int gives both arguments of std::max the same type, which its
    // template needs.
    QObject::connect(controller->streaming(), &ChatStreamingState::taskQueueChanged, controller.get(),
                     [&] { queueSizes = std::max(queueSizes, int(controller->streaming()->taskQueue().size())); });

    // When the files are written, the chat on disk already holds the reply and
    // says they were being written: what a kill at that moment leaves.
    QString chatWhileWriting;
    // The file has to be read inside the handler: by the time the send has ended, the chat on disk
    // has been saved again with the final text and the interim warning is gone.
    QObject::connect(changeSets.get(), &WorkspaceChangeSets::editApplied, controller.get(), [&] {
        chatWhileWriting = readText(ChatSessionFiles::chatFilePath(project.path(), controller->sessions()->currentChatID()));
    });

    // The spaces and the newline around the prompt are there to be trimmed: the message checked
    // below is "add an about page" without them.
    controller->setPromptText(QStringLiteral("  add an about page \n"));
    controller->sendChatPrompt();
    // Checked without turning the event loop, so the sending state, the cleared prompt and the
    // user's message must all be in place when sendChatPrompt returns.
    ASSERT_TRUE(controller->isSending());
    EXPECT_EQ(controller->promptText(), QString());
    ASSERT_EQ(controller->chatMessages().size(), 1);
    EXPECT_EQ(controller->chatMessages()[0].text, QStringLiteral("add an about page"));
    controller->sendChatPrompt(); // a second press while sending changes nothing
    awaitTask(controller->waitForSendToEnd());

    ASSERT_FALSE(controller->isSending());
    ASSERT_EQ(controller->chatMessages().size(), 2);
    // A copy rather than a reference, so its id and text can still be used after the revert and in
    // the comparison with the saved chat further down.
    const TarnChatMessage reply = controller->chatMessages()[1];
    EXPECT_EQ(reply.role, TarnChatRole::assistant);
    EXPECT_EQ(reply.text, QStringLiteral("I added an about page.\nIt tells the bakery's story.\n\nUpdated:\n• about.html"))
        << "the reply names the files it wrote";
    EXPECT_EQ(reply.engineLabel, std::optional(QStringLiteral("Tamvel · ") + kModel));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Generating your reply…"))) << statuses.join(u'|').toStdString();
    // Two is the peak seen by the handler above, not the length of the queue now.
    EXPECT_EQ(queueSizes, 2);
    EXPECT_EQ(controller->streaming()->streamingDisplayText(), QString());
    EXPECT_FALSE(controller->activeChangeSetID().has_value());

    // Applied as one change set tied to the reply, which can be reverted.
    EXPECT_TRUE(readText(projectPath(QStringLiteral("about.html"))).contains(QStringLiteral("About the bakery")));
    // Stops the test here if the reply can't be reverted, since the checks after it depend on the
    // revert. Once reverted, the page is gone from disk and the same message offers no second
    // revert.
    ASSERT_TRUE(controller->canRevertMessage(reply.id));
    controller->revertMessage(reply.id);
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
    EXPECT_FALSE(controller->canRevertMessage(reply.id));

    // Saved as pretty, sorted JSON under the chat's upper-case id.
    waitForSaves();
    // The path is built from the current chat's id, so this must run while the chat that was sent
    // is still the one shown.
    const QString file = ChatSessionFiles::chatFilePath(project.path(), controller->sessions()->currentChatID());
    EXPECT_TRUE(QFileInfo(file).fileName().endsWith(JsonUtil::uuidText(controller->sessions()->currentChatID()) + QStringLiteral(".json")));
    const QString json = readText(file);
    // An empty string here would mean that the file is missing or unreadable, and the comparisons
    // of positions below need real text.
    ASSERT_FALSE(json.isEmpty());
    // Keys in alphabetical order put createdAt ahead of id, so comparing the two positions shows
    // the sorting.
    EXPECT_LT(json.indexOf(QStringLiteral("\"createdAt\"")), json.indexOf(QStringLiteral("\"id\"")));
    // One line break and four spaces before the key show the indented form at the top level of the
    // object; compact JSON would have neither.
    EXPECT_TRUE(json.contains(QStringLiteral("\n    \"messages\": [")));
    // Reads the chat back through the loader as well, so both the layout of the file and its
    // meaning are covered.
    const auto saved = ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(project.path()));
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].title, QStringLiteral("add an about page"));
    EXPECT_EQ(saved[0].messages.size(), 2);
    EXPECT_EQ(saved[0].messages[1].text, reply.text);
    // The search runs over the raw JSON, where a line break inside a string is stored as a
    // backslash and an n. The doubled backslashes in the literal produce those two characters.
    EXPECT_TRUE(chatWhileWriting.contains(QStringLiteral("I added an about page.\\nIt tells the bakery's story.\\n\\n⚠️ Tamvel "
                                                         "closed while writing the files of this reply.")))
        << chatWhileWriting.toStdString();
}

// Three ways a stream can end badly, run one after another in the same chat and project. Each must
// leave the disk as it was and explain itself in the chat, and the rows differ in how often the
// model is asked and in the text shown.
TEST_F(ChatPanelControllerTest, CutOffOrFailedRepliesLeaveTheProjectUnchangedAndSaySo)
{
    // The reply as Ollama streams it, stopped inside the page; its bytes reach
    // the client in 5-byte pieces, so lines and the "é" are cut across reads.
    const QString reply = QStringLiteral("```plan\n- About page (about.html)\n- Link it from the home page\n```\n"
                                         "I added an about page.\n```file:about.html\n<!DOCTYPE html>\n<html lang=\"en\">\n"
                                         "<head>\n<title>About</title>\n</head>\n<body>\n<h1>About the café</h1>\n<p>We bake");
    // Builds the stream as Ollama sends it: one compact JSON object to a line, each with up to 16
    // characters of the reply and done set to false. The ending goes on as raw bytes, so an empty
    // ending gives a stream that stops without any line saying it is done.
    const auto body = [&](const QByteArray &ending) {
        QByteArray bytes;
        // The step matches the length passed to mid, so the pieces join up to the whole reply; the
        // last may be shorter, as mid stops at the end of the string.
        for (qsizetype i = 0; i < reply.size(); i += 16) {
            const QJsonObject line{{QStringLiteral("model"), kModel},
                                   {QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                           {QStringLiteral("content"), reply.mid(i, 16)}}},
                                   {QStringLiteral("done"), false}};
            bytes += QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
        }
        return bytes + ending;
    };
    // Taken before the first row, so that every row is compared with the page as it was at the
    // start and a change made by an earlier row would show too.
    const QString index = readText(projectPath(QStringLiteral("index.html")));
    // The refusal and the fence warning are the same for the two cut-off rows; between them stands
    // the sentence that differs, about the length limit or about the missing end.
    const QString refusal = QStringLiteral("Tamvel couldn't produce a complete safe edit, so the project was not changed.\n\n");
    const QString unfinished = QStringLiteral("\n⚠️ about.html ended before its closing code fence, so Tamvel discarded the "
                                              "incomplete file instead of writing a truncated version.");
    // Holds one way to end the stream and what must follow from it: the number of chat requests
    // and the exact text of the answer. The name is printed when a check fails, to tell the rows
    // apart.
    struct Row
    {
        const char *name;
        QByteArray ending;
        int chats; // the first request and its correction passes
        QString text;
    };
    // A raw string can't hold an escaped newline, so an ordinary "\n" literal is joined to it to
    // end the JSON line. The two cut-off rows expect 3 requests, the first and two corrections;
    // the error line expects 1, because the error is reported without asking again.
    const QList<Row> rows{
        {"length stop", R"({"model":"m","message":{"role":"assistant","content":""},"done":true,"done_reason":"length"})" "\n", 3,
         refusal + QStringLiteral("⚠️ The model's reply was cut off at its length limit before it finished.") + unfinished},
        {"no done line", {}, 3, refusal + QStringLiteral("⚠️ The model's reply was cut off before it finished.") + unfinished},
        {"error line", R"({"error":"model runner has unexpectedly stopped"})" "\n", 1,
         u'"' + kModel + QStringLiteral("\" stopped the reply with an error from Ollama:\nmodel runner has unexpectedly stopped")},
    };
    for (const Row &row : rows) {
        QList<QByteArray> pieces;
        const QByteArray bytes = body(row.ending);
        // The last piece may have fewer than 5 bytes. Cutting by bytes rather than by lines makes
        // the client join lines, and characters of several bytes, across reads.
        for (qsizetype at = 0; at < bytes.size(); at += 5)
            pieces << bytes.mid(at, 5);
        ollama.setReply("POST", "/api/chat", TestHttpReply::streamed(pieces));
        // The server's list of requests grows from row to row, so the count before sending is
        // subtracted from the count after. The second row, for example, starts at 3 and ends at 6,
        // which makes 3 of its own.
        const qsizetype chatsBefore = std::count_if(ollama.requests().cbegin(), ollama.requests().cend(),
                                                    [](const TestHttpRequest &request) { return request.path == "/api/chat"; });

        controller->setPromptText(QStringLiteral("add an about page"));
        controller->sendChatPrompt();
        awaitTask(controller->waitForSendToEnd());

        const qsizetype chats = std::count_if(ollama.requests().cbegin(), ollama.requests().cend(),
                                              [](const TestHttpRequest &request) { return request.path == "/api/chat"; });
        EXPECT_EQ(chats - chatsBefore, row.chats) << row.name;
        // Earlier rows have left their messages in the same chat, so the answer to this row is the
        // last message and not the one at a fixed index.
        const TarnChatMessage answer = controller->chatMessages().last();
        EXPECT_EQ(answer.role, TarnChatRole::assistant) << row.name;
        EXPECT_EQ(answer.text, row.text) << row.name;
        EXPECT_FALSE(controller->canRevertMessage(answer.id)) << row.name;
        EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("about.html")))) << row.name;
        EXPECT_EQ(readText(projectPath(QStringLiteral("index.html"))), index) << row.name;
        // No task of the plan is left waiting or in progress.
        for (const AITaskQueueItem &task : controller->streaming()->taskQueue())
            EXPECT_EQ(task.status, AITaskQueueStatus::completed) << row.name << ": " << task.title.toStdString();
    }
    // QDir::Files lists neither folders nor hidden files, so the folder for saved chats doesn't
    // count here. What is compared is the whole set of visible files at the top of the project,
    // which also catches a stray file under some other name.
    EXPECT_EQ(QDir(project.path()).entryList(QDir::Files), QStringList{QStringLiteral("index.html")});
}

// Covers a prompt with nothing in it and a prompt sent before the project has a folder. The second
// must be held until the user decides, without losing what was typed.
TEST_F(ChatPanelControllerTest, NothingToSendAndNoFolderWaitForTheUser)
{
    controller->setPromptText(QStringLiteral("  \n "));
    controller->sendChatPrompt();
    EXPECT_FALSE(controller->isSending());
    EXPECT_TRUE(controller->chatMessages().isEmpty());

    // The new project has no folder yet, so sending asks for one instead of starting a request.
    workspace->startNewProject();
    controller->setPromptText(QStringLiteral(" make a page "));
    controller->sendChatPrompt();
    EXPECT_TRUE(controller->showProjectFolderPrompt());
    // The text is still untrimmed at this point: the question about the folder neither sends nor
    // alters what the user typed, and cancelling it allows another try.
    EXPECT_EQ(controller->promptText(), QStringLiteral(" make a page "));
    controller->cancelProjectFolderPrompt();
    EXPECT_FALSE(controller->showProjectFolderPrompt());
    EXPECT_FALSE(controller->isSending());

    // Choosing a folder sends the held prompt as it was trimmed.
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Done.")));
    // Stands in for the user's choice of a folder. It waits for the load to finish, so that the
    // workspace has its folder when the hook returns and the held prompt can go out at once.
    panelHost.onChooseExistingProjectFolder = [this] {
        awaitTask(workspace->loadProjectDirectoryAsync(project.path()));
    };
    // The prompt isn't set again: what was typed earlier survived the cancel, so this second press
    // asks about the folder once more with the same text.
    controller->sendChatPrompt();
    controller->answerProjectFolderPrompt(true);
    ASSERT_TRUE(controller->isSending());
    EXPECT_EQ(controller->chatMessages().first().text, QStringLiteral("make a page"));
    awaitTask(controller->waitForSendToEnd());
    EXPECT_EQ(controller->chatMessages().size(), 2);
}

// Cancels in the middle of a stream. The controller must be idle at once, and whatever the server
// still sends afterwards must change neither the chat nor the project.
TEST_F(ChatPanelControllerTest, CancelStopsWaitingAndDropsTheLateReply)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(aboutPageReply(), 8, 1, true));
    controller->setPromptText(QStringLiteral("add an about page"));
    controller->sendChatPrompt();
    // Waits for the first visible text, so that the cancel falls inside the reply and not ahead of
    // it.
    ASSERT_TRUE(spinUntil([&] { return !controller->streaming()->streamingDisplayText().isEmpty(); }));
    const std::optional<QUuid> changeSet = controller->activeChangeSetID();
    // The change set is open while the reply is still arriving; without this check, its absence
    // after the cancel would prove nothing.
    ASSERT_TRUE(changeSet.has_value());

    controller->cancelChatSend();
    // No event loop runs between the cancel and these checks, so the change set, the streamed text
    // and the status must be cleared by the call itself.
    EXPECT_FALSE(controller->isSending());
    EXPECT_FALSE(controller->activeChangeSetID().has_value());
    EXPECT_EQ(controller->streaming()->streamingDisplayText(), QString());
    EXPECT_FALSE(controller->streaming()->activeRequestStatus().has_value());
    ASSERT_EQ(controller->chatMessages().size(), 2);
    EXPECT_TRUE(controller->chatMessages()[1].text.startsWith(QStringLiteral("Cancelled. Ollama may still be finishing")));
    EXPECT_TRUE(ollama.waitForAbandonedReplies(1));
    // The condition is never true, so this simply runs the event loop until the limit of 200 is
    // used up. That gives a late reply the chance to arrive before the messages are counted again.
    spinUntil([] { return false; }, 200);
    EXPECT_EQ(controller->chatMessages().size(), 2);
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
}

// A reply belongs to the chat that asked for it, even when the user has moved on to another chat
// before it arrives.
TEST_F(ChatPanelControllerTest, ReplyLandsInTheChatItWasSentFrom)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Here is the answer."), 2, 40));
    controller->setPromptText(QStringLiteral("first chat question"));
    controller->sendChatPrompt();
    // Must be read before startNewChat, which changes the current chat and with it the id.
    const QUuid firstChat = controller->sessions()->currentChatID();
    controller->startNewChat();
    EXPECT_TRUE(controller->chatMessages().isEmpty());
    // Starting another chat doesn't stop the request; the panel shows an empty chat while the send
    // goes on for the first.
    EXPECT_TRUE(controller->isSending());
    awaitTask(controller->waitForSendToEnd());

    EXPECT_TRUE(controller->chatMessages().isEmpty());
    waitForSaves();
    const auto saved = ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(project.path()));
    // One chat, not two: the new chat is still empty and was not written, while the first holds
    // the question and its answer.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].id, firstChat);
    ASSERT_EQ(saved[0].messages.size(), 2);
    EXPECT_EQ(saved[0].messages[1].text, QStringLiteral("Here is the answer."));

    // Reopening it shows the reply; New Chat on an empty chat writes nothing.
    controller->openSavedChat(saved[0]);
    EXPECT_EQ(controller->chatMessages().size(), 2);
    // The first call leaves the reopened chat, and the second leaves a chat that is still empty.
    // The count below stays at 1, so neither new chat reaches the disk.
    controller->startNewChat();
    controller->startNewChat();
    waitForSaves();
    EXPECT_EQ(ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(project.path())).size(), 1);
}

// Follows two attachments of different intent from outside the project into the request, then
// checks that the files written by the reply can still be reverted as one step.
TEST_F(ChatPanelControllerTest, AttachmentsAreImportedAndReachTheRequest)
{
    // Kept apart from the project folder, so that adding the photo to the project means making a
    // copy and the original can be seen to stay.
    QTemporaryDir outside;
    const QString photo = QDir(outside.path()).filePath(QStringLiteral("photo.png"));
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(photo));
    const QString notes = QDir(outside.path()).filePath(QStringLiteral("notes.txt"));
    {
        // The inner scope closes the file, which flushes its buffer, before the controller gets to
        // read the notes.
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Opening hours: 7 to 3");
    }
    // Occupies the name the photo would get, so the import has to pick photo-2.png and leave the
    // existing file alone.
    writeFile(QStringLiteral("assets/attachments/photo.png"), QStringLiteral("taken"));
    writeFile(QStringLiteral("hours.md"), QStringLiteral("7 to 3"));
    // The reply has to contain a file of its own, or the revert at the end of the test would have
    // nothing to undo.
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Noted.\n```file:hours.html\n<!DOCTYPE html>\n<html lang=\"en\">\n"
                                                                     "<head>\n<title>Hours</title>\n</head>\n<body>\n"
                                                                     "<h1>Open 7 to 3</h1>\n</body>\n</html>\n```\n")));

    // The intent decides what happens to the file: addToProject copies it into the project and
    // records its path there, while chatOnly sends the content along and leaves the imported path
    // unset.
    controller->addPendingAttachments({QUrl::fromLocalFile(photo)}, AttachmentIntent::addToProject);
    controller->addPendingAttachments({QUrl::fromLocalFile(notes)}, AttachmentIntent::chatOnly);
    controller->sendChatPrompt(); // empty text with attachments still sends
    EXPECT_TRUE(controller->pendingAttachments().isEmpty());
    awaitTask(controller->waitForSendToEnd());

    const TarnChatMessage sent = controller->chatMessages().first();
    ASSERT_EQ(sent.attachments.size(), 2);
    EXPECT_EQ(sent.text, QString());
    EXPECT_EQ(sent.attachments[0].importedRelativePath, std::optional(QStringLiteral("assets/attachments/photo-2.png")));
    // The suggested path keeps the first choice of name even though the copy was given another, so
    // code that needs the real file has to use the imported path.
    EXPECT_EQ(sent.attachments[0].suggestedProjectPath, QStringLiteral("assets/attachments/photo.png"));
    EXPECT_FALSE(sent.attachments[1].importedRelativePath.has_value());
    EXPECT_TRUE(QFileInfo::exists(projectPath(QStringLiteral("assets/attachments/photo-2.png"))));
    EXPECT_TRUE(QFileInfo::exists(photo));
    // The copy reached the disk outside a change set: the project is read again
    // (and so also finds a file that appeared on disk meanwhile).
    EXPECT_TRUE(spinUntil([&] {
        const QList<TarnProjectFile> files = workspace->projectFiles();
        return std::any_of(files.cbegin(), files.cend(), [](const TarnProjectFile &f) { return f.path == QStringLiteral("hours.md"); });
    }));

    QJsonObject lastUser;
    // Each chat request overwrites the last, so after the loop this is the final message of the
    // latest chat request, which is the one that carries the attachments.
    for (const TestHttpRequest &request : ollama.requests())
        if (request.path == "/api/chat")
            lastUser = request.json()[QStringLiteral("messages")].toArray().last().toObject();
    const QString content = lastUser[QStringLiteral("content")].toString();
    // The model is told the path the copy really has, with the number in it, so that a page it
    // writes can refer to a file that exists.
    EXPECT_TRUE(content.contains(QStringLiteral("- photo.png, at assets/attachments/photo-2.png (image included below)")));
    EXPECT_TRUE(content.contains(QStringLiteral("- notes.txt:\n```\nOpening hours: 7 to 3\n```")));
    // One image for two attachments: the photo travels as image data, and the notes are quoted in
    // the text.
    EXPECT_EQ(lastUser[QStringLiteral("images")].toArray().size(), 1);

    // The reply's files, written after that reload, are still one step it can revert.
    const TarnChatMessage reply = controller->chatMessages().last();
    ASSERT_TRUE(QFileInfo::exists(projectPath(QStringLiteral("hours.html")))) << reply.text.toStdString();
    ASSERT_TRUE(controller->canRevertMessage(reply.id));
    controller->revertMessage(reply.id);
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("hours.html"))));
}

// A page in another encoding must be left out of what the model is told, because its text can't be
// read faithfully.
TEST_F(ChatPanelControllerTest, AFileThatIsNotUtf8TextIsNotOfferedToTheModel)
{
    {
        QFile file(projectPath(QStringLiteral("menu.html")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // In UTF-8 the byte e9 opens a sequence of three bytes and must be followed by
        // continuation bytes; here a space follows, so the file is invalid. The space and the m
        // also end the hex escapes, which otherwise take in every hex digit after them.
        file.write("<p>Caf\xe9 cr\xe8me</p>\n"); // Latin-1
    }
    // The file was written behind the workspace's back, so the project has to be loaded again
    // before the page can be recognised as unreadable.
    awaitTask(workspace->loadProjectDirectoryAsync(project.path()));
    ASSERT_TRUE(workspace->unreadableTextPaths().contains(QStringLiteral("menu.html")));
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Noted.")));

    controller->setPromptText(QStringLiteral("tidy up the pages"));
    controller->sendChatPrompt();
    awaitTask(controller->waitForSendToEnd());

    QString sent;
    for (const TestHttpRequest &request : ollama.requests())
        if (request.path == "/api/chat")
            sent = QString::fromUtf8(request.body);
    // Shows that the request names the project's pages at all. Without this, the missing menu.html
    // below could simply mean that no page was listed.
    ASSERT_TRUE(sent.contains(QStringLiteral("index.html")));
    EXPECT_FALSE(sent.contains(QStringLiteral("menu.html")));
}

// A request about the page shown, when that page isn't UTF-8, says why it
// can't be changed, as the editor does, and asks no model (which would change
// another page, or write an empty one); one that names another page is sent.
TEST_F(ChatPanelControllerTest, ARequestAboutAPageThatIsNotUtf8SaysWhyItCantBeChanged)
{
    {
        QFile file(projectPath(QStringLiteral("menu.html")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<h1>Caf\xe9 cr\xe8me</h1>\n"); // Latin-1
    }
    awaitTask(workspace->loadProjectDirectoryAsync(project.path()));
    ASSERT_TRUE(workspace->unreadableTextPaths().contains(QStringLiteral("menu.html")));
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Noted.")));
    // Counts afresh on each call, so the same lambda serves before and after the request that is
    // allowed through.
    const auto chatRequests = [&] {
        return std::count_if(ollama.requests().cbegin(), ollama.requests().cend(),
                             [](const TestHttpRequest &request) { return request.path == "/api/chat"; });
    };

    // The first prompt names no file, so "the heading" can only mean the page on show, and that is
    // the one that can't be read.
    panelHost.shownPage = QStringLiteral("menu.html");
    controller->setPromptText(QStringLiteral("Change the heading please"));
    controller->sendChatPrompt();
    awaitTask(controller->waitForSendToEnd());
    // The answer below was made without the model: the send ends normally with a message, but no
    // chat request has left.
    EXPECT_EQ(chatRequests(), 0);
    EXPECT_FALSE(controller->isSending());
    EXPECT_EQ(controller->chatMessages().last().text,
              ProjectWorkspace::notUtf8TextReason(QStringLiteral("menu.html"))
                  + QStringLiteral(" Tamvel can't change it from the chat either: save it as UTF-8 text in another "
                                   "editor, then ask again."));

    // The unreadable page is still the one on show; naming index.html in the prompt is what lets
    // this request through.
    controller->setPromptText(QStringLiteral("Change the heading of index.html please"));
    controller->sendChatPrompt();
    awaitTask(controller->waitForSendToEnd());
    // Any number above zero will do, because the point is whether the model was asked and not how
    // often.
    EXPECT_GT(chatRequests(), 0);
}

// Sends a batch of edits whose replies change nothing. The batch must still ask about each edit in
// turn and end with a summary that names the failures.
TEST_F(ChatPanelControllerTest, VisualEditBatchSendsEachEditAndSummarises)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("I could not find that.")));
    // Gives every edit an element, so none is turned away before the model is asked.
    panelHost.visualEditElement = [](const ChatVisualEdit &) { return PickedElement{}; };
    // The second edit is only spaces and is dropped. The message to the user keeps the numbers 1
    // and 3 of the markers, while the requests count what is left, as 1 of 2 and 2 of 2.
    controller->setVisualEdits({{QUuid::createUuid(), 1, QStringLiteral("Make the title blue"), {}},
                                {QUuid::createUuid(), 2, QStringLiteral("  "), {}},
                                {QUuid::createUuid(), 3, QStringLiteral("Bigger button"), {}}});
    controller->setPromptText(QStringLiteral("keep it calm"));
    controller->sendChatPrompt();
    EXPECT_TRUE(controller->visualEdits().isEmpty());
    EXPECT_EQ(controller->chatMessages().first().text,
              QStringLiteral("Visual edits:\n1. Make the title blue\n3. Bigger button\n\nAdditional context: keep it calm"));
    awaitTask(controller->waitForSendToEnd());

    // One request per edit, in order, each about its own edit.
    QStringList asked;
    for (const TestHttpRequest &request : ollama.requests())
        if (request.path == "/api/chat") {
            const QString content = request.json()[QStringLiteral("messages")].toArray().last()[QStringLiteral("content")].toString();
            // An edit may turn up in more than one request, so only its first appearance is added.
            // The list then gives the order in which the edits were first asked about.
            for (const QString &edit : {QStringLiteral("Visual edit 1 of 2: Make the title blue"), QStringLiteral("Visual edit 2 of 2: Bigger button")})
                if (content.contains(edit) && !asked.contains(edit))
                    asked << edit;
        }
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Visual edit 1 of 2: Make the title blue"), QStringLiteral("Visual edit 2 of 2: Bigger button")}));
    ASSERT_EQ(controller->chatMessages().size(), 2);
    // Only the start is compared; it fixes the count and the number and wording of the first
    // failed edit, and leaves the reason after the colon open.
    EXPECT_TRUE(controller->chatMessages()[1].text.startsWith(
        QStringLiteral("Applied 0 of 2 visual edits. These didn't go through:\n\n⚠️ Edit 1 (Make the title blue): ")));
    EXPECT_FALSE(controller->streaming()->activeRequestStatus().has_value());
}

// Three edits with three outcomes: one is applied, one has no element in the source, and one is
// refused because it reached outside its element. Only the first may count as applied and reach
// the disk.
TEST_F(ChatPanelControllerTest, VisualEditBatchCountsOnlyWhatStayedWithItsElement)
{
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>Bakery</title>\n</head>\n"
                                        "<body>\n<h1>Fresh bread daily</h1>\n<footer>&copy; 2021 Bakery</footer>\n</body>\n</html>\n");
    writeFile(QStringLiteral("index.html"), page);
    awaitTask(workspace->loadProjectDirectoryAsync(project.path()));
    // The second marker's element is not in the source; the others are.
    panelHost.visualEditElement = [](const ChatVisualEdit &edit) {
        // No value means that the element could not be found, so edit 2 is reported without any
        // change being asked for. The explicit std::optional gives both branches a common type.
        return edit.number == 2 ? std::nullopt : std::optional(PickedElement{});
    };
    // Every edit comes back as a text change without a model; the third reached past its element.
    sendHost.directTextReplacement = [&](const QString &prompt, const QList<TarnProjectFile> &,
                                         const ProjectFileContents &, const std::optional<PickedElement> &) {
        // The place in the batch is read from the prompt: "1 of 3" gets the warm heading. Edit 2
        // has no element to work on, so the other wording is left for edit 3.
        const QString heading = prompt.contains(QStringLiteral("1 of 3")) ? QStringLiteral("Warm bread daily")
                                                                          : QStringLiteral("Cold bread daily");
        // QString::replace changes the string it is called on, and page is const, so the new
        // content is made from a copy. The original page goes along unchanged beside it.
        return std::optional(ChatSendResult{QStringLiteral("Changed."),
                                            {{QStringLiteral("index.html"),
                                              QString(page).replace(QStringLiteral("Fresh bread daily"), heading), page}}});
    };
    // Judges an edit by its result: "Cold" marks the third edit as having gone outside, and
    // anything else is confined to the heading. The texts returned here are the ones that reappear
    // in the summary.
    sendHost.elementReview = [](const AIFileOperations &operations) {
        if (operations.first().content.contains(QStringLiteral("Cold")))
            return ElementEditReview{ElementEditReview::Kind::outside, QStringLiteral("It reached the footer."), {}};
        return ElementEditReview{ElementEditReview::Kind::confined, {}, {QStringLiteral("the <h1> element in index.html")}};
    };
    controller->setVisualEdits({{QUuid::createUuid(), 1, QStringLiteral("Warmer"), {}},
                                {QUuid::createUuid(), 2, QStringLiteral("Promo"), {}},
                                {QUuid::createUuid(), 3, QStringLiteral("Colder"), {}}});
    // Sent without any typed text; the visual edits alone are enough to start a send.
    controller->sendChatPrompt();
    awaitTask(controller->waitForSendToEnd());

    EXPECT_EQ(controller->chatMessages().last().text,
              QStringLiteral("Applied 1 of 3 visual edits. These didn't go through:\n\n"
                             "⚠️ Edit 2 (Promo): Tamvel couldn't find this element in your pages' source (a script on "
                             "the page may have made it), so it asked for no change.\n"
                             "⚠️ Edit 3 (Colder): It reached the footer.\n\n"
                             "Turn Visual Edit back on to retry just those.\n\nWhat changed:\n"
                             "- Edit 1 (Warmer): the <h1> element in index.html"));
    // Only the first edit is on disk, and no site-wide upkeep came with it: the old year stays.
    QFile written(projectPath(QStringLiteral("index.html")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The whole file is compared, so a change anywhere else in the page would fail as well,
    // including one left behind by the refused third edit.
    EXPECT_EQ(QString::fromUtf8(written.readAll()),
              QString(page).replace(QStringLiteral("Fresh bread daily"), QStringLiteral("Warm bread daily")));
}

// Saving under a known id replaces that edit in place, and the numbers follow the positions in the
// list. Here a and b are 1 and 2, a2 takes the place of a, removing it moves b up to 1, and c is
// then added as 2.
TEST_F(ChatPanelControllerTest, VisualEditsAreKnownByTheirIdAndNumberedByTheirPlace)
{
    const QUuid first = QUuid::createUuid(), second = QUuid::createUuid();
    controller->saveVisualEdit(first, QStringLiteral("a"), {}, std::nullopt);
    controller->saveVisualEdit(second, QStringLiteral("b"), {}, std::nullopt);
    controller->saveVisualEdit(first, QStringLiteral("a2"), {}, std::nullopt);
    controller->removeVisualEdit(first);
    controller->saveVisualEdit(QUuid::createUuid(), QStringLiteral("c"), {}, std::nullopt);
    QStringList listed;
    for (const ChatVisualEdit &edit : controller->visualEdits())
        listed << QString::number(edit.number) + u':' + edit.instruction;
    EXPECT_EQ(listed, (QStringList{QStringLiteral("1:b"), QStringLiteral("2:c")}));
}

// Checks when the banner about a long chat appears and when it comes back after being dismissed,
// then what editing an earlier message does to the chat.
TEST_F(ChatPanelControllerTest, LongChatBannerAndEditingAMessage)
{
    QList<TarnChatMessage> messages;
    // Gives 23 messages, numbered 0 to 22 with the user on the even ones. That is one short of the
    // banner, and the next message makes 24 and brings it up.
    for (int i = 0; i < 23; ++i)
        messages << TarnChatMessage::make(i % 2 ? TarnChatRole::assistant : TarnChatRole::user, QString::number(i));
    controller->setChatMessages(messages);
    EXPECT_FALSE(controller->showsLongChatBanner());
    messages << TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("23"));
    controller->setChatMessages(messages);
    EXPECT_TRUE(controller->showsLongChatBanner());
    // Brings the chat to 30 messages, so the banner is dismissed at a length other than the one at
    // which it first appeared.
    for (int i = 24; i < 30; ++i)
        messages << TarnChatMessage::make(TarnChatRole::user, QString::number(i));
    controller->setChatMessages(messages);
    controller->dismissLongChatBanner();
    // Now there are 41 messages, 11 more than at the dismissal, and the banner stays away. The
    // next one makes 42, which is 30 plus 12, and it returns.
    for (int i = 30; i < 41; ++i)
        messages << TarnChatMessage::make(TarnChatRole::user, QString::number(i));
    controller->setChatMessages(messages);
    EXPECT_FALSE(controller->showsLongChatBanner());
    messages << TarnChatMessage::make(TarnChatRole::user, QStringLiteral("41"));
    controller->setChatMessages(messages);
    EXPECT_TRUE(controller->showsLongChatBanner());

    // Message 2 is one of the user's. Editing it removes it and everything after it, which leaves
    // messages 0 and 1, and puts its text back into the prompt.
    controller->editUserMessage(messages[2].id);
    EXPECT_EQ(controller->chatMessages().size(), 2);
    EXPECT_EQ(controller->promptText(), QStringLiteral("2"));
    controller->startNewChat();
    EXPECT_FALSE(controller->showsLongChatBanner());
}

// A dismissed usage banner stays away until usage has grown by more than two points. Dismissed at
// 0.91, it is still hidden at 0.93 and is back at 0.935.
TEST_F(ChatPanelControllerTest, UsageBannerReturnsAfterTwoMorePercent)
{
    double fraction = 0.91;
    bool high = true;
    // Both hooks capture by reference, so assigning to the local variables changes what the
    // controller sees the next time it asks.
    panelHost.usedFraction = [&] { return fraction; };
    panelHost.usageHigh = [&] { return high; };
    EXPECT_TRUE(controller->showsUsageBanner());
    controller->dismissUsageBanner();
    EXPECT_FALSE(controller->showsUsageBanner());
    fraction = 0.93;
    EXPECT_FALSE(controller->showsUsageBanner());
    fraction = 0.935;
    EXPECT_TRUE(controller->showsUsageBanner());
    // The fraction is still above the point of return, yet the banner goes: usage must also count
    // as high for it to be shown.
    high = false;
    EXPECT_FALSE(controller->showsUsageBanner());
}

// Moves from one project to another and back, and then to a new one. The chat on show, the history
// sent to the model and the saved files must all follow the open project.
TEST_F(ChatPanelControllerTest, EachOpenedProjectShowsItsOwnChats)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Noted.")));
    const auto open = [&](const QString &folder) { awaitTask(workspace->loadProjectDirectoryAsync(folder)); };
    const auto savedIn = [](const QString &folder) {
        return ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(folder));
    };
    sendAndSave(QStringLiteral("bakery question"));
    const QUuid bakeryChat = controller->sessions()->currentChatID();

    QTemporaryDir florist;
    QFile page(QDir(florist.path()).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<h1>Florist</h1>");
    // Closing flushes the page to disk before the folder is loaded.
    page.close();
    open(florist.path());
    // A project without chats starts an empty one; the bakery's stays behind.
    EXPECT_TRUE(controller->chatMessages().isEmpty());
    EXPECT_NE(controller->sessions()->currentChatID(), bakeryChat);
    sendAndSave(QStringLiteral("florist question"));
    // The body of the latest request, which belongs to the florist's question, so it shows exactly
    // what history went along with it.
    const QString sent = QString::fromUtf8(ollama.lastRequest().body);
    EXPECT_TRUE(sent.contains(QStringLiteral("florist question")));
    EXPECT_FALSE(sent.contains(QStringLiteral("bakery question"))) << "the other project's chat reached the model";
    const auto floristChats = savedIn(florist.path());
    ASSERT_EQ(floristChats.size(), 1);
    EXPECT_NE(floristChats[0].id, bakeryChat);
    EXPECT_EQ(floristChats[0].title, QStringLiteral("florist question"));

    // Back in the bakery its newest chat is shown again, untouched by the florist's.
    open(project.path());
    // The project's saved chats may be shown only after the load itself has finished, so the id is
    // waited for instead of being checked at once.
    ASSERT_TRUE(spinUntil([&] { return controller->sessions()->currentChatID() == bakeryChat; }));
    ASSERT_EQ(controller->chatMessages().size(), 2);
    EXPECT_EQ(controller->chatMessages()[0].text, QStringLiteral("bakery question"));
    const auto bakeryChats = savedIn(project.path());
    ASSERT_EQ(bakeryChats.size(), 1);
    // Still the question and its answer: the florist's messages were not added to this chat while
    // the other project was open.
    EXPECT_EQ(bakeryChats[0].messages.size(), 2);

    // A new project starts empty and lists no saved chats.
    workspace->startNewProject();
    // A project without a folder has no place to read chats from, so the panel must not go on
    // showing those of the project just left.
    EXPECT_TRUE(controller->chatMessages().isEmpty());
    EXPECT_TRUE(controller->sessions()->availableSessions().isEmpty());
    EXPECT_NE(controller->sessions()->currentChatID(), bakeryChat);
}

// Switches projects in the middle of a reply that writes several files. Neither the old project
// nor the new one may receive any of them, and the chat that asked must say why it stopped.
TEST_F(ChatPanelControllerTest, OpeningAnotherProjectStopsTheReplyAndWritesNothingAnywhere)
{
    const QString site = QStringLiteral("Here is your bakery site.\n```file:index.html\n<!DOCTYPE html>\n<html lang=\"en\">\n"
                                        "<head>\n<title>Bakery</title>\n<link rel=\"stylesheet\" href=\"styles.css\">\n</head>\n"
                                        "<body>\n<h1>Hazel's Bakery</h1>\n</body>\n</html>\n```\n```file:styles.css\nh1 { color: brown; }\n"
                                        "```\n```file:about.html\n<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>About</title>\n"
                                        "</head>\n<body>\n<h1>About</h1>\n</body>\n</html>\n```\n");
    ollama.setReply("POST", "/api/chat", ollamaStream(site, 8, 2, true));
    const QByteArray index = readText(projectPath(QStringLiteral("index.html"))).toUtf8();
    // The project opened next has its own index.html and styles.css, two of the three names in the
    // reply, but no about.html. A reply applied to the wrong folder would therefore show as an
    // overwritten file or as an extra one.
    QTemporaryDir own;
    const QByteArray ownPage = "<!DOCTYPE html>\n<html><head><link rel=\"stylesheet\" href=\"styles.css\"></head>\n"
                               "<body><h1>My own page, typed by hand</h1></body></html>\n";
    const QByteArray ownStyles = "body { font-family: serif; }\n";
    for (const auto &[name, bytes] : {std::pair{"index.html", ownPage}, std::pair{"styles.css", ownStyles}}) {
        QFile file(QDir(own.path()).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A missing file gives a marker instead of empty bytes, so a file that was deleted can't pass
    // for one that is empty.
    const auto bytesOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };

    controller->setPromptText(QStringLiteral("Build a website for a bakery"));
    controller->sendChatPrompt();
    // Noted before the switch, because the current chat changes along with the project.
    const QUuid askedIn = controller->sessions()->currentChatID();
    // Waits until the stream has announced two files, so that the reply holds real changes when
    // the other project is opened.
    ASSERT_TRUE(spinUntil([&] { return controller->streaming()->streamingFileEvents().size() >= 2; }));
    awaitTask(workspace->loadProjectDirectoryAsync(own.path()));

    EXPECT_FALSE(controller->isSending());
    EXPECT_FALSE(controller->activeChangeSetID().has_value());
    EXPECT_TRUE(controller->streaming()->taskQueue().isEmpty());
    EXPECT_EQ(controller->notice(),
              QStringLiteral("The reply in “%1” stopped when another project was opened. Nothing from it was written.")
                  .arg(QFileInfo(project.path()).fileName()));
    EXPECT_TRUE(ollama.waitForAbandonedReplies(1));
    // Runs the event loop for a while with a condition that can't come true, so that anything
    // still on its way has time to do harm before the files are compared.
    spinUntil([] { return false; }, 300);
    waitForSaves();

    EXPECT_EQ(bytesOf(QDir(own.path()).filePath(QStringLiteral("index.html"))), ownPage);
    EXPECT_EQ(bytesOf(QDir(own.path()).filePath(QStringLiteral("styles.css"))), ownStyles);
    EXPECT_EQ(QDir(own.path()).entryList(QDir::Files), (QStringList{QStringLiteral("index.html"), QStringLiteral("styles.css")}));
    // The chat belongs to the first project, so opening the second must not even create a chats
    // folder there.
    EXPECT_FALSE(QFileInfo::exists(QDir(own.path()).filePath(QStringLiteral(".tamvel/chats"))));
    // Nothing was applied, so there must be no step to undo either.
    EXPECT_FALSE(changeSets->changeHistory()->canUndo());
    EXPECT_EQ(bytesOf(projectPath(QStringLiteral("index.html"))), index);
    EXPECT_EQ(QDir(project.path()).entryList(QDir::Files), QStringList{QStringLiteral("index.html")});

    // The chat it was asked in says so, in its own project.
    const auto chats = ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(project.path()));
    // The chat was saved to the project it was asked in, although another project was open by
    // then.
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats[0].id, askedIn);
    ASSERT_EQ(chats[0].messages.size(), 2);
    EXPECT_EQ(chats[0].messages[1].text, QStringLiteral("Stopped: another project was opened before this reply finished, "
                                                        "so nothing from it was written."));
    controller->dismissNotice();
    EXPECT_EQ(controller->notice(), QString());
}

// Makes saving fail and then work again. Chats that can't be written must be kept in memory, even
// after the user has moved on to another chat, and written later without any action by the user.
TEST_F(ChatPanelControllerTest, ChatHistoryThatCantBeWrittenIsKeptAndWrittenOnceItCanBe)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("Noted.")));
    // A file where the chats folder belongs: every save fails, as on a read-only disk.
    writeFile(QStringLiteral(".tamvel/chats"), QStringLiteral("in the way"));
    sendAndSave(QStringLiteral("first question"));
    // The notice follows from a save that runs in the background, so it is waited for. Only its
    // fixed beginning and end are compared.
    ASSERT_TRUE(spinUntil([&] { return !controller->notice().isEmpty(); }));
    EXPECT_TRUE(controller->notice().startsWith(QStringLiteral("Tamvel couldn't save the chat history: ")))
        << controller->notice().toStdString();
    EXPECT_TRUE(controller->notice().endsWith(QStringLiteral("saved as soon as that works again.")));
    EXPECT_EQ(controller->chatMessages().size(), 2);
    const QUuid first = controller->sessions()->currentChatID();
    // Dismissed, it stays away while the same problem lasts.
    controller->dismissNotice();
    EXPECT_EQ(controller->notice(), QString());

    // The chat that could not be saved is left for another, which can't be saved either.
    controller->startNewChat();
    sendAndSave(QStringLiteral("second question"));
    // Both chats are waiting here, the one on show and the one that was left, so leaving a chat
    // doesn't lose it.
    const QList<ChatSession> waiting = controller->sessions()->unsavedChats();
    ASSERT_EQ(waiting.size(), 2);
    EXPECT_EQ(waiting[0].messages[0].text, QStringLiteral("second question")) << "newest first";

    // Saving works again: both are written with nothing more said or done.
    ASSERT_TRUE(QFile::remove(projectPath(QStringLiteral(".tamvel/chats"))));
    // Nothing is sent or pressed after the obstacle is removed; the wait ends only once saving has
    // been tried again and the problem has cleared.
    ASSERT_TRUE(spinUntil([&] { return !controller->sessions()->historySaveProblem().has_value(); }));
    EXPECT_TRUE(controller->sessions()->unsavedChats().isEmpty());
    const auto chats = ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(project.path()));
    ASSERT_EQ(chats.size(), 2);
    for (const ChatSession &chat : chats) {
        ASSERT_EQ(chat.messages.size(), 2);
        // Matched by id, so the check doesn't depend on the order in which the two chats are
        // loaded.
        EXPECT_EQ(chat.messages[0].text, chat.id == first ? QStringLiteral("first question") : QStringLiteral("second question"));
        EXPECT_EQ(chat.messages[1].text, QStringLiteral("Noted."));
    }
}

// Opens a project whose chat files were prepared by hand: one ends with a question that has no
// answer, the other holds an invalid byte. The first must show that its reply was interrupted, and
// the second must go on in a new file without its own being touched.
TEST_F(ChatPanelControllerTest, SavedChatsShowAnInterruptedReplyAndContinueADamagedOneElsewhere)
{
    QTemporaryDir other;
    const QString chats = ChatSessionFiles::chatsFolderPath(other.path());
    // Builds a chat with fixed dates, which decide which of the two is newer. The messages get the
    // same date as the chat, so nothing in the files depends on the time of the run.
    const auto chatFile = [&](const QString &question, const QList<TarnChatMessage> &answers, const QString &updatedAt) {
        ChatSession chat;
        chat.id = QUuid::createUuid();
        chat.createdAt = chat.updatedAt = QDateTime::fromString(updatedAt, Qt::ISODate);
        chat.messages = QList<TarnChatMessage>{TarnChatMessage::make(TarnChatRole::user, question)} + answers;
        for (TarnChatMessage &message : chat.messages)
            message.date = chat.createdAt;
        chat.title = question;
        return chat;
    };
    // Tamvel closed while "Add a gallery" was being answered; the older chat lost one byte.
    const ChatSession interrupted = chatFile(QStringLiteral("Add a gallery"), {}, QStringLiteral("2026-03-02T10:00:00Z"));
    // One day older than the interrupted chat, so that one is the newest and is shown when the
    // project opens.
    const ChatSession damaged = chatFile(QStringLiteral("Add a menu"), {TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Menu added."))},
                                         QStringLiteral("2026-03-01T10:00:00Z"));
    QByteArray damagedBytes = JsonUtil::prettySorted(damaged.toJson());
    // Overwrites the e of "Menu" with fe, a byte that can't occur in UTF-8. The search respects
    // case, so it finds the answer and not the title "Add a menu". When read, the byte becomes
    // U+FFFD, which gives the text expected below.
    damagedBytes[damagedBytes.indexOf("Menu added") + 1] = char(0xfe);
    // The files are written directly and QFile doesn't create missing folders, so the chats folder
    // has to be made first.
    QDir().mkpath(chats);
    QFile page(QDir(other.path()).filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<h1>Gallery</h1>");
    page.close();
    for (const auto &[chat, bytes] : {std::pair{interrupted, JsonUtil::prettySorted(interrupted.toJson())}, std::pair{damaged, damagedBytes}}) {
        QFile file(ChatSessionFiles::chatFilePath(other.path(), chat.id));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    awaitTask(workspace->loadProjectDirectoryAsync(other.path()));
    ASSERT_TRUE(spinUntil([&] { return controller->sessions()->currentChatID() == interrupted.id; }));
    // The file held only the question; the second message is the notice added in place of the
    // reply that never came.
    ASSERT_EQ(controller->chatMessages().size(), 2);
    EXPECT_EQ(controller->chatMessages()[1].role, TarnChatRole::assistant);
    EXPECT_EQ(controller->chatMessages()[1].text, SavedChatSwitcher::interruptedReplyText());

    // The damaged chat opens with what could be read and goes on under a name of its own.
    const QList<ChatSession> listed = controller->sessions()->availableSessions();
    const auto read = std::find_if(listed.begin(), listed.end(), [&](const ChatSession &s) { return s.id == damaged.id; });
    // Reading goes on past the bad byte, so the damaged chat must still be in the list of saved
    // chats.
    ASSERT_NE(read, listed.end());
    controller->openSavedChat(*read);
    // The new id gives the chat a new file, so saving it can't overwrite the damaged one.
    EXPECT_NE(controller->sessions()->currentChatID(), damaged.id);
    ASSERT_EQ(controller->chatMessages().size(), 2);
    EXPECT_EQ(controller->chatMessages()[1].text, QStringLiteral("M\uFFFDnu added."));
    // Adding a message gives the continued chat something to save, which is what puts its own file
    // on disk.
    controller->setChatMessages(controller->chatMessages()
                                + QList<TarnChatMessage>{TarnChatMessage::make(TarnChatRole::user, QStringLiteral("And prices"))});
    waitForSaves();
    QFile original(ChatSessionFiles::chatFilePath(other.path(), damaged.id));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // Compared as bytes, since decoding would turn the bad byte into a replacement character and
    // hide a rewritten file.
    EXPECT_EQ(original.readAll(), damagedBytes);
    const ChatHistory history = ChatSessionFiles::loadChatHistory(QUrl::fromLocalFile(other.path()));
    // The interrupted chat, the damaged one and its continuation. The last holds the question, the
    // answer as read and the new message, and it no longer counts as recovered because its own
    // file is intact.
    ASSERT_EQ(history.sessions.size(), 3);
    const auto continued = std::find_if(history.sessions.begin(), history.sessions.end(), [&](const ChatSession &s) {
        return s.id == controller->sessions()->currentChatID();
    });
    ASSERT_NE(continued, history.sessions.end());
    EXPECT_EQ(continued->messages.size(), 3);
    EXPECT_FALSE(continued->recoveredFromFile.has_value());
}

// The model claims success in its first sentence, but its changes can't be written because the
// page was edited meanwhile. The refusal must take the place of that claim instead of standing
// beside it.
TEST_F(ChatPanelControllerTest, ARefusedReplyDoesNotSayItCompleted)
{
    const QString rewrite = QStringLiteral("Completed your requested project changes.\n```file:index.html\n<!DOCTYPE html>\n"
                                           "<html lang=\"en\">\n<head>\n<title>Bakery</title>\n</head>\n<body>\n"
                                           "<h1>Fresh rolls daily</h1>\n</body>\n</html>\n```\n");
    ollama.setReply("POST", "/api/chat", ollamaStream(rewrite, 8, 10));
    controller->setPromptText(QStringLiteral("make the heading say Fresh rolls daily"));
    controller->sendChatPrompt();
    // Typed into the page while the reply was written against the old text.
    ASSERT_TRUE(spinUntil([&] { return !controller->streaming()->streamingDisplayText().isEmpty(); }));
    // Changes the text the reply was based on while the reply is still arriving. Writing the
    // reply's page would throw away what was just typed, so the whole change is refused.
    workspace->setEditorText(QStringLiteral("<h1>Typed meanwhile</h1>"));
    awaitTask(controller->waitForSendToEnd());

    const QString text = controller->chatMessages().last().text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tamvel couldn't write these changes, so the project was not changed.\n\n⚠️ ")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Completed"))) << text.toStdString();
    // The old heading is still on disk, so the page from the reply was not written.
    EXPECT_TRUE(readText(projectPath(QStringLiteral("index.html"))).contains(QStringLiteral("Fresh bread daily")));
}
