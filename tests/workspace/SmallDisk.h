#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <cerrno>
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
