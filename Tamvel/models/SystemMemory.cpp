#include "models/SystemMemory.h"

#include <QFile>

#include <unistd.h>

namespace {

constexpr double bytesPerGiB = 1073741824.0;

// A "Name: <n> kB" field of /proc/meminfo, in bytes; negative when absent.
double meminfoBytes(const QByteArray &meminfo, const QByteArray &field)
{
    for (const QByteArray &line : meminfo.split('\n')) {
        if (!line.startsWith(field + ':'))
            continue;
        const QList<QByteArray> parts = line.mid(field.size() + 1).simplified().split(' ');
        bool ok = false;
        const double kib = parts.value(0).toDouble(&ok);
        return ok ? kib * 1024.0 : -1.0;
    }
    return -1.0;
}

} // namespace

double physicalMemoryGiB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0.0;
    return static_cast<double>(pages) * static_cast<double>(pageSize) / bytesPerGiB;
}

double estimateAvailableMemoryGB()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (file.open(QIODevice::ReadOnly)) {
        // The kernel's own estimate of memory that can be had without swapping.
        const double available = meminfoBytes(file.readAll(), QByteArrayLiteral("MemAvailable"));
        if (available >= 0)
            return available / bytesPerGiB;
    }
    return physicalMemoryGiB() * 0.5;
}
