#pragma once

// The process's peak resident memory, in KiB, since the last reset: what a
// reader held at most.
#include <QByteArray>
#include <QFile>

#include <malloc.h>

namespace PeakMemory {

inline bool reset()
{
    // What earlier work freed goes back to the system first: kept by the
    // allocator, it would be used again without showing as growth.
    ::malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

inline long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// How much the process's peak grew while run ran, in KiB.
template<typename Run>
long growthKiB(Run &&run)
{
    if (!reset())
        return -1;
    const long before = peakKiB();
    run();
    return peakKiB() - before;
}

} // namespace PeakMemory
