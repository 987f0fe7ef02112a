#pragma once

#include "models/LocalAIModel.h"

#include <optional>

// Memory a local model needs while active, in GiB: its catalogue row's
// working set, else size × 0.7 + 3.5 from the label or display name; none
// when nothing tells the size.
std::optional<double> estimateModelMemoryNeedGB(const LocalAIModel &model);

// Score penalty (0 or more) for a model that would crowd the available memory.
double localModelMemoryPenalty(const LocalAIModel &model, double physicalMemoryGiB, double availableMemoryGiB);
// The same, reading this machine's memory.
double localModelMemoryPenalty(const LocalAIModel &model);

// Size in billions read from the lower-cased label, else the lower-cased display name.
std::optional<double> modelSizeBillionsLowercased(const LocalAIModel &model);
// Working set of a model without a catalogue row, from its size.
inline double workingSetForSizeGB(double sizeBillions) { return sizeBillions * 0.7 + 2.5 + 1.0; }
