#include "models/SystemMemory.h"

#include "platform/SystemInfo.h"

double physicalMemoryGiB()
{
    return SystemInfo::physicalMemoryGiB();
}

double estimateAvailableMemoryGB()
{
    if (const auto available = SystemInfo::availableMemoryGiB())
        return *available;
    return physicalMemoryGiB() * 0.5;
}
