// The folder lock: who it keeps from a folder, and who can't keep the owner
// from theirs.
#include "SmallDisk.h"
#include "WorkspaceFixture.h"
#include "support/AwaitTask.h"
#include "support/WaitUntil.h"

#include "workspace/ProjectFolderLock.h"
#include "workspace/ProjectWorkspace.h"
#include "support/LastResort.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using State = ProjectFolderLock::State;
using Kind = ProjectFolderLock::Holder::Kind;

mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Another Tamvel holding a folder's lock until it goes; `runtime` gives it a
// session folder of its own (another login of this user's, or another user).
class OtherTamvel
{
public:
    explicit OtherTamvel(const QString &folder, const QString &runtime = {})
    {
        if (!runtime.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            m_process.setProcessEnvironment(environment);
        }
        m_process.start(QStringLiteral(FOLDER_LOCK_CHILD), {folder});
        m_locked = m_process.waitForReadyRead(kLastResortWaitMs) && m_process.readLine().trimmed() == "locked";
    }
    ~OtherTamvel() { quit(); }
    bool locked() const { return m_locked; }
    qint64 pid() const { return m_process.processId(); }
    void quit()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    bool m_locked = false;
};

class FolderLockTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString root = QDir(dir.path()).canonicalPath();

    QString folder(const char *relative)
    {
        const QString path = root + u'/' + QString::fromLatin1(relative);
        QDir().mkpath(path);
        return path;
    }
};

} // namespace

// The lock that keeps a window from a folder knows itself, whatever path
// names the folder: the window behind it is the one to bring forward.
TEST_F(FolderLockTest, TheLockThatKeepsOthersFromAFolderKnowsItself)
{
    folder("site/css/print");
    folder("site/js");
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/site"), root + QStringLiteral("/alias")));
    ProjectFolderLock lock;
    ASSERT_EQ(lock.acquire(root + QStringLiteral("/site/css")), State::held);
    const QList<std::pair<QString, bool>> rows{
        {QStringLiteral("site/css"), true},       // the folder itself
        {QStringLiteral("alias/css"), true},      // by another path
        {QStringLiteral("site/css/print"), true}, // inside it
        {QStringLiteral("site"), true},           // around it
        {QStringLiteral("site/js"), false},       // beside it
    };
    for (const auto &[path, kept] : rows) {
        SCOPED_TRACE(path.toStdString());
        const QList<ProjectFolderLock::Identity> identities = ProjectFolderLock::identitiesOf(root + u'/' + path);
        ASSERT_FALSE(identities.isEmpty());
        EXPECT_EQ(lock.keepsOthersFrom(identities), kept);
    }
    EXPECT_FALSE(ProjectFolderLock().keepsOthersFrom(ProjectFolderLock::identitiesOf(root + QStringLiteral("/site/css"))))
        << "a lock held nowhere keeps nobody out";
}

// A lock on the folder itself, or on a folder around it, is anyone's to
// take who can read the folder: it keeps nobody from editing.
TEST_F(FolderLockTest, LocksOnTheFoldersThemselvesKeepNobodyOut)
{
    const QString site = folder("home/site");
    std::vector<int> taken;
    const auto close = qScopeGuard([&] {
        for (const int fd : taken)
            ::close(fd);
    });
    for (const QString &path : {site, root + QStringLiteral("/home"), root}) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        taken.push_back(fd);
    }
    ProjectFolderLock lock;
    EXPECT_EQ(lock.acquire(site), State::held);
    EXPECT_EQ(lock.holder(), std::nullopt);
}

// What the lock leaves in the project is its own file in the app's folder,
// private whatever the umask (or the group's where the group shares the
// project on purpose), and one that came with a copy is made so too.
TEST_F(FolderLockTest, TheProjectsLockFileIsPrivate)
{
    const mode_t umask = ::umask(022);
    const auto umaskBack = qScopeGuard([umask] { ::umask(umask); });
    struct Case
    {
        const char *name;
        mode_t project;
        bool copiedLoose;
        mode_t app;
        mode_t file;
    };
    for (const Case &c : {Case{"made here", 0755, false, 0700, 0600}, Case{"came with a copy", 0755, true, 0700, 0600},
                          Case{"shared with its group", 02775, false, 02770, 0660}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir project;
        ASSERT_EQ(::chmod(QFile::encodeName(project.path()).constData(), c.project), 0);
        const QString app = project.filePath(QStringLiteral(".tamvel"));
        if (c.copiedLoose) {
            ASSERT_TRUE(QDir().mkpath(app));
            QFile copied(app + QStringLiteral("/lock"));
            ASSERT_TRUE(copied.open(QIODevice::WriteOnly));
            copied.close();
            ASSERT_EQ(::chmod(QFile::encodeName(app).constData(), 0755), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(copied.fileName()).constData(), 0644), 0);
        }
        ProjectFolderLock lock;
        ASSERT_EQ(lock.acquire(project.path()), State::held);
        EXPECT_EQ(modeOf(app), c.app);
        EXPECT_EQ(modeOf(app + QStringLiteral("/lock")), c.file);
        EXPECT_EQ(QDir(app).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"lock"});
    }
}

// Another window of this user's is told as such, with the process to watch
// (never this one); so is one of another session of this user's, which
// meets this one only on the project's own lock file. Around a folder, that
// file counts where there is one: a project is or was edited there. Looking
// takes nothing, and the lock goes with its process.
TEST_F(FolderLockTest, WhoHoldsAFolderIsToldAndLookedUpWithoutTakingIt)
{
    const QString site = folder("site");
    const QString inner = folder("site/blog");
    {
        ProjectFolderLock mine;
        ASSERT_EQ(mine.acquire(site), State::held);
        ProjectFolderLock second;
        EXPECT_EQ(second.acquire(site), State::heldByOther);
        EXPECT_EQ(second.holder(), (ProjectFolderLock::Holder{Kind::thisUser, {}, {}}));
        EXPECT_FALSE(second.isHeld());
    }
    // The folder around was edited once: another session, or another user, meets this one there too.
    ASSERT_EQ(ProjectFolderLock().acquire(root), State::held);
    QTemporaryDir otherSession;
    ASSERT_EQ(::chmod(QFile::encodeName(otherSession.path()).constData(), 0700), 0);
    for (const QString &runtime : {QString(), otherSession.path()}) {
        SCOPED_TRACE(runtime.isEmpty() ? "this session" : "another session");
        OtherTamvel other(site, runtime);
        ASSERT_TRUE(other.locked());
        for (const QString &opened : {site, inner}) {
            ProjectFolderLock lock;
            EXPECT_EQ(lock.acquire(opened), State::heldByOther) << opened.toStdString();
            EXPECT_EQ(lock.holder(), (ProjectFolderLock::Holder{Kind::thisUser, {}, {other.pid()}}));
        }
        const std::optional<ProjectFolderLock::Holder> looked = ProjectFolderLock::holderOf(inner);
        ASSERT_TRUE(looked.has_value());
        EXPECT_EQ(looked->processes, QList<qint64>{other.pid()});
        EXPECT_TRUE(ProjectFolderLock::holderOf(root).has_value()) << "the folder around it";
        EXPECT_EQ(ProjectFolderLock::holderOf(folder("beside")), std::nullopt);
        other.quit();
        EXPECT_EQ(ProjectFolderLock::holderOf(site), std::nullopt);
        ProjectFolderLock after;
        EXPECT_EQ(after.acquire(site), State::held);
    }
}

// A folder shown elsewhere by a bind mount is the same folder; a bind mount
// of a folder inside a project is inside it, though ".." from the mount leads
// elsewhere, and the project is around it.
TEST_F(FolderLockTest, ABindMountOfAFolderInsideAProjectIsInsideIt)
{
    const QString site = folder("site");
    const QString blog = folder("site/blog");
    folder("site/shop");
    BindMount view(blog, root + QStringLiteral("/view"));
    if (!view.isMounted())
        GTEST_SKIP() << view.whyNotMounted().toStdString();
    const QString shown = root + QStringLiteral("/view");
    EXPECT_TRUE(ProjectFolderLock::identitiesOf(shown).contains(ProjectFolderLock::identitiesOf(site).constFirst()));
    struct Row
    {
        const char *name;
        QString held;
        QString opened;
        State state;
    };
    for (const Row &row : {Row{"the project, then the mount", site, shown, State::heldByOther},
                           Row{"the mount, then the project", shown, site, State::heldByOther},
                           Row{"the mount, then the folder it shows", shown, blog, State::heldByOther},
                           Row{"the mount, then a folder beside", shown, site + QStringLiteral("/shop"), State::held}}) {
        SCOPED_TRACE(row.name);
        ProjectFolderLock held;
        ASSERT_EQ(held.acquire(row.held), State::held);
        ProjectFolderLock opening;
        EXPECT_EQ(opening.acquire(row.opened), row.state);
    }
}

// A window open read-only is asked, once nobody edits the folder any more
// (every window that did has quit), whether to edit it now; it edits it when
// the person says so and stays read-only when not.
TEST_F(FolderLockTest, AReadOnlyWindowIsOfferedTheFolderOnceTheOtherWindowsQuit)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted" : "declined");
        QTemporaryDir project;
        writeBytes(project.path(), QStringLiteral("index.html"), "<h1>Bakery</h1>");
        writeBytes(project.path(), QStringLiteral("blog/index.html"), "<h1>Blog</h1>");
        writeBytes(project.path(), QStringLiteral("shop/index.html"), "<h1>Shop</h1>");
        // Two windows, each editing a folder inside this one.
        auto blog = std::make_unique<OtherTamvel>(project.filePath(QStringLiteral("blog")));
        auto shop = std::make_unique<OtherTamvel>(project.filePath(QStringLiteral("shop")));
        ASSERT_TRUE(blog->locked() && shop->locked());
        ScriptedPanels panels;
        panels.inUseAnswers = {ProjectInUseAnswer::openReadOnly};
        panels.editingOfferAnswers = {accepted};
        ProjectWorkspace workspace(&panels);
        awaitTask(workspace.loadProjectDirectoryAsync(project.path()));
        ASSERT_TRUE(workspace.isReadOnly());
        ASSERT_EQ(panels.inUseHolders.size(), 1);
        EXPECT_EQ(panels.inUseHolders.constFirst().kind, Kind::thisUser);

        blog.reset();
        QTest::qWait(300);
        EXPECT_TRUE(panels.editingOffers.isEmpty()) << "offered while another window still edits inside it";
        EXPECT_TRUE(workspace.isReadOnly());
        shop.reset();
        ASSERT_TRUE(waitUntil([&] { return !panels.editingOffers.isEmpty(); }));
        EXPECT_EQ(panels.editingOffers, QStringList{project.path()});
        EXPECT_EQ(workspace.isReadOnly(), !accepted);
        EXPECT_EQ(ProjectFolderLock::isHeldByOther(project.path()), accepted);
        QTest::qWait(100);
        EXPECT_EQ(panels.editingOffers.size(), 1);
    }
}
