#include "ChatTestSupport.h"

#include "support/AwaitTask.h"

#include "chat/ChatAttachmentFiles.h"
#include "chat/ChatSession.h"
#include "chat/ChatSessionController.h"
#include "platform/JsonUtil.h"
#include "support/LastResort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

ChatSession session(const QString &text, const QDateTime &updatedAt)
{
    ChatSession chat;
    chat.id = QUuid::createUuid();
    chat.createdAt = QDateTime::fromString(QStringLiteral("2026-01-01T10:00:00Z"), Qt::ISODate);
    chat.updatedAt = updatedAt;
    chat.messages = {TarnChatMessage::make(TarnChatRole::user, text)};
    chat.messages[0].date = chat.createdAt;
    chat.title = ChatSessionFiles::chatSessionTitle(chat.messages);
    return chat;
}

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

// A chat holds the person's words: whatever the umask, its file is theirs
// alone and so are the folders it is in, made so or narrowed at the save. A
// project its group shares on purpose (setgid, the group may write) shares
// its chats with the group, never with others.
TEST(ChatSessions, ChatFilesAndTheirFoldersArePrivate)
{
    const mode_t umask = ::umask(022);
    const auto umaskBack = qScopeGuard([umask] { ::umask(umask); });
    struct Case
    {
        const char *name;
        mode_t project;
        bool looseBefore; // folders 0755 and the file 0644, as an earlier version left them
        mode_t folders;
        mode_t file;
    };
    const QList<Case> cases{
        {"new", 0755, false, 0700, 0600},
        {"left loose before", 0755, true, 0700, 0600},
        {"shared with its group", 02775, false, 02770, 0660},
        {"shared, left loose before", 02775, true, 0750, 0660},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir project;
        ASSERT_EQ(::chmod(QFile::encodeName(project.path()).constData(), c.project), 0);
        const QUrl root = QUrl::fromLocalFile(project.path());
        const ChatSession chat = session(QStringLiteral("private words"), QDateTime::currentDateTimeUtc());
        const QString app = project.filePath(QStringLiteral(".tamvel"));
        const QString chats = ChatSessionFiles::chatsFolderPath(project.path());
        const QString file = ChatSessionFiles::chatFilePath(project.path(), chat.id);
        ASSERT_TRUE(ChatSessionFiles::saveChatSession(chat, root));
        if (c.looseBefore) {
            for (const QString &folder : {app, chats})
                ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
        }
        ChatSession later = chat;
        later.messages << TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("a reply"));
        ASSERT_TRUE(ChatSessionFiles::saveChatSession(later, root));
        EXPECT_EQ(modeOf(app), c.folders);
        EXPECT_EQ(modeOf(chats), c.folders);
        EXPECT_EQ(modeOf(file), c.file);
    }
}

TEST(ChatSessions, TitleRule)
{
    const auto title = [](QList<TarnChatMessage> messages) { return ChatSessionFiles::chatSessionTitle(messages); };
    EXPECT_EQ(title({}), QStringLiteral("New Chat"));
    EXPECT_EQ(title({TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("hi"))}), QStringLiteral("New Chat"));
    EXPECT_EQ(title({TarnChatMessage::make(TarnChatRole::user, QStringLiteral(" \n ")),
                     TarnChatMessage::make(TarnChatRole::user, QStringLiteral("later"))}),
              QStringLiteral("New Chat"));
    const QString exact(140, u'a');
    EXPECT_EQ(title({TarnChatMessage::make(TarnChatRole::user, exact)}), exact);
    const QString longer = QString(139, u'b') + QStringLiteral("  tail");
    EXPECT_EQ(title({TarnChatMessage::make(TarnChatRole::user, longer)}), QString(139, u'b') + QChar(0x2026));
}

TEST(ChatSessions, SaveAndLoadNewestFirstSkippingBadFiles)
{
    QTemporaryDir project;
    const QUrl root = QUrl::fromLocalFile(project.path());
    ChatSession older = session(QStringLiteral("older"), QDateTime::fromString(QStringLiteral("2026-02-01T10:00:00Z"), Qt::ISODate));
    ChatSession newer = session(QStringLiteral("newer"), QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate));
    newer.lastUsedLocalModelID = QStringLiteral("ollama:m");
    (void)ChatSessionFiles::saveChatSession(older, root);
    (void)ChatSessionFiles::saveChatSession(newer, root);
    const QString chats = ChatSessionFiles::chatsFolderPath(project.path());
    EXPECT_TRUE(QFileInfo::exists(QDir(chats).filePath(JsonUtil::uuidText(newer.id) + QStringLiteral(".json"))));

    // An upper-case extension is read; another extension, a missing key and fractional seconds are not.
    QFile::rename(ChatSessionFiles::chatFilePath(project.path(), older.id),
                  QDir(chats).filePath(JsonUtil::uuidText(older.id) + QStringLiteral(".JSON")));
    QJsonObject broken = newer.toJson();
    broken.remove(QStringLiteral("messages"));
    writeFile(QDir(chats).filePath(QStringLiteral("broken.json")), QJsonDocument(broken).toJson());
    QJsonObject fractional = newer.toJson();
    fractional[QStringLiteral("updatedAt")] = QStringLiteral("2026-03-01T10:00:00.5Z");
    writeFile(QDir(chats).filePath(QStringLiteral("fraction.json")), QJsonDocument(fractional).toJson());
    writeFile(QDir(chats).filePath(QStringLiteral("notes.txt")), QJsonDocument(newer.toJson()).toJson());
    QJsonObject extra = older.toJson();
    extra[QStringLiteral("id")] = JsonUtil::uuidText(QUuid::createUuid()).toLower();
    extra[QStringLiteral("somethingNew")] = 1;
    extra[QStringLiteral("updatedAt")] = QStringLiteral("2026-01-15T10:00:00Z");
    writeFile(QDir(chats).filePath(QStringLiteral("extra.json")), QJsonDocument(extra).toJson());

    const ChatHistory history = ChatSessionFiles::loadChatHistory(root);
    const QList<ChatSession> &loaded = history.sessions;
    ASSERT_EQ(loaded.size(), 3);
    EXPECT_EQ(loaded[0], newer);
    EXPECT_EQ(loaded[1], older);
    EXPECT_EQ(loaded[2].title, QStringLiteral("older"));
    // Files that are no chat are named, not left out without a word.
    EXPECT_EQ(history.unreadableFiles, (QStringList{QStringLiteral("broken.json"), QStringLiteral("fraction.json")}));
    EXPECT_TRUE(ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(project.path() + QStringLiteral("/none"))).isEmpty());
}

TEST(ChatSessions, DamagedFilesAreListedOrPartlyReadAndNeverWrittenOver)
{
    QTemporaryDir project;
    const QUrl root = QUrl::fromLocalFile(project.path());
    ChatSession chat = session(QStringLiteral("Build a website for a bakery"), QDateTime::currentDateTimeUtc());
    for (const char *text : {"Here is your bakery site.", "Add a menu page", "Done: menu.html."})
        chat.messages << TarnChatMessage::make(chat.messages.size() % 2 ? TarnChatRole::assistant : TarnChatRole::user,
                                               QString::fromUtf8(text));
    for (TarnChatMessage &message : chat.messages)
        message.date = chat.createdAt;
    const QByteArray whole = JsonUtil::prettySorted(chat.toJson());
    QByteArray invalidByte = whole;
    invalidByte[invalidByte.indexOf("menu page") + 2] = char(0xff);

    struct Row
    {
        const char *name;
        QByteArray bytes; // none: a folder
        int messagesRead; // -1: listed as unreadable
        QString secondMessage;
    };
    const QList<Row> rows{
        {"cut off in its last message", whole.left(whole.indexOf("Done: menu")), 3, QStringLiteral("Here is your bakery site.")},
        {"one invalid byte", invalidByte, 4, QStringLiteral("Here is your bakery site.")},
        {"empty", QByteArray(""), -1, {}},
        {"a folder", QByteArray(), -1, {}},
    };
    for (const Row &row : rows) {
        const QString path = ChatSessionFiles::chatFilePath(project.path(), chat.id);
        QDir(QFileInfo(path).path()).removeRecursively();
        if (row.bytes.isNull())
            QDir().mkpath(path);
        else
            writeFile(path, row.bytes);

        const ChatHistory history = ChatSessionFiles::loadChatHistory(root);
        if (row.messagesRead < 0) {
            EXPECT_TRUE(history.sessions.isEmpty()) << row.name;
            EXPECT_EQ(history.unreadableFiles, QStringList{QFileInfo(path).fileName()}) << row.name;
        } else {
            ASSERT_EQ(history.sessions.size(), 1) << row.name;
            const ChatSession &read = history.sessions.front();
            EXPECT_EQ(read.id, chat.id) << row.name;
            EXPECT_EQ(read.title, chat.title) << row.name;
            EXPECT_EQ(read.recoveredFromFile, std::optional(QFileInfo(path).fileName())) << row.name;
            ASSERT_EQ(read.messages.size(), row.messagesRead) << row.name;
            EXPECT_EQ(read.messages[1].text, row.secondMessage) << row.name;
            EXPECT_TRUE(history.unreadableFiles.isEmpty()) << row.name;
        }

        // A save of the same chat keeps the damaged file as it was and says why.
        const Result<void, ChatSaveError> refused = ChatSessionFiles::saveChatSession(chat, root);
        ASSERT_FALSE(refused) << row.name;
        EXPECT_EQ(refused.error().kind, ChatSaveError::Kind::damagedFile) << row.name;
        if (row.bytes.isNull()) {
            EXPECT_TRUE(QFileInfo(path).isDir()) << row.name;
            EXPECT_TRUE(QDir(path).isEmpty()) << row.name;
        } else {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << row.name;
            EXPECT_EQ(file.readAll(), row.bytes) << row.name;
        }
    }
    EXPECT_EQ(ChatSessionFiles::recoverChatSessionFile(whole.left(whole.indexOf("\"messages\""))), std::nullopt)
        << "cut off before its first message";
}

TEST(ChatSessions, AnOlderSaveNeverReplacesANewerOne)
{
    QTemporaryDir project;
    const QUrl root = QUrl::fromLocalFile(project.path());
    ChatSession chat = session(QStringLiteral("v1"), QDateTime::currentDateTimeUtc());
    const quint64 first = ChatSessionFiles::nextSaveSequence();
    const quint64 second = ChatSessionFiles::nextSaveSequence();
    ChatSession newer = chat;
    newer.messages << TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("reply"));
    (void)ChatSessionFiles::saveChatSession(newer, root, second);
    (void)ChatSessionFiles::saveChatSession(chat, root, first);
    const auto loaded = ChatSessionFiles::loadChatSessions(root);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].messages.size(), 2);
}

TEST(ChatSessions, AChatHeldForAReadOnlyProjectIsWrittenOnlyOnceItsProjectMayBeWritten)
{
    QTemporaryDir project;
    const QUrl root = QUrl::fromLocalFile(project.path());
    const ChatSaveError readOnly{ChatSaveError::Kind::readOnlyProject, QStringLiteral("Open read-only here.")};
    const ChatSession chat = session(QStringLiteral("kept in memory"), QDateTime::currentDateTimeUtc());

    // The project's own copy of a chat is nothing to keep.
    ChatSessionController opened;
    opened.setAvailableSessions({chat});
    opened.holdChat(chat, root, readOnly);
    EXPECT_TRUE(opened.unsavedChats().isEmpty());

    ChatSessionController sessions;
    ChatSession changed = chat;
    changed.messages << TarnChatMessage::make(TarnChatRole::assistant, QStringLiteral("reply"));
    sessions.setAvailableSessions({chat});
    sessions.holdChat(changed, root, readOnly);
    EXPECT_EQ(sessions.historySaveProblem(), readOnly);
    ASSERT_EQ(sessions.unsavedChats().size(), 1);
    EXPECT_EQ(sessions.unsavedChats().constFirst().messages, changed.messages);
    // Retries, the ones a later save in another folder starts included, leave it alone.
    awaitTask(sessions.retryUnsavedChatsNow());
    QTemporaryDir elsewhere;
    sessions.setEditedFolder(QUrl::fromLocalFile(elsewhere.path()));
    sessions.persistChat(session(QStringLiteral("another project's chat"), QDateTime::currentDateTimeUtc()),
                         QUrl::fromLocalFile(elsewhere.path()));
    awaitTask(sessions.retryUnsavedChatsNow());
    EXPECT_FALSE(QFileInfo::exists(project.filePath(QStringLiteral(".tamvel")))) << "a held chat was written";
    EXPECT_EQ(ChatSessionFiles::loadChatSessions(QUrl::fromLocalFile(elsewhere.path())).size(), 1);

    sessions.setEditedFolder(root);
    const QDeadlineTimer deadline(kLastResortWaitMs);
    while (sessions.historySaveProblem() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(sessions.historySaveProblem(), std::nullopt);
    EXPECT_TRUE(sessions.unsavedChats().isEmpty());
    const auto saved = ChatSessionFiles::loadChatSessions(root);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.constFirst().messages.size(), 2);
}

// The version saved while a reply's files are written fails as any save
// does: it waits in memory, the problem is told, and it is written once it can be.
TEST(ChatSessions, AChatSavedNowThatCantBeWrittenIsToldAndKept)
{
    QTemporaryDir project;
    const QUrl root = QUrl::fromLocalFile(project.path());
    // A file where the chats folder belongs.
    const QString inTheWay = writeFile(ChatSessionFiles::chatsFolderPath(project.path()), "in the way");
    ChatSessionController sessions;
    sessions.setEditedFolder(root);
    int told = 0;
    QObject::connect(&sessions, &ChatSessionController::historySaveProblemChanged, [&] { ++told; });
    const ChatSession chat = session(QStringLiteral("writing the files"), QDateTime::currentDateTimeUtc());

    awaitTask(sessions.saveChatNow(chat, root));
    ASSERT_TRUE(sessions.historySaveProblem().has_value());
    EXPECT_EQ(sessions.historySaveProblem()->kind, ChatSaveError::Kind::writeFailed);
    EXPECT_EQ(told, 1);
    ASSERT_EQ(sessions.unsavedChats().size(), 1);
    EXPECT_EQ(sessions.unsavedChats().constFirst().messages, chat.messages);

    ASSERT_TRUE(QFile::remove(inTheWay));
    awaitTask(sessions.retryUnsavedChatsNow());
    EXPECT_EQ(sessions.historySaveProblem(), std::nullopt);
    EXPECT_EQ(told, 2);
    const auto saved = ChatSessionFiles::loadChatSessions(root);
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.constFirst().messages, chat.messages);
}

// A chat whose save failed is written again only into the folder this window
// edits, and never over a version of its file that another window (or
// program) wrote meanwhile: that one is kept, and this window's is saved
// beside it as a new chat.
TEST(ChatSessions, AFailedSaveIsRetriedOnlyIntoTheFolderEditedHereAndNeverOverAnotherVersion)
{
    QTemporaryDir project, other;
    const QUrl root = QUrl::fromLocalFile(project.path());
    const QString appFolder = project.filePath(QStringLiteral(".tamvel"));
    const auto settle = [](ChatSessionController &sessions) { awaitTask(sessions.retryUnsavedChatsNow()); };
    const auto onDisk = [&] { return ChatSessionFiles::loadChatSessions(root); };
    const auto texts = [](const ChatSession &chat) {
        QStringList all;
        for (const TarnChatMessage &message : chat.messages)
            all << message.text;
        return all;
    };

    ChatSessionController first;
    first.setEditedFolder(root);
    ChatSession mine = session(QStringLiteral("first question"), QDateTime::currentDateTimeUtc());
    first.setCurrentChat(mine.id, mine.createdAt);
    first.persistChat(mine, root);
    settle(first);
    ASSERT_EQ(onDisk().size(), 1);

    // A file where the app's folder belongs: the next save fails and waits.
    ASSERT_TRUE(QDir().rename(appFolder, appFolder + QStringLiteral("-away")));
    writeFile(appFolder, "in the way");
    mine.messages << TarnChatMessage::make(TarnChatRole::user, QStringLiteral("this window's second question"));
    first.persistChat(mine, root);
    settle(first);
    ASSERT_EQ(first.historySaveProblem().value_or(ChatSaveError{}).kind, ChatSaveError::Kind::writeFailed);

    // This window opens another project; the folder works again.
    first.setEditedFolder(QUrl::fromLocalFile(other.path()));
    ASSERT_TRUE(QFile::remove(appFolder));
    ASSERT_TRUE(QDir().rename(appFolder + QStringLiteral("-away"), appFolder));
    settle(first);
    ASSERT_EQ(onDisk().size(), 1);
    EXPECT_EQ(texts(onDisk().constFirst()), QStringList{QStringLiteral("first question")}) << "written into a folder left";
    EXPECT_EQ(first.unsavedChats().size(), 1) << "the version not written is kept";

    // Another window opens the folder and the chat, and goes on with it.
    ChatSessionController second;
    second.setEditedFolder(root);
    awaitTask(second.reloadChatHistoryAsync(root));
    ASSERT_EQ(second.availableSessions().size(), 1);
    ChatSession theirs = second.availableSessions().constFirst();
    second.setCurrentChat(theirs.id, theirs.createdAt);
    second.readSavedChat(theirs.id);
    theirs.messages << TarnChatMessage::make(TarnChatRole::user, QStringLiteral("the other window's question"));
    second.persistChat(theirs, root);
    settle(second);
    ASSERT_EQ(second.historySaveProblem(), std::nullopt);
    settle(first);
    const QStringList theirTexts{QStringLiteral("first question"), QStringLiteral("the other window's question")};
    ASSERT_EQ(onDisk().size(), 1);
    EXPECT_EQ(texts(onDisk().constFirst()), theirTexts);

    // Back in that folder, this window keeps both: theirs as it is, its own beside it.
    QStringList keptBeside;
    QObject::connect(&first, &ChatSessionController::chatKeptBeside, [&](const QString &title) { keptBeside << title; });
    first.setEditedFolder(root);
    settle(first);
    settle(first);
    EXPECT_EQ(keptBeside, QStringList{QStringLiteral("first question")});
    EXPECT_EQ(first.historySaveProblem(), std::nullopt);
    EXPECT_TRUE(first.unsavedChats().isEmpty());
    const QList<ChatSession> both = onDisk();
    ASSERT_EQ(both.size(), 2);
    const auto byId = [&](const QUuid &id) {
        return *std::find_if(both.begin(), both.end(), [&](const ChatSession &chat) { return chat.id == id; });
    };
    EXPECT_EQ(texts(byId(mine.id)), theirTexts);
    EXPECT_NE(first.currentChatID(), mine.id) << "the chat shown goes on as the copy";
    EXPECT_EQ(texts(byId(first.currentChatID())),
              (QStringList{QStringLiteral("first question"), QStringLiteral("this window's second question")}));
}

TEST(ChatAttachments, KindsNamesAndResolvedFiles)
{
    const auto kind = [](const char *name) { return ChatAttachmentFiles::kindForFileName(QString::fromLatin1(name)); };
    EXPECT_EQ(kind("a.png"), ChatAttachmentKind::image);
    EXPECT_EQ(kind("a.jpeg"), ChatAttachmentKind::image);
    EXPECT_EQ(kind("a.html"), ChatAttachmentKind::text);
    EXPECT_EQ(kind("a.json"), ChatAttachmentKind::text);
    EXPECT_EQ(kind("a.txt"), ChatAttachmentKind::text);
    EXPECT_EQ(kind("a.pdf"), ChatAttachmentKind::other);
    EXPECT_EQ(kind("a.zip"), ChatAttachmentKind::other);
    EXPECT_EQ(kind("README"), ChatAttachmentKind::other);

    QTemporaryDir folder;
    writeFile(QDir(folder.path()).filePath(QStringLiteral("notes")), "x");
    writeFile(QDir(folder.path()).filePath(QStringLiteral("site.min.css")), "x");
    writeFile(QDir(folder.path()).filePath(QStringLiteral("site.min-2.css")), "x");
    EXPECT_EQ(ChatAttachmentFiles::uniqueAttachmentFileName(QStringLiteral("notes"), folder.path()), QStringLiteral("notes-2"));
    EXPECT_EQ(ChatAttachmentFiles::uniqueAttachmentFileName(QStringLiteral("site.min.css"), folder.path()),
              QStringLiteral("site.min-3.css"));
    EXPECT_EQ(ChatAttachmentFiles::uniqueAttachmentFileName(QStringLiteral("free.png"), folder.path()), QStringLiteral("free.png"));

    // A saved chat's imported path is trusted only inside the project.
    ChatAttachment attachment;
    attachment.sourceURL = QUrl::fromLocalFile(QStringLiteral("/tmp/source.png"));
    const QUrl root = QUrl::fromLocalFile(folder.path());
    attachment.importedRelativePath = QStringLiteral("assets/attachments/logo.png");
    EXPECT_EQ(ChatAttachmentFiles::resolvedFileURL(attachment, root).toLocalFile(),
              folder.path() + QStringLiteral("/assets/attachments/logo.png"));
    EXPECT_EQ(ChatAttachmentFiles::resolvedFileURL(attachment, std::nullopt), attachment.sourceURL);
    attachment.importedRelativePath = QStringLiteral("../../etc/passwd");
    EXPECT_EQ(ChatAttachmentFiles::resolvedFileURL(attachment, root), attachment.sourceURL);

    const QString script = writeFile(QDir(folder.path()).filePath(QStringLiteral("run.desktop")), "[Desktop Entry]");
    const QString picture = writeFile(QDir(folder.path()).filePath(QStringLiteral("p.png")), "png");
    EXPECT_FALSE(ChatAttachmentFiles::isSafeToOpen(QUrl::fromLocalFile(script)));
    EXPECT_TRUE(ChatAttachmentFiles::isSafeToOpen(QUrl::fromLocalFile(picture)));
    EXPECT_FALSE(ChatAttachmentFiles::isSafeToOpen(QUrl(QStringLiteral("https://example.invalid/p.png"))));
    EXPECT_FALSE(ChatAttachmentFiles::isSafeToOpen(QUrl::fromLocalFile(folder.path() + QStringLiteral("/gone.png"))));
}

// A file the person picked goes to the model whatever it holds; one the
// application chose goes only where any way out would send it.
TEST(ChatAttachments, OnlyWhatThePersonPickedGoesWhateverItHolds)
{
    QTemporaryDir folder;
    const auto attach = [&](const QString &name, const QByteArray &bytes, bool byHand) {
        const QString path = writeFile(QDir(folder.path()).filePath(name), bytes);
        return ChatAttachmentFiles::makeChatAttachments({{QUuid::createUuid(), QUrl::fromLocalFile(path), AttachmentIntent::chatOnly, byHand}})
            .first();
    };
    const QByteArray key = "Notes\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAAkeybody\n";
    const AttachmentContext context = ChatAttachmentFiles::buildAttachmentContext(
        {attach(QStringLiteral("picked.txt"), key, true), attach(QStringLiteral("chosen.txt"), key, false),
         attach(QStringLiteral("settings.json"), "{\"title\": \"Bakery\"}", false),
         attach(QStringLiteral("sftp-config.json"), "{\"password\": \"hunter2\"}", false)});
    EXPECT_EQ(context.promptAddendum.count(QStringLiteral("keybody")), 1) << context.promptAddendum.toStdString();
    EXPECT_TRUE(context.promptAddendum.contains(QStringLiteral("- chosen.txt (private: its contents stay on this computer)")));
    EXPECT_TRUE(context.promptAddendum.contains(QStringLiteral("\"title\": \"Bakery\"")));
    EXPECT_FALSE(context.promptAddendum.contains(QStringLiteral("hunter2")));
    EXPECT_EQ(context.keptOut.modelLine(), QStringLiteral("Tamvel kept 2 private files out of what the model saw: chosen.txt "
                                                          "(a private key), sftp-config.json (a credential file)."));
}

TEST(ChatAttachments, PromptContextLimits)
{
    QTemporaryDir folder;
    const auto attach = [&](const QString &name, const QByteArray &bytes, AttachmentIntent intent) {
        const QString path = writeFile(QDir(folder.path()).filePath(name), bytes);
        return ChatAttachmentFiles::makeChatAttachments({{QUuid::createUuid(), QUrl::fromLocalFile(path), intent}}).first();
    };
    EXPECT_EQ(ChatAttachmentFiles::buildAttachmentContext({}), AttachmentContext{});

    const ChatAttachment exact = attach(QStringLiteral("exact.txt"), QByteArray(50000, 'a'), AttachmentIntent::chatOnly);
    const ChatAttachment over = attach(QStringLiteral("over.txt"), QByteArray(50001, 'a'), AttachmentIntent::chatOnly);
    const ChatAttachment latin = attach(QStringLiteral("latin.txt"), QByteArray("caf\xe9"), AttachmentIntent::chatOnly);
    const ChatAttachment wide = attach(QStringLiteral("wide.txt"), QByteArray("h\0i\0", 4), AttachmentIntent::chatOnly);
    const ChatAttachment fake = attach(QStringLiteral("fake.png"), QByteArray("not an image"), AttachmentIntent::chatOnly);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.save(QDir(folder.path()).filePath(QStringLiteral("odd.imgx")), "PNG");
    ChatAttachment odd = attach(QStringLiteral("odd.txt"), "", AttachmentIntent::chatOnly);
    odd.fileName = QStringLiteral("odd.imgx");
    odd.sourceURL = QUrl::fromLocalFile(QDir(folder.path()).filePath(QStringLiteral("odd.imgx")));
    odd.kind = ChatAttachmentKind::image;
    ChatAttachment broken = fake;
    broken.fileName = QStringLiteral("broken.imgx");

    const AttachmentContext context = ChatAttachmentFiles::buildAttachmentContext({exact, over, latin, wide, fake, odd, broken});
    const QStringList lines = context.promptAddendum.split(u'\n');
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Files attached for this chat only, NOT part of the project")));
    EXPECT_EQ(lines[1], QStringLiteral("- exact.txt:"));
    EXPECT_TRUE(context.promptAddendum.contains(QStringLiteral("- over.txt (text file, too large to include inline)")));
    EXPECT_TRUE(context.promptAddendum.contains(QStringLiteral("- latin.txt (text file, too large to include inline)")));
    EXPECT_TRUE(context.promptAddendum.contains(QStringLiteral("- wide.txt (text file, too large to include inline)")));
    EXPECT_TRUE(context.promptAddendum.contains(QStringLiteral("- fake.png (image included below)")));
    EXPECT_TRUE(context.promptAddendum.contains(QStringLiteral("- odd.imgx (image included below, resized to fit)")));
    EXPECT_TRUE(context.promptAddendum.contains(QStringLiteral("- broken.imgx (image was too large to attach and is NOT included")));
    ASSERT_EQ(context.images.size(), 2);
    EXPECT_EQ(context.images[0].mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(context.images[1].mimeType, QStringLiteral("image/jpeg"));

    // Both intents: added files first, one empty line, then the chat-only files.
    ChatAttachment logo = attach(QStringLiteral("logo.other"), "x", AttachmentIntent::addToProject);
    const AttachmentContext both = ChatAttachmentFiles::buildAttachmentContext({exact, logo});
    const QStringList parts = both.promptAddendum.split(QStringLiteral("\n\n"));
    EXPECT_TRUE(parts[0].startsWith(QStringLiteral("Files the person just added to the project")));
    EXPECT_TRUE(parts[0].endsWith(QStringLiteral("\n- logo.other, at assets/attachments/logo.other")));
    EXPECT_TRUE(parts[1].startsWith(QStringLiteral("Files attached for this chat only")));
}
