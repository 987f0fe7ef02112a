#pragma once

// Memory is reasoned about in GiB (bytes / 2^30), read afresh at each use.

// Slack allowed when a memory requirement is compared with this machine's memory.
inline constexpr double memoryFitSlackGiB = 0.25;

// The machine's physical memory.
double physicalMemoryGiB();
// Readily available memory now; half the physical memory when it cannot be read.
double estimateAvailableMemoryGB();
