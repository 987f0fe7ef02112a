#include "ChatTestSupport.h"

#include "chat/SavedChatSwitcher.h"
#include "platform/JsonUtil.h"
#include "support/LastResort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// The chat panel around the switcher, written down: the chat it shows, the
// saves it was asked for, the send running and the project open.
class SwitchHost : public SavedChatSwitcherHost
{
public:
    explicit SwitchHost(ChatSessionController &sessions)
        : m_sessions(sessions)
    {
    }

    QList<TarnChatMessage> messages;
    std::optional<QString> model;
    QString prompt = QStringLiteral("half typed");
    std::optional<RunningSend> running;
    QUrl root;
    QList<ChatSession> saves;
    int shown = 0;
    int projectsLeft = 0;

    ChatSession currentChat() const override { return m_sessions.currentChat(messages, model); }
    void saveCurrentChat() override { saves << currentChat(); }
    void showChat(QList<TarnChatMessage> shownMessages, std::optional<QString> lastUsedLocalModelID) override
    {
        messages = std::move(shownMessages);
        model = std::move(lastUsedLocalModelID);
        ++shown;
    }
    void clearPrompt() override { prompt.clear(); }
    std::optional<RunningSend> runningSend() const override { return running; }
    QUrl projectRoot() const override { return root; }
    void projectLeft() override { ++projectsLeft; }

private:
    ChatSessionController &m_sessions;
};

TarnChatMessage message(TarnChatRole role, const QString &text)
{
    TarnChatMessage made = TarnChatMessage::make(role, text);
    made.date = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    return made;
}

ChatSession chat(const QList<TarnChatMessage> &messages, const QString &updatedAt = QStringLiteral("2026-03-01T10:00:00Z"))
{
    ChatSession made;
    made.id = QUuid::createUuid();
    made.createdAt = made.updatedAt = QDateTime::fromString(updatedAt, Qt::ISODate);
    made.messages = messages;
    made.title = ChatSessionFiles::chatSessionTitle(messages);
    made.lastUsedLocalModelID = QStringLiteral("ollama:qwen-coder:7b");
    return made;
}

// Keeps every thread of the global pool busy until released: the saved
// chats are read only after what a test does meanwhile (read at once, they
// could be in before it).
class PoolHold
{
public:
    PoolHold()
        : m_threads(QThreadPool::globalInstance()->maxThreadCount())
    {
        // Shared with the held threads, which may still be leaving it after this hold is gone.
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([gates = m_gates] {
                gates->busy.release();
                gates->open.acquire();
            });
        m_gates->busy.acquire(m_threads);
    }
    ~PoolHold() { release(); }
    void release() { m_gates->open.release(std::exchange(m_threads, 0)); }

private:
    struct Gates
    {
        QSemaphore busy;
        QSemaphore open;
    };
    int m_threads;
    std::shared_ptr<Gates> m_gates = std::make_shared<Gates>();
};

bool spinUntil(const std::function<bool()> &condition)
{
    QDeadlineTimer deadline(kLastResortWaitMs);
    while (!condition() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return condition();
}

} // namespace

// Left while its reply streams, a chat is kept as it was left, so the reply
// lands in it; opened again before the reply is in, it shows as kept. A
// question without a reply says it was interrupted, unless its reply is the
// one running now.
TEST(SavedChatSwitcher, AChatLeftWhileItsReplyRunsIsKeptForTheReply)
{
    ChatSessionController sessions;
    SwitchHost host(sessions);
    SavedChatSwitcher switcher(sessions, host);
    host.root = QUrl::fromLocalFile(QStringLiteral("/projects/bakery"));
    const QUuid asking = sessions.currentChatID();
    host.messages = {message(TarnChatRole::user, QStringLiteral("Add a gallery"))};
    host.running = SavedChatSwitcherHost::RunningSend{asking, host.root, true};

    switcher.startNewChat();
    ASSERT_EQ(host.saves.size(), 1);
    EXPECT_EQ(host.saves.first().id, asking) << "the chat left is saved first";
    EXPECT_NE(sessions.currentChatID(), asking);
    EXPECT_TRUE(host.messages.isEmpty());
    EXPECT_EQ(host.model, std::nullopt);
    EXPECT_EQ(host.prompt, QString());
    EXPECT_EQ(switcher.chatLeftDuringSend(sessions.currentChatID()), nullptr);
    SavedChatSwitcher::LeftChat *left = switcher.chatLeftDuringSend(asking);
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->chat.messages.size(), 1);
    EXPECT_EQ(left->projectRoot, host.root);
    EXPECT_TRUE(left->readOnlyProject);

    // The reply's first words reached the kept chat; the saved copy has only the question.
    left->chat.messages << message(TarnChatRole::assistant, QStringLiteral("Writing the gallery…"));
    ChatSession onDisk = chat({message(TarnChatRole::user, QStringLiteral("Add a gallery"))});
    onDisk.id = asking;
    switcher.openSavedChat(onDisk);
    EXPECT_EQ(sessions.currentChatID(), asking);
    ASSERT_EQ(host.messages.size(), 2);
    EXPECT_EQ(host.messages[1].text, QStringLiteral("Writing the gallery…"));
    EXPECT_EQ(switcher.chatLeftDuringSend(asking), nullptr) << "back in view, it is the current chat again";

    // Opened again while the reply runs, it shows as it is now.
    switcher.openSavedChat(onDisk);
    ASSERT_EQ(host.messages.size(), 2);
    EXPECT_EQ(host.messages[1].text, QStringLiteral("Writing the gallery…"));
    // With no reply running, the question was interrupted.
    host.running.reset();
    switcher.openSavedChat(onDisk);
    ASSERT_EQ(host.messages.size(), 2);
    EXPECT_EQ(host.messages[1].role, TarnChatRole::assistant);
    EXPECT_EQ(host.messages[1].text, SavedChatSwitcher::interruptedReplyText());
    EXPECT_EQ(host.model, onDisk.lastUsedLocalModelID);
}

// A saved chat opened is saved before and after; one read from a damaged
// file goes on under an id of its own and is not saved until it changes,
// so the file it came from is never written over.
TEST(SavedChatSwitcher, AChatReadFromADamagedFileGoesOnUnderItsOwnID)
{
    ChatSessionController sessions;
    SwitchHost host(sessions);
    SavedChatSwitcher switcher(sessions, host);
    sessions.setShowHistory(true);
    const ChatSession whole = chat({message(TarnChatRole::user, QStringLiteral("Add a menu")),
                                    message(TarnChatRole::assistant, QStringLiteral("Menu added."))});
    ChatSession damaged = whole;
    damaged.id = QUuid::createUuid();
    damaged.recoveredFromFile = QStringLiteral("/projects/bakery/.tamvel/chats/x.json");

    switcher.openSavedChat(whole);
    EXPECT_EQ(sessions.currentChatID(), whole.id);
    ASSERT_EQ(host.saves.size(), 2);
    EXPECT_EQ(host.saves.last().id, whole.id);
    EXPECT_EQ(host.saves.last().messages, whole.messages);
    EXPECT_FALSE(sessions.showHistory());

    host.saves.clear();
    switcher.openSavedChat(damaged);
    EXPECT_NE(sessions.currentChatID(), damaged.id);
    EXPECT_NE(sessions.currentChatID(), whole.id);
    EXPECT_EQ(host.messages, damaged.messages);
    ASSERT_EQ(host.saves.size(), 1) << "only the chat left was saved";
    EXPECT_EQ(host.saves.first().id, whole.id);
}

// Another project opened: the chat of the one left ends, and its newest saved
// chat (here partly read from a damaged file) opens, unless the person
// started something meanwhile.
TEST(SavedChatSwitcher, AnOpenedProjectShowsItsNewestChatUnlessThePersonMovedOn)
{
    QTemporaryDir project;
    const QUrl root = QUrl::fromLocalFile(project.path());
    const ChatSession older = chat({message(TarnChatRole::user, QStringLiteral("Add a menu"))}, QStringLiteral("2026-03-01T10:00:00Z"));
    const ChatSession newest = chat({message(TarnChatRole::user, QStringLiteral("Add prices")),
                                     message(TarnChatRole::assistant, QStringLiteral("Prices added."))},
                                    QStringLiteral("2026-03-02T10:00:00Z"));
    ASSERT_TRUE(ChatSessionFiles::saveChatSession(older, root));
    QByteArray damagedBytes = JsonUtil::prettySorted(newest.toJson());
    damagedBytes[damagedBytes.indexOf("Prices added") + 1] = char(0xfe);
    QDir().mkpath(ChatSessionFiles::chatsFolderPath(project.path()));
    QFile file(ChatSessionFiles::chatFilePath(project.path(), newest.id));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(damagedBytes);
    file.close();

    ChatSessionController sessions;
    SwitchHost host(sessions);
    SavedChatSwitcher switcher(sessions, host);
    sessions.setAvailableSessions({chat({message(TarnChatRole::user, QStringLiteral("the last project's"))})});
    const QUuid leftBehind = sessions.currentChatID();
    host.messages = {message(TarnChatRole::user, QStringLiteral("Add a gallery"))};
    host.running = SavedChatSwitcherHost::RunningSend{leftBehind, QUrl::fromLocalFile(QStringLiteral("/elsewhere")), false};
    host.root = root;

    // Held, so the chats are read after this looks at the chat left: read at
    // once, the newest could be shown before loadChatsOfOpenedProject returns.
    PoolHold hold;
    switcher.loadChatsOfOpenedProject();
    EXPECT_EQ(host.projectsLeft, 1);
    EXPECT_TRUE(host.messages.isEmpty());
    EXPECT_EQ(host.prompt, QString());
    EXPECT_TRUE(sessions.availableSessions().isEmpty()) << "the last project's chats are not listed here";
    EXPECT_NE(switcher.chatLeftDuringSend(leftBehind), nullptr);
    hold.release();
    ASSERT_TRUE(spinUntil([&] { return !host.messages.isEmpty(); }));
    ASSERT_EQ(host.messages.size(), 2);
    EXPECT_EQ(host.messages[1].text, QStringLiteral("P\uFFFDices added."));
    EXPECT_NE(sessions.currentChatID(), newest.id) << "read from a damaged file, it goes on under its own id";
    EXPECT_EQ(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), damagedBytes);
    file.close();

    // Typing before the list is read wins; so does another project, and so does a new chat.
    host.running.reset();
    const auto reopen = [&](const std::function<void()> &meanwhile) {
        PoolHold hold;
        switcher.loadChatsOfOpenedProject();
        const QUuid placeholder = sessions.currentChatID();
        meanwhile();
        hold.release();
        EXPECT_TRUE(spinUntil([&] { return !sessions.availableSessions().isEmpty(); }));
        return placeholder;
    };
    const QUuid typedIn = reopen([&] { host.messages = {message(TarnChatRole::user, QStringLiteral("Add a map"))}; });
    EXPECT_EQ(sessions.currentChatID(), typedIn);
    EXPECT_EQ(host.messages.size(), 1);
    reopen([&] { host.root = QUrl::fromLocalFile(QStringLiteral("/another")); });
    EXPECT_TRUE(host.messages.isEmpty());
    host.root = root;
    QUuid fresh;
    reopen([&] {
        switcher.startNewChat();
        fresh = sessions.currentChatID();
    });
    EXPECT_EQ(sessions.currentChatID(), fresh);
    EXPECT_TRUE(host.messages.isEmpty());
}
