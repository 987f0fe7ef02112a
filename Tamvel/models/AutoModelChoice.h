#pragma once

#include "models/CloudAPIProvider.h"
#include "models/LocalAIModel.h"
#include "models/PromptClassification.h"
#include "models/ResolvedAIModel.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// What the automatic model choice reads at each use, as it may change
// between calls: the stored cloud model ids and the memory estimate.
class ModelChoiceReadings
{
public:
    virtual ~ModelChoiceReadings() = default;
    // The provider's chosen or default model id.
    virtual QString storedCloudModelID(CloudAPIProvider provider) const = 0;
    virtual double availableMemoryGiB() const = 0;
};

// The controller state and machine readings that the automatic model choice
// works from. The controller fills one per call; tests build their own.
struct ModelChoiceInputs
{
    QList<LocalAIModel> discoveredModels;
    QString selectedModelID = QStringLiteral("auto");
    std::optional<QString> loadedLocalModelID;
    QList<CloudAPIProvider> configuredCloudProviders;
    bool autoUsesCloudAPIs = true;
    double physicalMemoryGiB = 0;
    // None: the providers' default model ids and this machine's estimate.
    std::shared_ptr<const ModelChoiceReadings> readings;
};

// Resolving "auto", "tamvel-ai", cloud and local selections into an engine,
// memory fit of local models, and the large-model warning.
namespace AutoModelChoice {

inline const QString autoModelID = QStringLiteral("auto");
inline const QString tamvelAIModelID = QStringLiteral("tamvel-ai");

std::optional<ResolvedAIModel> selectAutoModel(const ModelChoiceInputs &inputs, const QString &prompt,
                                               bool isFastEdit, bool projectHasNoFiles);
// The prompt asks to move or reorder content.
bool isRearrangementPrompt(const QString &prompt);

QList<LocalAIModel> runnableLocalModels(const ModelChoiceInputs &inputs);
QList<LocalAIModel> ollamaServedRunnableModels(const ModelChoiceInputs &inputs);
std::optional<LocalAIModel> pickLocalModelForTask(const ModelChoiceInputs &inputs, const PromptTask &task,
                                                  bool isFastEdit);
double localModelTaskScore(const ModelChoiceInputs &inputs, const LocalAIModel &model, const PromptTask &task,
                           bool isFastEdit);
std::optional<LocalAIModel> strongestCapableLocalModel(const ModelChoiceInputs &inputs);
std::optional<QString> largeModelWarningText(const ModelChoiceInputs &inputs, const QString &prompt);

} // namespace AutoModelChoice
