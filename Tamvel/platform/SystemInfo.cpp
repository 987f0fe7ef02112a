#include "platform/SystemInfo.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QSysInfo>
#include <QThread>

#include <cmath>

#include <unistd.h>

namespace SystemInfo {

MemoryFigures parseMeminfo(const QByteArray &text)
{
    MemoryFigures figures;
    for (const QByteArray &line : text.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 2)
            continue;
        bool ok = false;
        const quint64 kilobytes = fields[1].toULongLong(&ok);
        if (!ok)
            continue;
        if (fields[0] == "MemTotal:")
            figures.totalBytes = kilobytes * 1024;
        else if (fields[0] == "MemAvailable:")
            figures.availableBytes = kilobytes * 1024;
    }
    return figures;
}

MemoryFigures readMeminfo(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // /proc files report no size, so read until the end.
    return parseMeminfo(file.readAll());
}

quint64 installedMemoryFromTotal(quint64 memTotalBytes)
{
    const double gib = memTotalBytes / bytesPerGiB;
    const double whole = std::ceil(gib);
    if (whole > 0 && whole - gib <= whole * 0.1)
        return static_cast<quint64>(whole) * 1073741824ull;
    return memTotalBytes;
}

quint64 physicalMemoryBytes()
{
    if (const auto total = readMeminfo().totalBytes)
        return installedMemoryFromTotal(*total);
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? installedMemoryFromTotal(quint64(pages) * quint64(pageSize)) : 0;
}

double physicalMemoryGiB()
{
    return physicalMemoryBytes() / bytesPerGiB;
}

std::optional<quint64> availableMemoryBytes()
{
    return readMeminfo().availableBytes;
}

std::optional<double> availableMemoryGiB()
{
    if (const auto bytes = availableMemoryBytes())
        return *bytes / bytesPerGiB;
    return std::nullopt;
}

int processorCount()
{
    return std::max(1, QThread::idealThreadCount());
}

SystemVersion parseKernelRelease(const QString &release)
{
    static const QRegularExpression numbers(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = numbers.match(release);
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

SystemVersion systemVersion()
{
    return parseKernelRelease(QSysInfo::kernelVersion());
}

QString systemVersionText()
{
    const SystemVersion version = systemVersion();
    return QStringLiteral("Linux %1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
}

QString systemName()
{
    return QSysInfo::prettyProductName();
}

std::optional<QString> deviceModel(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Cut at the first zero byte; invalid UTF-8 becomes replacement characters.
    QByteArray bytes = file.readAll();
    if (const qsizetype zero = bytes.indexOf('\0'); zero >= 0)
        bytes.truncate(zero);
    const QString model = QString::fromUtf8(bytes).trimmed();
    if (model.isEmpty())
        return std::nullopt;
    return model;
}

std::optional<StorageCapacity> storageCapacity(const QString &path)
{
    if (path.isEmpty())
        return std::nullopt;
    // The folder may not exist yet; its volume is that of the nearest parent.
    QFileInfo info(path);
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return std::nullopt;
        info = QFileInfo(parent);
    }
    const QStorageInfo storage(info.absoluteFilePath());
    if (!storage.isValid() || !storage.isReady() || storage.bytesTotal() <= 0)
        return std::nullopt;
    return StorageCapacity{quint64(storage.bytesTotal()), quint64(std::max<qint64>(0, storage.bytesAvailable()))};
}

std::optional<StorageCapacity> documentsStorage()
{
    return storageCapacity(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

} // namespace SystemInfo
