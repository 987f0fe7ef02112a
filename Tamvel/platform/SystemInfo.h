#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the application asks of the machine: memory, processors, the system's
// version, the device model and the storage of the Documents folder. Every
// value is read afresh at each call.
namespace SystemInfo {

constexpr double bytesPerGiB = 1073741824.0;

struct MemoryFigures
{
    std::optional<quint64> totalBytes;
    std::optional<quint64> availableBytes;
    bool operator==(const MemoryFigures &) const = default;
};

struct StorageCapacity
{
    quint64 totalBytes = 0;
    quint64 availableBytes = 0;
    bool operator==(const StorageCapacity &) const = default;
};

struct SystemVersion
{
    int major = 0;
    int minor = 0;
    int patch = 0;
    bool operator==(const SystemVersion &) const = default;
};

// The MemTotal and MemAvailable lines of /proc/meminfo (given in kB).
MemoryFigures parseMeminfo(const QByteArray &text);
MemoryFigures readMeminfo(const QString &path = QStringLiteral("/proc/meminfo"));

// Installed memory: MemTotal leaves out what firmware and kernel keep back,
// so a total just under a whole GiB is rounded up to it.
quint64 physicalMemoryBytes();
quint64 installedMemoryFromTotal(quint64 memTotalBytes);
double physicalMemoryGiB();

// Memory the system can hand out without swapping; none when unreadable.
std::optional<quint64> availableMemoryBytes();
std::optional<double> availableMemoryGiB();

int processorCount();

// The kernel's release as numbers ("6.1.0-18-amd64" gives 6.1.0).
SystemVersion parseKernelRelease(const QString &release);
SystemVersion systemVersion();
// "Linux 6.1.0": the system and its version, for diagnostics.
QString systemVersionText();
// The distribution's own name, e.g. "Debian GNU/Linux 12 (bookworm)".
QString systemName();

// The DMI product name; none when it is unreadable or empty.
std::optional<QString> deviceModel(const QString &path = QStringLiteral("/sys/class/dmi/id/product_name"));

// Capacity of the volume holding path (or its nearest existing folder).
std::optional<StorageCapacity> storageCapacity(const QString &path);
std::optional<StorageCapacity> documentsStorage();

} // namespace SystemInfo
