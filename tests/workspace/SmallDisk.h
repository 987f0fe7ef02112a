#pragma once
#include "support/LastResort.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

// A small file system of its own, made and removed by the test; needs root.
// BindMount below shows a folder of the same file system at another place.
class SmallDisk
{
public:
    explicit SmallDisk(const QString &path, int kilobytes)
        : m_path(path)
    {
        QDir().mkpath(path);
        const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("a file system of the test's own needs root");
            return;
        }
        m_mounted = ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0;
        if (!m_mounted)
            m_whyNot = QStringLiteral("mounting a file system of the test's own failed: ") + qt_error_string(errno);
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    // Why it is not mounted, for the skipped test to say.
    const QString &whyNotMounted() const { return m_whyNot; }
    // Makes a folder on it read-only through a bind mount of its own (the
    // open folder keeps the whole disk from being remounted), or undoes it.
    static bool setReadOnly(const QString &folder, bool readOnly)
    {
        const QByteArray path = QFile::encodeName(folder);
        if (!readOnly)
            return ::umount2(path.constData(), MNT_DETACH) == 0;
        return ::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0
            && ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    }
    // Writes a file outside the project until the disk refuses more.
    void fill() const
    {
        QFile filler(m_path + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }
    void empty() const { QFile::remove(m_path + QStringLiteral("/filler")); }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_whyNot;
};


// A folder shown at another path by a bind mount: the same file system, and
// so the same device, under a mount of its own. Made and removed by the
// test; needs root.
class BindMount
{
public:
    BindMount(const QString &folder, const QString &at)
        : m_at(at)
    {
        QDir().mkpath(at);
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("a bind mount of the test's own needs root");
            return;
        }
        m_mounted = ::mount(QFile::encodeName(folder).constData(), QFile::encodeName(at).constData(), nullptr, MS_BIND,
                            nullptr)
            == 0;
        if (!m_mounted)
            m_whyNot = QStringLiteral("a bind mount of the test's own failed: ") + qt_error_string(errno);
    }
    ~BindMount()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_at).constData(), MNT_DETACH);
    }
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;
    bool isMounted() const { return m_mounted; }
    const QString &whyNotMounted() const { return m_whyNot; }

private:
    QString m_at;
    bool m_mounted = false;
    QString m_whyNot;
};

// An ext4 file system in an image file of the test's, loop-mounted at a
// folder: one that can be unmounted, mounted again, or copied whole and
// mounted beside itself (a clone: the same inodes and birth times). With
// 128-byte inodes it keeps no birth times, and a folder made after one was
// removed takes its inode. Made and removed by the test; needs root and the
// system's mkfs.ext4 and mount.
class LoopDisk
{
public:
    enum class Inodes { withBirthTimes, withoutBirthTimes };

    // A new file system in the image.
    LoopDisk(const QString &image, const QString &at, Inodes inodes)
        : m_image(image), m_at(at)
    {
        if (::geteuid() != 0) {
            m_whyNot = QStringLiteral("a file system of the test's own needs root");
            return;
        }
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(64 << 20)) {
            m_whyNot = QStringLiteral("the image can't be made: ") + file.errorString();
            return;
        }
        file.close();
        QStringList args{QStringLiteral("-q"), QStringLiteral("-F")};
        if (inodes == Inodes::withoutBirthTimes)
            args << QStringLiteral("-I") << QStringLiteral("128");
        if (run(QStringLiteral("/usr/sbin/mkfs.ext4"), args << image))
            mount();
    }
    // The file system of an image made before (a copy of another's).
    LoopDisk(const QString &image, const QString &at) : m_image(image), m_at(at)
    {
        if (::geteuid() != 0)
            m_whyNot = QStringLiteral("a file system of the test's own needs root");
        else
            mount();
    }
    ~LoopDisk() { unmount(); }
    LoopDisk(const LoopDisk &) = delete;
    LoopDisk &operator=(const LoopDisk &) = delete;

    bool mount()
    {
        QDir().mkpath(m_at);
        m_mounted = run(QStringLiteral("/usr/bin/mount"), {QStringLiteral("-o"), QStringLiteral("loop"), m_image, m_at});
        return m_mounted;
    }
    // Its loop device goes with it; one still held open goes once it is let
    // go, and so its writes reach the image first: a copy made next is whole.
    void unmount()
    {
        if (m_mounted)
            sync();
        const QByteArray at = QFile::encodeName(m_at);
        if (m_mounted && ::umount2(at.constData(), 0) != 0)
            ::umount2(at.constData(), MNT_DETACH);
        m_mounted = false;
    }
    // Everything written is on the disk, its journal too.
    void sync() const
    {
        const int fd = ::open(QFile::encodeName(m_at).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
    bool isMounted() const { return m_mounted; }
    const QString &whyNotMounted() const { return m_whyNot; }
    const QString &image() const { return m_image; }

private:
    bool run(const QString &program, const QStringList &args)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, args);
        if (process.waitForFinished(kLastResortWaitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
            return true;
        m_whyNot = program + u' ' + args.join(u' ') + QStringLiteral(" failed: ")
            + QString::fromLocal8Bit(process.readAll()) + process.errorString();
        return false;
    }

    QString m_image;
    QString m_at;
    bool m_mounted = false;
    QString m_whyNot;
};
