#pragma once

// The process's peak resident memory, in KiB, since the last reset: what a
// reader held at most.
#include <QByteArray>
#include <QFile>

namespace PeakMemory {

inline bool reset()
{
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
