#include "models/MemoryEstimate.h"

#include "models/LocalModelCatalog.h"
#include "models/PromptClassification.h"
#include "models/SystemMemory.h"

#include <algorithm>

std::optional<double> modelSizeBillionsLowercased(const LocalAIModel &model)
{
    if (model.parameterSizeLabel) {
        if (const auto size = parseParameterSizeBillions(model.parameterSizeLabel->toLower()))
            return size;
    }
    return parseParameterSizeBillions(model.displayName.toLower());
}

std::optional<double> estimateModelMemoryNeedGB(const LocalAIModel &model)
{
    if (const auto row = catalogEntryForModel(model))
        return row->estimatedWorkingSetGB;
    if (const auto size = modelSizeBillionsLowercased(model))
        return workingSetForSizeGB(*size);
    return std::nullopt;
}

double localModelMemoryPenalty(const LocalAIModel &model, double physicalMemoryGiB, double availableMemoryGiB)
{
    const auto need = estimateModelMemoryNeedGB(model);
    if (!need)
        return 0.0;
    const double resident = std::min(physicalMemoryGiB * 0.55, *need * 0.65);
    const double shortfall = resident - availableMemoryGiB;
    return shortfall > 0 ? shortfall * 1.5 : 0.0;
}

double localModelMemoryPenalty(const LocalAIModel &model)
{
    if (!estimateModelMemoryNeedGB(model))
        return 0.0;
    return localModelMemoryPenalty(model, physicalMemoryGiB(), estimateAvailableMemoryGB());
}
