#pragma once

// A computer whose memory stays as given, whatever else runs on this one.
#include "models/ModelDiscoveryController.h"

// Fixed memory; reveals nothing.
struct FixedMachine : ModelDiscoveryMachine
{
    FixedMachine(double physical, double available)
        : physical(physical)
        , available(available)
    {
    }
    double physicalMemoryGiB() const override { return physical; }
    double availableMemoryGiB() const override { return available; }
    void revealFolder(const QString &) override {}

    double physical, available;
};
