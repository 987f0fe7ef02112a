#pragma once
#include "support/LastResort.h"

// A real disk that ignores letter case, for a test: a FAT image made by
// mkfs.vfat and mounted by the FUSE driver fusefat, or an exFAT one made by
// mkfs.exfat and mounted by exfat-fuse over a loop device that lets go of
// the image once the driver does. The mount lives in a mount namespace of
// the test process's own and the drivers die with it, so nothing stays
// behind however the test ends. Needs root.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

class FatDisk
{
public:
    enum class Kind { fat, exfat };

    explicit FatDisk(Kind kind = Kind::fat)
        : m_kind(kind)
    {
    }

    // Why such a disk can't be had here, or none.
    static std::optional<QString> unavailableReason(Kind kind = Kind::fat)
    {
        if (::geteuid() != 0)
            return QStringLiteral("the disk is mounted in a mount namespace of the test's own, which needs root");
        const QStringList tools = kind == Kind::fat ? QStringList{QStringLiteral("mkfs.vfat"), QStringLiteral("fusefat")}
                                                    : QStringList{QStringLiteral("mkfs.exfat"), QStringLiteral("mount.exfat-fuse")};
        for (const QString &tool : tools)
            if (QStandardPaths::findExecutable(tool, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
                                                      QStringLiteral("/bin")})
                    .isEmpty())
                return tool + QStringLiteral(" is missing: scripts/deps.sh --test installs it");
        if (!QFile::exists(QStringLiteral("/dev/fuse")))
            return QStringLiteral("there is no /dev/fuse for the FUSE driver");
        if (kind == Kind::exfat && !QFile::exists(QStringLiteral("/dev/loop-control")))
            return QStringLiteral("there is no /dev/loop-control to make a loop device for the exFAT driver");
        return std::nullopt;
    }

    // Mounts a disk of `megabytes` at `at` (an empty folder); false, with why
    // in failure(), when it didn't.
    bool mount(const QString &at, int megabytes = 8)
    {
        m_at = at;
        const QString image = m_images.filePath(QStringLiteral("disk.img"));
        QFile file(image);
        if (!file.open(QIODevice::WriteOnly) || !file.resize(qint64(megabytes) << 20))
            return fail(QStringLiteral("couldn't make the image"));
        file.close();
        QProcess format;
        format.start(m_kind == Kind::fat ? QStringLiteral("mkfs.vfat") : QStringLiteral("mkfs.exfat"), {image});
        if (!format.waitForFinished(kLastResortWaitMs) || format.exitCode() != 0)
            return fail(QStringLiteral("formatting: ") + QString::fromLocal8Bit(format.readAllStandardError()));
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return fail(QStringLiteral("couldn't make a mount namespace: ") + qt_error_string(errno));
        QString device = image;
        int loop = -1;
        if (m_kind == Kind::exfat) {
            loop = attachLoop(image, &device);
            if (loop < 0)
                return fail(QStringLiteral("couldn't attach a loop device: ") + qt_error_string(errno));
        }
        m_driver.setProcessChannelMode(QProcess::MergedChannels);
        m_driver.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // In the foreground (-f, or -d for exfat-fuse), so the driver stays this process's child.
        if (m_kind == Kind::fat)
            m_driver.start(QStringLiteral("fusefat"), {QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("rw+"), device, at});
        else
            m_driver.start(QStringLiteral("mount.exfat-fuse"), {QStringLiteral("-d"), device, at});
        const bool started = m_driver.waitForStarted();
        const QDeadlineTimer deadline(kLastResortWaitMs);
        while (started && !isMounted() && !deadline.hasExpired() && m_driver.state() == QProcess::Running)
            m_driver.waitForReadyRead(50);
        // The driver holds the device now: it goes once the driver closes it.
        if (loop >= 0)
            ::close(loop);
        if (!isMounted())
            return fail(QStringLiteral("the driver didn't mount the disk: ") + QString::fromLocal8Bit(m_driver.readAll()));
        return true;
    }

    ~FatDisk()
    {
        if (isMounted())
            ::umount2(QFile::encodeName(m_at).constData(), MNT_DETACH);
        m_driver.terminate();
        if (!m_driver.waitForFinished(10000))
            m_driver.kill();
    }

    const QString &failure() const { return m_failure; }

private:
    bool fail(const QString &why)
    {
        m_failure = why;
        return false;
    }

    // A free loop device over the image, cleared by the kernel once its
    // last user closes it; its descriptor, or -1.
    static int attachLoop(const QString &image, QString *device)
    {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0)
            return -1;
        const int backing = ::open(QFile::encodeName(image).constData(), O_RDWR | O_CLOEXEC);
        int loop = -1;
        for (int attempt = 0; attempt < 10 && loop < 0 && backing >= 0; ++attempt) {
            const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
            if (number < 0)
                break;
            const QByteArray path = "/dev/loop" + QByteArray::number(number);
            if (::access(path.constData(), F_OK) != 0)
                ::mknod(path.constData(), S_IFBLK | 0600, makedev(7, number));
            const int opened = ::open(path.constData(), O_RDWR | O_CLOEXEC);
            loop_config config{};
            config.fd = unsigned(backing);
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (opened >= 0 && ::ioctl(opened, LOOP_CONFIGURE, &config) == 0) {
                loop = opened;
                *device = QString::fromLatin1(path);
            } else if (opened >= 0) {
                ::close(opened); // taken meanwhile: the next free one
            }
        }
        const int failed = errno;
        if (backing >= 0)
            ::close(backing);
        ::close(control);
        errno = failed;
        return loop;
    }

    bool isMounted() const
    {
        QFile mounts(QStringLiteral("/proc/self/mountinfo"));
        if (m_at.isEmpty() || !mounts.open(QIODevice::ReadOnly))
            return false;
        const QByteArray point = ' ' + QFile::encodeName(QDir(m_at).canonicalPath()) + ' ';
        for (const QByteArray &line : mounts.readAll().split('\n'))
            if (line.contains(point) && line.contains(" - fuse"))
                return true;
        return false;
    }

    Kind m_kind;
    QTemporaryDir m_images;
    QString m_at;
    QProcess m_driver;
    QString m_failure;
};
