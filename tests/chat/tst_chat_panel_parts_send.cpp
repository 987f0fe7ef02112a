// The chat panel's parts on their own, over a real workspace and a local
// model server: the conversation (the chat's messages, their keeping and
// reverting), the sender (a prompt's send, its reply and Cancel) and the
// batch sender (a visual-edit batch as one send of the sender).
#include "ChatPanelFixture.h"

#include "chat/ChatBatchSender.h"
#include "chat/ChatConversation.h"
#include "chat/ChatSender.h"
#include "chat/ChatSession.h"

#include <QSignalSpy>

namespace {

// The sender asks the switcher only about a chat left during a send; no test
// here leaves one through it.
class QuietSwitchHost : public SavedChatSwitcherHost
{
public:
    // These answers are a default chat, no running send and an empty project address, and the
    // actions do nothing. A test that did leave a chat through the switcher would need a host that
    // really keeps and shows chats.
    ChatSession currentChat() const override { return {}; }
    void saveCurrentChat() override {}
    void showChat(QList<TarnChatMessage>, std::optional<QString>) override {}
    void clearPrompt() override {}
    std::optional<RunningSend> runningSend() const override { return std::nullopt; }
    QUrl projectRoot() const override { return {}; }
    void projectLeft() override {}
};

// The sender holds the conversation by reference, and the batch sender holds both. Members are
// destroyed in reverse order of declaration, so the batch sender goes first, then the sender, then
// the conversation and the objects under it; keep that order when adding a part.
class ChatPartsTest : public ChatPanelFixture
{
protected:
    void SetUp() override
    {
        ChatPanelFixture::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function. Without this check
        // the lines below would go on with whatever the fixture had managed to make.
        if (HasFatalFailure())
            return;
        conversation = std::make_unique<ChatConversation>(sessions, changeSets.get(), models.get());
        conversation->followEditedFolder();
        // The conversation must exist by now, because it is dereferenced to fill the sender's
        // parts; the batch sender in turn needs the sender.
        sender = std::make_unique<ChatSender>(ChatSender::Parts{changeSets.get(), models.get(), nullptr, panelHost,
                                                                sendHost.parts, sessions, streaming, *conversation,
                                                                switcher});
        // The two lambdas read and write this fixture's fields when they are called, not now, so a
        // test can flip mayStartBatch between two sends and read promptsCleared afterwards.
        batchSender = std::make_unique<ChatBatchSender>(ChatBatchSender::Parts{
            *sender, *conversation, panelHost, streaming, sendHost.parts, [this] { return mayStartBatch; },
            [this] { ++promptsCleared; }});
    }

    // The person's message joins the chat, as the panel posts it, and is sent.
    TarnChatMessage ask(const QString &prompt)
    {
        // Taken before the new message joins, since send() gets the earlier messages and the new
        // one as separate arguments.
        const QList<TarnChatMessage> history = conversation->messages();
        const TarnChatMessage user = TarnChatMessage::make(TarnChatRole::user, prompt);
        conversation->setMessages(history + QList<TarnChatMessage>{user});
        sender->send(prompt, user, history);
        return user;
    }

    // False means that the wait gave up. It is also true when no send ever started, so a test that
    // needs a real one checks isSending() first.
    [[nodiscard]] bool waitForTheSender() const
    {
        return spinUntil([this] { return !sender->isSending(); });
    }

    // Counts by path, so requests the server got for anything other than a chat reply don't change
    // the number.
    int chatRequests() const
    {
        const QList<TestHttpRequest> requests = ollama.requests();
        return int(std::count_if(requests.begin(), requests.end(),
                                 [](const TestHttpRequest &r) { return r.path == "/api/chat"; }));
    }

    ChatSessionController sessions;
    ChatStreamingState streaming{std::chrono::milliseconds(20)};
    QuietSwitchHost switchHost;
    SavedChatSwitcher switcher{sessions, switchHost};
    std::unique_ptr<ChatConversation> conversation;
    std::unique_ptr<ChatSender> sender;
    bool mayStartBatch = true;
    int promptsCleared = 0;
    std::unique_ptr<ChatBatchSender> batchSender;
};

} // namespace

// ---- The conversation ----

TEST_F(ChatPartsTest, ConversationSavesEveryChangeAndAnEditedMessageGivesBackItsText)
{
    const TarnChatMessage first = TarnChatMessage::make(TarnChatRole::user, QStringLiteral("add a menu"));
    const TarnChatMessage firstReply = TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Added."));
    const TarnChatMessage second = TarnChatMessage::make(TarnChatRole::user, QStringLiteral("make it blue"));
    const TarnChatMessage secondReply = TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Blue now."));
    // Made before the first change, so the count of one further down covers both setMessages()
    // calls: the first announces itself, the equal list doesn't.
    QSignalSpy changed(conversation.get(), &ChatConversation::messagesChanged);
    conversation->setMessages({first, firstReply, second, secondReply});
    conversation->setMessages(conversation->messages()); // the same list changes nothing
    EXPECT_EQ(changed.count(), 1);
    // The chats are read back from the project's folder, so the pending writes have to end first.
    waitForSaves();
    QList<ChatSession> saved = ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(project.path()));
    // An ASSERT rather than an EXPECT, because the next lines index the first element.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].id, sessions.currentChatID());
    EXPECT_EQ(saved[0].messages.size(), 4);

    // Only the person's own messages are edited; the chat is cut before it.
    EXPECT_EQ(conversation->editUserMessage(secondReply.id), std::nullopt);
    // An unknown id gives nothing back, just as the assistant's message did; the size of four
    // below shows that neither attempt cut the chat.
    EXPECT_EQ(conversation->editUserMessage(QUuid::createUuid()), std::nullopt);
    EXPECT_EQ(conversation->messages().size(), 4);
    // The message edited is the third of four: its text comes back for the prompt, and it goes
    // together with the reply after it, which leaves two.
    EXPECT_EQ(conversation->editUserMessage(second.id), std::optional(QStringLiteral("make it blue")));
    EXPECT_EQ(conversation->messages(), (QList<TarnChatMessage>{first, firstReply}));
    waitForSaves();
    saved = ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(project.path()));
    // Still one saved chat: the shortened list replaces the longer one under the same id instead
    // of being kept beside it.
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0].messages.size(), 2);
}

// Covers the three ways a reply finds its chat: the id is that of the chat left behind, the id is
// the current chat's, or the id is unknown and no left chat is given.
TEST_F(ChatPartsTest, ConversationLandsAReplyInTheChatItWasAskedIn)
{
    const TarnChatMessage question = TarnChatMessage::make(TarnChatRole::user, QStringLiteral("what is here?"));
    conversation->setMessages({question});
    const TarnChatMessage answer = TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("A bakery."));

    // The chat left while its reply ran takes the reply and is saved as itself.
    SavedChatSwitcher::LeftChat left;
    // The left chat is built by hand with an id of its own and the project's folder as its root,
    // which is where its saved file is looked for at the end.
    left.chat.id = QUuid::createUuid();
    left.chat.title = QStringLiteral("earlier");
    left.chat.createdAt = left.chat.updatedAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    left.chat.messages = {TarnChatMessage::make(TarnChatRole::user, QStringLiteral("earlier question"))};
    left.projectRoot = QUrl::fromLocalFile(project.path());
    // The caller's copy of the left chat is changed through the pointer, so its size goes from one
    // to two while the current chat keeps its single question.
    conversation->appendReply(left.chat.id, answer, &left);
    EXPECT_EQ(conversation->messages(), QList<TarnChatMessage>{question});
    ASSERT_EQ(left.chat.messages.size(), 2);
    EXPECT_EQ(left.chat.messages[1], answer);

    // The current chat's own reply, or one whose chat wasn't kept, lands here.
    conversation->appendReply(sessions.currentChatID(), answer, &left);
    // With a random id and no left chat there is no better place for the reply, so it joins the
    // current chat rather than being lost.
    conversation->appendReply(QUuid::createUuid(), answer, nullptr);
    // The same answer was handed over twice and stands twice: replies aren't checked for
    // duplicates.
    EXPECT_EQ(conversation->messages(), (QList<TarnChatMessage>{question, answer, answer}));
    waitForSaves();
    // Keyed by id, so the order in which the files load doesn't matter. The left chat has 1 + 1 =
    // 2 messages, the current one 1 + 2 = 3.
    QHash<QUuid, int> savedSizes;
    for (const ChatSession &chat : ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(project.path())))
        savedSizes.insert(chat.id, int(chat.messages.size()));
    EXPECT_EQ(savedSizes, (QHash<QUuid, int>{{left.chat.id, 2}, {sessions.currentChatID(), 3}}));
}

TEST_F(ChatPartsTest, ConversationRevertsAReplysFilesAndSaysTheAnswersChanged)
{
    const TarnChatMessage reply = TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Added a page."));
    conversation->setMessages({reply});
    // The order matters: begin gives the id, apply writes files under it, and finish ties the set
    // to the reply's id, which is what the revert is asked for by.
    const QUuid changeSet = changeSets->beginFileChangeSet();
    const ChangeSetErrors errors = awaitTask(changeSets->applyToChangeSet(
        changeSet, {{QStringLiteral("menu.html"), QStringLiteral("<!DOCTYPE html>\n<p>Menu</p>\n"), std::nullopt}},
        ChangeSetOrigin::chatReply, QStringLiteral("add a menu page")));
    ASSERT_TRUE(errors.isEmpty());
    changeSets->finishFileChangeSet(changeSet, reply.id);
    ASSERT_TRUE(QFileInfo::exists(projectPath(QStringLiteral("menu.html"))));
    EXPECT_FALSE(conversation->canRevertMessage(QUuid::createUuid()));
    ASSERT_TRUE(conversation->canRevertMessage(reply.id));

    // Both spies come after the setup, so the earlier setMessages() isn't taken for a sign of the
    // revert.
    QSignalSpy answers(conversation.get(), &ChatConversation::revertAnswersChanged);
    QSignalSpy shown(conversation.get(), &ChatConversation::messagesChanged);
    conversation->revertMessage(reply.id);
    // The revert may end after revertMessage() returns, so the test waits for the messages to be
    // announced again before it looks at the disk.
    ASSERT_TRUE(spinUntil([&] { return shown.count() > 0; })) << "the reverted message was never shown again";
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("menu.html"))));
    EXPECT_FALSE(conversation->canRevertMessage(reply.id));
    // More than zero, not an exact number: what counts is that views are told to ask
    // canRevertMessage() again.
    EXPECT_GT(answers.count(), 0);
}

TEST_F(ChatPartsTest, ConversationTellsAnEventOnceAndCopiesItsTranscript)
{
    QSignalSpy notices(conversation.get(), &ChatConversation::noticeChanged);
    conversation->clearEventNotice(); // nothing told: nothing changes
    EXPECT_EQ(notices.count(), 0);
    conversation->setEventNotice(QStringLiteral("The reply stopped."));
    EXPECT_EQ(conversation->notice(), QStringLiteral("The reply stopped."));
    conversation->dismissNotice();
    EXPECT_EQ(conversation->notice(), QString());
    // One change for setting the notice and one for dismissing it; the clear at the start had
    // nothing to remove and added none.
    EXPECT_EQ(notices.count(), 2);

    TarnChatMessage user = TarnChatMessage::make(TarnChatRole::user, QStringLiteral("Use this logo"));
    // The test makes neither of these files: the transcript needs no more than their names.
    user.attachments = ChatAttachmentFiles::makeChatAttachments(
        {{QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/tmp/logo.png")), AttachmentIntent::chatOnly},
         {QUuid::createUuid(), QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), AttachmentIntent::chatOnly}});
    const TarnChatMessage reply = TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("Done.\nLine two"));
    // Attachments stand before the message's own text, a blank line parts the messages, and a line
    // break inside a reply is kept.
    EXPECT_EQ(ChatConversation::transcriptText({user, reply}),
              QStringLiteral("You:\nAttachments: logo.png, a.txt\nUse this logo\n\nTamvel:\nDone.\nLine two"));
}

// ---- The sender ----

TEST_F(ChatPartsTest, SenderLandsTheReplyAndItsFilesAsOneRevertibleSet)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(aboutPageReply()));
    QSignalSpy ended(sender.get(), &ChatSender::sendEnded);
    ask(QStringLiteral("add an about page"));
    // Looked at straight after ask(), while the send still runs: the change set is already open
    // and the running send names the chat that asked.
    ASSERT_TRUE(sender->isSending());
    ASSERT_TRUE(sender->activeChangeSetID().has_value());
    ASSERT_NE(sender->runningSend(), nullptr);
    EXPECT_EQ(sender->runningSend()->chatID, sessions.currentChatID());
    ASSERT_TRUE(waitForTheSender()) << "the reply never ended";

    // One end for one send, and by then the running send, its change set and the streamed text are
    // all gone.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_EQ(sender->runningSend(), nullptr);
    EXPECT_FALSE(sender->activeChangeSetID().has_value());
    EXPECT_EQ(streaming.streamingDisplayText(), QString());
    ASSERT_EQ(conversation->messages().size(), 2);
    const TarnChatMessage reply = conversation->messages()[1];
    // The landed text is the reply's prose, a blank line and the list of files written; the file's
    // contents aren't repeated in the chat.
    EXPECT_EQ(reply.text, QStringLiteral("I added an about page.\nIt tells the bakery's story.\n\nUpdated:\n• about.html"));
    EXPECT_TRUE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));
    EXPECT_TRUE(conversation->canRevertMessage(reply.id)) << "the reply's files are one set tied to the reply";
}

TEST_F(ChatPartsTest, SenderCancelEndsTheSendWithTheEnginesNotice)
{
    ollama.setReply("POST", "/api/chat", ollamaStream(aboutPageReply(), 8, 1, true));
    ask(QStringLiteral("add an about page"));
    // Waits until some of the reply has arrived, so the cancel hits a reply in the middle and not
    // a request still waiting.
    ASSERT_TRUE(spinUntil([&] { return !streaming.streamingDisplayText().isEmpty(); }));
    QSignalSpy ended(sender.get(), &ChatSender::sendEnded);
    sender->cancel();
    // No wait stands between cancel() and these checks: the send has ended by the time the call
    // returns.
    EXPECT_FALSE(sender->isSending());
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(sender->activeChangeSetID().has_value());
    EXPECT_FALSE(streaming.activeRequestStatus().has_value());
    ASSERT_EQ(conversation->messages().size(), 2);
    // The notice takes the reply's place as the second message, in the wording for the model that
    // was selected.
    EXPECT_EQ(conversation->messages()[1].text, ChatSender::cancelNoticeText(models->selectedModelID()));
    EXPECT_TRUE(ollama.waitForAbandonedReplies(1));
    // What had streamed of the page before the cancel is not written to the project.
    EXPECT_FALSE(QFileInfo::exists(projectPath(QStringLiteral("about.html"))));

    // The notice names what may still run: a local model does, a service doesn't.
    const QString stopped = QStringLiteral("Cancelled. Tamvel stopped waiting for the reply");
    const QString local = QStringLiteral("Cancelled. Ollama may still be finishing");
    const std::pair<QString, QString> cases[] = {{QStringLiteral("tamvel-ai"), stopped},
                                                 {QStringLiteral("cloud:openAI:gpt-4o"), stopped},
                                                 {QStringLiteral("auto"), local},
                                                 {QStringLiteral("ollama:x"), local}};
    // Just the start is compared, so the rest of each sentence may differ by model; the model's id
    // is printed to tell which case failed.
    for (const auto &[model, start] : cases)
        EXPECT_TRUE(ChatSender::cancelNoticeText(model).startsWith(start)) << model.toStdString();
}

TEST_F(ChatPartsTest, SenderAsksNoModelAboutAnElementTheSourceDoesntHold)
{
    // Has to be set before ask(), which decides at once whether the element can be sent.
    panelHost.inspectedElementUnfound = true;
    QSignalSpy sending(sender.get(), &ChatSender::isSendingChanged);
    ask(QStringLiteral("make this red"));
    EXPECT_FALSE(sender->isSending());
    // No signal at all, so the sender never switched to sending and back; the chat still gets an
    // answer that explains why.
    EXPECT_EQ(sending.count(), 0);
    ASSERT_EQ(conversation->messages().size(), 2);
    EXPECT_TRUE(conversation->messages()[1].text.startsWith(ChatVisualEditBatch::elementNotInSourceText()));
    EXPECT_EQ(chatRequests(), 0);
}

// ---- The batch sender ----

TEST_F(ChatPartsTest, BatchSenderRunsTheBatchAsOneSendOfTheSender)
{
    // The one reply set here serves both edits' requests. It holds no change to a file, which is
    // why the summary at the end says 0 of 2.
    ollama.setReply("POST", "/api/chat", ollamaStream(QStringLiteral("I could not find that.")));
    panelHost.visualEditElement = [](const ChatVisualEdit &) { return PickedElement{}; };
    const QList<ChatVisualEdit> edits{{QUuid::createUuid(), 1, QStringLiteral("Make the title blue"), {}},
                                      {QUuid::createUuid(), 2, QStringLiteral("Bigger button"), {}}};
    batchSender->batch().setEdits(edits);

    // Refused (another send runs, or no folder yet): nothing is posted or kept from the list.
    mayStartBatch = false;
    batchSender->batch().send(QString());
    EXPECT_EQ(batchSender->edits().size(), 2);
    EXPECT_TRUE(conversation->messages().isEmpty());
    EXPECT_FALSE(sender->isSending());

    // The refused attempt left both edits in the list, so the same batch can be sent now without
    // setting it again.
    mayStartBatch = true;
    QSignalSpy ended(sender.get(), &ChatSender::sendEnded);
    batchSender->batch().send(QStringLiteral("keep it calm"));
    // The list and the prompt are emptied as the send starts, not when it ends. A count of one
    // also shows that the refused attempt didn't clear the prompt.
    EXPECT_TRUE(batchSender->edits().isEmpty());
    EXPECT_EQ(promptsCleared, 1);
    // Two edits and a prompt make a single message from the person.
    ASSERT_EQ(conversation->messages().size(), 1);
    EXPECT_EQ(conversation->messages()[0].role, TarnChatRole::user);
    EXPECT_TRUE(sender->isSending());
    ASSERT_TRUE(waitForTheSender()) << "the batch never ended";

    EXPECT_EQ(ended.count(), 1);
    // Each edit was asked for on its own, in order.
    QStringList asked;
    // Requests are walked in the order they came and an edit is noted the first time it turns up,
    // so a repeated request for one edit doesn't add a second entry.
    for (const TestHttpRequest &request : ollama.requests())
        for (const QString &edit : {QStringLiteral("Visual edit 1 of 2: Make the title blue"),
                                    QStringLiteral("Visual edit 2 of 2: Bigger button")})
            if (request.path == "/api/chat" && QString::fromUtf8(request.body).contains(edit) && !asked.contains(edit))
                asked << edit;
    EXPECT_EQ(asked, (QStringList{QStringLiteral("Visual edit 1 of 2: Make the title blue"),
                                  QStringLiteral("Visual edit 2 of 2: Bigger button")}));
    ASSERT_EQ(conversation->messages().size(), 2);
    EXPECT_TRUE(conversation->messages()[1].text.startsWith(QStringLiteral("Applied 0 of 2 visual edits.")));
    EXPECT_FALSE(streaming.activeRequestStatus().has_value());
}
