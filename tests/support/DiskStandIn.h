#pragma once

#include "platform/ProjectPathSafety.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>

// Stands in for the disk a write meets: `fault` gives each step an error
// number that fails it (or 0), and may take its time, as a slow disk. Empty,
// every step runs. Called on the writing thread: set it before a write starts.
// It counts the steps it met, and those met on the window's thread.
struct DiskStandIn final : ProjectPathSafety::WriteFaults
{
    std::function<int(ProjectPathSafety::WriteStep step, const QString &target)> fault;
    mutable std::atomic<int> steps = 0;
    mutable std::atomic<int> stepsOnWindowThread = 0;

    int faultAt(ProjectPathSafety::WriteStep step, const QString &target) const override
    {
        ++steps;
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            ++stepsOnWindowThread;
        return fault ? fault(step, target) : 0;
    }
};
