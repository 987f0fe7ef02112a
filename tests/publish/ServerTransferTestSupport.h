#pragma once

// What the tests of project push and pull over real servers on loopback
// share: the projects they push, readings of a folder, a log, and a small
// disk of their own that fills up.
#include "support/QStringPrinting.h"
#include "support/AwaitTask.h"
#include "support/FolderTree.h"
#include "support/ServerPeers.h"

#include "publish/server/LocalTransferFiles.h"
#include "publish/server/ServerTransfer.h"

#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace transfertest {

inline QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file and folder below root, folders (not links to them) with a trailing "/", sorted.
inline QStringList tree(const QString &root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        entries << QDir(root).relativeFilePath(path) + (info.isDir() && !info.isSymLink() ? QStringLiteral("/") : QString());
    }
    entries.sort();
    return entries;
}

// A project folder named "site" with what a real one holds.
inline QString makeProject(const QTemporaryDir &parent)
{
    const QString root = QDir(parent.path()).filePath(QStringLiteral("site"));
    writeFileWithFolders(root + QStringLiteral("/index.html"), "<h1>Home</h1>");
    writeFileWithFolders(root + QStringLiteral("/css/site.css"), "h1{}");
    writeFileWithFolders(root + QStringLiteral("/assets/site.zip"), "inner zip");
    writeFileWithFolders(root + QStringLiteral("/site.zip"), "the project's own export");
    writeFileWithFolders(root + QStringLiteral("/.tamvel/chats/a.json"), "{}");
    writeFileWithFolders(root + QStringLiteral("/.git/config"), "[core]");
    writeFileWithFolders(root + QStringLiteral("/css/.DS_Store"), "x");
    QDir().mkpath(root + QStringLiteral("/empty"));
    return root;
}

inline const QByteArray privateKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----\n";

// A project that holds what must never leave the machine: secrets by name
// and by content, the application's and git's folders, and links out of the
// project and to a folder in it. Beside it, a key outside the project.
inline QString makeHostileProject(const QTemporaryDir &parent)
{
    const QString root = QDir(parent.path()).filePath(QStringLiteral("project"));
    writeFileWithFolders(root + QStringLiteral("/index.html"), "<h1>Home</h1>");
    writeFileWithFolders(root + QStringLiteral("/.env"), "API_KEY=secret123");
    writeFileWithFolders(root + QStringLiteral("/.env.staging"), "API_KEY=staging");
    writeFileWithFolders(root + QStringLiteral("/sub/.env"), "API_KEY=sub");
    writeFileWithFolders(root + QStringLiteral("/sub/page.html"), "<p>sub</p>");
    writeFileWithFolders(root + QStringLiteral("/.git-credentials"), "https://user:token@example.com");
    writeFileWithFolders(root + QStringLiteral("/id_ed25519"), privateKey);
    writeFileWithFolders(root + QStringLiteral("/notes/server.txt"), privateKey);
    writeFileWithFolders(root + QStringLiteral("/.tamvel/chats/a.json"), "{}");
    writeFileWithFolders(root + QStringLiteral("/.well-known/x"), "x");
    writeFileWithFolders(QDir(parent.path()).filePath(QStringLiteral("outside/id_ed25519")), privateKey);
    QDir().mkpath(root + QStringLiteral("/assets"));
    QFile::link(QStringLiteral("../../outside/id_ed25519"), root + QStringLiteral("/assets/logo.png"));
    QFile::link(QStringLiteral("sub"), root + QStringLiteral("/latest"));
    QFile::link(QStringLiteral("index.html"), root + QStringLiteral("/home.html"));
    return root;
}

// What the hostile project puts on a server, and the lines that say what it left out.
inline void expectHostileProjectPushed(const QString &serverFolder, const QStringList &log)
{
    EXPECT_EQ(tree(serverFolder), (QStringList{".well-known/", ".well-known/x", "assets/", "home.html", "index.html", "latest/",
                                               "latest/page.html", "notes/", "sub/", "sub/page.html"}));
    EXPECT_EQ(read(serverFolder + QStringLiteral("/home.html")), "<h1>Home</h1>");
    EXPECT_TRUE(log.contains(skippedLine(QStringLiteral("assets/logo.png"), TransferSkip::linkOutside))) << log.join(u'\n').toStdString();
    // The push ends by naming everything it kept out, a folder for all it holds, and why.
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.at(log.size() - 2),
              QStringLiteral("Tamvel kept 7 files and 1 folder out: .env (a credential file), .env.staging (a credential file), "
                             ".git-credentials (a credential file), .tamvel/ (Tamvel's own folder), id_ed25519 (a private key), "
                             "latest/.env (a credential file), notes/server.txt (a private key), sub/.env (a credential file)."));
    EXPECT_EQ(log.last(), QStringLiteral("Push complete."));
}

// A file and a folder (with a file in it) whose names aren't UTF-8:
// "caf\xe9.html" and "bad\xff/inside.html".
inline bool writeNamesThatArentUtf8(const QString &folder)
{
    const QByteArray raw = QFile::encodeName(folder);
    if (::mkdir((raw + "/bad\xff").constData(), 0755) != 0)
        return false;
    for (const QByteArray &name : {QByteArray("/caf\xe9.html"), QByteArray("/bad\xff/inside.html")}) {
        const int fd = ::open((raw + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written = fd >= 0 && ::write(fd, "x", 1) == 1;
        if (fd >= 0)
            ::close(fd);
        if (!written)
            return false;
    }
    return true;
}

inline const QChar ellipsis(0x2026);

struct Log
{
    QStringList lines;
    TransferLog sink()
    {
        return [this](const QString &line) { lines << line; };
    }
};

template<typename Error, typename F>
std::optional<Error> failure(F &&run)
{
    try {
        run();
    } catch (const Error &error) {
        return error;
    }
    return std::nullopt;
}

// The process's resident memory figures, in KiB: its peak since the last
// reset, and now.
inline long statusKiB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLong();
    return -1;
}
inline bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Serves a file of `size` bytes (sparse: only its last four bytes take room),
// runs the pull, and checks what arrived and that the process's peak memory
// grew by far less than the file.
template<typename Pull>
void expectPullInBoundedMemory(const QString &servedFile, const QString &pulledFile, qint64 size, Pull &&pull)
{
    QDir().mkpath(QFileInfo(servedFile).absolutePath());
    QFile served(servedFile);
    ASSERT_TRUE(served.open(QIODevice::WriteOnly) && served.seek(size - 4));
    served.write("tail");
    served.close();
    ASSERT_TRUE(resetPeakMemory()) << "the peak of resident memory can't be reset here";
    const long before = statusKiB("VmHWM:");
    pull();
    const long grown = statusKiB("VmHWM:") - before;
    EXPECT_LT(grown, 32 * 1024) << "peak resident memory grew by " << grown << " KiB";
    QFile pulled(pulledFile);
    ASSERT_TRUE(pulled.open(QIODevice::ReadOnly));
    EXPECT_EQ(pulled.size(), size);
    pulled.seek(size - 4);
    EXPECT_EQ(pulled.read(4), "tail");
}

// A small file system of the test's own for a full disk: mounted in a mount
// namespace of this thread's own, which nothing else sees and which goes
// with the process, however it ends.
class SmallDisk
{
public:
    static std::optional<QString> unavailableReason()
    {
        if (geteuid() != 0)
            return QStringLiteral("a full disk is made with a small tmpfs, which needs root");
        return std::nullopt;
    }
    // At `at`, or at the disk's own folder; a server started afterwards from
    // this thread sees it too.
    bool mount(const char *size, const QString &at = {})
    {
        path = at.isEmpty() ? dir.path() : at;
        if (!QDir().mkpath(path) || ::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return false;
        mounted = ::mount("tamvel-test-disk", QFile::encodeName(path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                          (QByteArray("size=") + size).constData())
                  == 0;
        return mounted;
    }
    // Fills the disk up to `room` bytes left.
    bool fillUpTo(qint64 room)
    {
        struct statvfs space;
        if (::statvfs(QFile::encodeName(path).constData(), &space) != 0)
            return false;
        const qint64 free = qint64(space.f_bavail) * qint64(space.f_frsize);
        QFile filler(QDir(path).filePath(QStringLiteral("filler")));
        return free > room && filler.open(QIODevice::WriteOnly) && filler.write(QByteArray(free - room, 'f')) == free - room;
    }
    ~SmallDisk()
    {
        if (mounted)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
    QTemporaryDir dir;
    QString path;
    bool mounted = false;
};

struct TrustEveryKey : HostKeyPrompt
{
    QCoro::Task<bool> trustNewHostKey(QString, quint16, QString) override { co_return true; }
};

} // namespace transfertest
