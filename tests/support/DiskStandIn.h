#pragma once

#include "platform/ProjectPathSafety.h"

#include <QString>

#include <functional>

// Stands in for the disk a write meets: `fault` gives each step an error
// number that fails it (or 0), and may take its time, as a slow disk. Empty,
// every step runs. Called on the writing thread: set it before a write starts.
struct DiskStandIn final : ProjectPathSafety::WriteFaults
{
    std::function<int(ProjectPathSafety::WriteStep step, const QString &target)> fault;

    int faultAt(ProjectPathSafety::WriteStep step, const QString &target) const override
    {
        return fault ? fault(step, target) : 0;
    }
};
