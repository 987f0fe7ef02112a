#pragma once

#include "models/CloudAPIProvider.h"
#include "models/LocalAIModel.h"
#include "models/PromptClassification.h"
#include "models/ResolvedAIModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The controller state and machine readings that the automatic model choice
// works from. The controller fills one per call; tests build their own.
struct ModelChoiceInputs
{
    QList<LocalAIModel> discoveredModels;
    QString selectedModelID = QStringLiteral("auto");
    std::optional<QString> loadedLocalModelID;
    QList<CloudAPIProvider> configuredCloudProviders;
    bool autoUsesCloudAPIs = true;
    // The provider's chosen or default model id.
    std::function<QString(CloudAPIProvider)> storedCloudModelID;
    double physicalMemoryGiB = 0;
    // Read at each use, as the estimate may change between calls.
    std::function<double()> availableMemoryGiB;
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
