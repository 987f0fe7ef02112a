// Another account on the same computer, made for the run: what of the
// owner's it can read while and after Tamvel writes (a save's temporary
// file, a chat, the settings), and whose editing its locks can stop.
#include "../workspace/WorkspaceFixture.h"
#include "support/AwaitTask.h"
#include "support/DiskStandIn.h"
#include "support/ThrowawayUsers.h"
#include "support/WaitUntil.h"

#include "chat/ChatSession.h"
#include "platform/Settings.h"
#include "workspace/ProjectFolderLock.h"
#include "workspace/ProjectWorkspace.h"
#include "support/LastResort.h"

#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using ProjectPathSafety::WriteStep;

namespace {

class OtherAccount : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        users = std::make_unique<ThrowawayUsers>();
        skipReason = users->addWherePossible(1, {QStringLiteral("/usr/bin/setpriv"), QStringLiteral("/usr/bin/flock")}).toStdString();
    }
    static void TearDownTestSuite() { users.reset(); }

    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        // Everyone may pass through, as through a home folder under Debian's defaults.
        ASSERT_EQ(::chmod(QFile::encodeName(base.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkpath(site));
        ASSERT_EQ(::chmod(QFile::encodeName(site).constData(), 0755), 0);
        // The other account's own session folder.
        ASSERT_TRUE(QDir().mkpath(otherSession));
        ASSERT_EQ(::chmod(QFile::encodeName(otherSession).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(otherSession).constData(), other().uid, other().gid), 0);
    }

    static UserIdentity other() { return (*users)[0].identity; }
    static QString otherName() { return (*users)[0].name; }

    // A command run as the other account, in a session of its own.
    QStringList asOther(const QStringList &command) const
    {
        return QStringList{QStringLiteral("--reuid=%1").arg(other().uid), QStringLiteral("--regid=%1").arg(other().gid),
                           QStringLiteral("--clear-groups"), QStringLiteral("--")}
            + command;
    }
    QProcessEnvironment otherEnvironment() const
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        environment.insert(QStringLiteral("HOME"), otherSession);
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), otherSession);
        return environment;
    }
    // Whether the other account can read the file's bytes, or list the folder.
    bool otherReads(const QString &path) const
    {
        const QStringList reader = QFileInfo(path).isDir()
            ? QStringList{QStringLiteral("/usr/bin/ls"), path}
            : QStringList{QStringLiteral("/usr/bin/dd"), QStringLiteral("if=") + path, QStringLiteral("of=/dev/null"),
                          QStringLiteral("count=1"), QStringLiteral("status=none")};
        QProcess process;
        process.setProcessEnvironment(otherEnvironment());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(QStringLiteral("/usr/bin/setpriv"), asOther(reader));
        return process.waitForFinished(kLastResortWaitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    // A process of the other account's that says "locked" once it holds what it was started for.
    void startAsOther(QProcess &process, const QStringList &command) const
    {
        process.setProcessEnvironment(otherEnvironment());
        process.start(QStringLiteral("/usr/bin/setpriv"), asOther(command));
    }

    static inline std::unique_ptr<ThrowawayUsers> users;
    static inline std::string skipReason;
    QTemporaryDir base;
    QString site = base.filePath(QStringLiteral("site"));
    QString otherSession = base.filePath(QStringLiteral("other-session"));
};

bool saysLocked(QProcess &process)
{
    return process.waitForReadyRead(kLastResortWaitMs) && process.readLine().trimmed() == "locked";
}

void stop(QProcess &process)
{
    process.kill();
    process.waitForFinished();
}

} // namespace

// The owner's settings, a chat and a private page being saved: the other
// account reads none of them, not even the temporary file of the save while
// it is written, though it reads what the owner left open to it.
TEST_F(OtherAccount, ReadsNoneOfTheOwnersWordsDuringOrAfterASave)
{
    const mode_t umask = ::umask(022);
    const auto umaskBack = qScopeGuard([umask] { ::umask(umask); });
    writeBytes(site, QStringLiteral("index.html"), "<h1>Open to all</h1>");
    writeBytes(site, QStringLiteral("private.html"), "<h1>Draft</h1>");
    ASSERT_EQ(::chmod(QFile::encodeName(site + QStringLiteral("/private.html")).constData(), 0600), 0);

    // The settings, in a config folder others may pass through.
    const QString before = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tamvel"),
                                     QStringLiteral("Tamvel")).fileName();
    const auto restore = qScopeGuard([&] {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QFileInfo(QFileInfo(before).path()).path());
    });
    const QString config = base.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_EQ(::chmod(QFile::encodeName(config).constData(), 0755), 0);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    QThread *settingsWriter = QThread::create([site = site] {
        Settings::setValue(QStringLiteral("recentProjects"), site);
        Settings::sync();
    });
    settingsWriter->start();
    settingsWriter->wait();
    delete settingsWriter;

    // While the page's new text is in its temporary file, just before the rename.
    QMutex seen;
    QStringList temporaries;
    bool temporaryRead = false;
    bool openPageRead = false;
    DiskStandIn disk;
    disk.fault = [&](WriteStep step, const QString &target) {
        if (step != WriteStep::sync || !target.endsWith(QStringLiteral("/private.html")))
            return 0;
        const QStringList found = QDir(site).entryList({QStringLiteral(".tamvel-*.tmp")}, QDir::Files | QDir::Hidden);
        QMutexLocker locker(&seen);
        temporaries << found;
        for (const QString &name : found)
            temporaryRead = temporaryRead || otherReads(site + u'/' + name);
        openPageRead = otherReads(site + QStringLiteral("/index.html"));
        return 0;
    };
    ScriptedPanels panels;
    ProjectWorkspace workspace(&panels, nullptr, &disk);
    awaitTask(workspace.loadProjectDirectoryAsync(site));
    ASSERT_EQ(workspace.projectRootPath(), site);
    ASSERT_FALSE(workspace.isReadOnly());
    for (const TarnProjectFile &file : workspace.projectFiles())
        if (file.path == QStringLiteral("private.html"))
            workspace.handleFileSelected(file);
    workspace.setEditorText(QStringLiteral("<h1>Not for others yet</h1>"));
    ASSERT_EQ(awaitTask(workspace.saveProject()), ProjectWorkspace::SaveOutcome::saved);
    EXPECT_EQ(readBytes(site, QStringLiteral("private.html")), "<h1>Not for others yet</h1>");

    ChatSession chat;
    chat.id = QUuid::createUuid();
    chat.createdAt = chat.updatedAt = QDateTime::currentDateTimeUtc();
    chat.messages = {TarnChatMessage::make(TarnChatRole::user, QStringLiteral("my prompt"))};
    chat.title = ChatSessionFiles::chatSessionTitle(chat.messages);
    ASSERT_TRUE(ChatSessionFiles::saveChatSession(chat, QUrl::fromLocalFile(site)));

    QMutexLocker locker(&seen);
    EXPECT_EQ(temporaries.size(), 1) << "the save's temporary file was looked for while it was written";
    EXPECT_FALSE(temporaryRead) << "the other account read the new text of a private page while it was saved";
    EXPECT_TRUE(openPageRead) << "the other account couldn't reach the project at all: nothing was shown";
    const QString chatFile = ChatSessionFiles::chatFilePath(site, chat.id);
    for (const QString &path : {chatFile, ChatSessionFiles::chatsFolderPath(site), site + QStringLiteral("/.tamvel"),
                                config + QStringLiteral("/Tamvel/Tamvel.ini"), config + QStringLiteral("/Tamvel"),
                                site + QStringLiteral("/private.html")}) {
        ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_FALSE(otherReads(path)) << path.toStdString();
    }
    EXPECT_TRUE(otherReads(site)) << "the project folder itself is open to it, as the owner made it";
    EXPECT_TRUE(otherReads(site + QStringLiteral("/index.html")));
}

// The other account locks what it can read around the owner's project, the
// project folder itself included, as Tamvel and as any program can: the
// owner still edits it, with nothing asked.
TEST_F(OtherAccount, ItsLocksAroundTheOwnersProjectKeepNothingFromTheOwner)
{
    writeBytes(site, QStringLiteral("index.html"), "<h1>Home</h1>");
    QProcess tamvel;
    startAsOther(tamvel, {QStringLiteral(FOLDER_LOCK_CHILD), base.path()});
    ASSERT_TRUE(saysLocked(tamvel)) << "the other account's Tamvel couldn't open the folder above";
    QProcess locks;
    // One process holding both, so that stopping it lets both go.
    startAsOther(locks, {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                         QStringLiteral("exec 3<\"$1\" 4<\"$2\" && flock -n -x 3 && flock -n -x 4 && echo locked && exec sleep 600"),
                         QStringLiteral("sh"), base.path(), site});
    ASSERT_TRUE(saysLocked(locks));
    const auto end = qScopeGuard([&] {
        stop(tamvel);
        stop(locks);
    });

    EXPECT_EQ(ProjectFolderLock::holderOf(site), std::nullopt);
    ScriptedPanels panels;
    ProjectWorkspace workspace(&panels);
    awaitTask(workspace.loadProjectDirectoryAsync(site));
    EXPECT_EQ(workspace.projectRootPath(), site);
    EXPECT_FALSE(workspace.isReadOnly());
    EXPECT_TRUE(panels.inUseQuestions.isEmpty());
}

// Where the other account may write the project (its group shares it on
// purpose), its Tamvel editing it keeps the owner's window read-only and is
// named as another user's; once it quits, the owner is offered the project.
TEST_F(OtherAccount, ItsTamvelInAProjectItMayWriteIsNamedAndLetsItGo)
{
    writeBytes(site, QStringLiteral("index.html"), "<h1>Home</h1>");
    ASSERT_EQ(::chown(QFile::encodeName(site).constData(), 0, other().gid), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(site).constData(), 02775), 0);
    QProcess tamvel;
    startAsOther(tamvel, {QStringLiteral(FOLDER_LOCK_CHILD), site});
    ASSERT_TRUE(saysLocked(tamvel));
    const auto end = qScopeGuard([&] { stop(tamvel); });

    ScriptedPanels panels;
    panels.inUseAnswers = {ProjectInUseAnswer::openReadOnly};
    panels.editingOfferAnswers = {true};
    ProjectWorkspace workspace(&panels);
    awaitTask(workspace.loadProjectDirectoryAsync(site));
    ASSERT_TRUE(workspace.isReadOnly());
    ASSERT_EQ(panels.inUseHolders.size(), 1);
    EXPECT_EQ(panels.inUseHolders.constFirst(),
              (ProjectFolderLock::Holder{ProjectFolderLock::Holder::Kind::otherUser, otherName(), {tamvel.processId()}}));
    EXPECT_TRUE(workspace.readOnlyProjectReason().endsWith(
        QStringLiteral(" That window is %1's, another user of this computer.").arg(otherName())))
        << workspace.readOnlyProjectReason().toStdString();

    stop(tamvel);
    ASSERT_TRUE(waitUntil([&] { return !workspace.isReadOnly(); }));
    EXPECT_EQ(panels.editingOffers, QStringList{site});
}
