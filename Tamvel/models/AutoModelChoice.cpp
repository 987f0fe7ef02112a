/*
 * Resolves a model selection into the engine that answers a prompt. A fixed selection is taken as
 * it stands, while "auto" classifies the prompt and weighs cloud providers against the local
 * models this machine can hold. Local candidates narrow from discovered to runnable, to served by
 * Ollama, to comfortable; the last two steps fall back to the wider list when they would leave
 * nothing, and the best score wins. The functions keep no state between calls and work from
 * ModelChoiceInputs. The large-model warning reuses the same resolution, but only for a model the
 * person picked.
 */
#include "models/AutoModelChoice.h"

#include "models/LocalModelCatalog.h"
#include "models/MemoryEstimate.h"
#include "models/SystemMemory.h"

#include "platform/AppLog.h"

#include <cmath>

namespace AutoModelChoice {

namespace {

const char *boolText(bool value) { return value ? "true" : "false"; }

// Base score by task kind (rows) and model strength (columns code, design, balanced).
double baseScore(PromptTaskKind kind, ModelStrength strength)
{
    // The enum values index this table directly, so its rows and columns must stay in the
    // declaration order of PromptTaskKind and ModelStrength. Reordering either enum would silently
    // pick the wrong score, and a sixth task kind would read past the end.
    static const double table[5][3] = {
        {24, 24, 30}, // question
        {52, 45, 55}, // websiteGeneration
        {40, 55, 45}, // design
        {55, 18, 42}, // code
        {38, 38, 55}, // balanced
    };
    return table[static_cast<int>(kind)][static_cast<int>(strength)];
}

int modelQuality(const LocalAIModel &model)
{
    // A catalog rank wins over the computed score, which serves models the catalog doesn't list.
    if (const auto row = catalogEntryForModel(model))
        return row->qualityRank;
    return localModelQualityScore(model);
}

// Size read as written, without lower-casing.
std::optional<double> modelSizeAsWritten(const LocalAIModel &model)
{
    // A label that doesn't parse is no dead end: the display name is tried next.
    if (model.parameterSizeLabel) {
        if (const auto size = parseParameterSizeBillions(*model.parameterSizeLabel))
            return size;
    }
    return parseParameterSizeBillions(model.displayName);
}

double availableMemory(const ModelChoiceInputs &inputs)
{
    return inputs.readings ? inputs.readings->availableMemoryGiB() : estimateAvailableMemoryGB();
}

} // namespace

bool isRearrangementPrompt(const QString &prompt)
{
    // Matched as substrings of the lower-cased prompt, so "Swapped" counts too. The article in
    // "before the" and "after the" keeps a bare "before" or "after" from matching.
    static const QStringList words = {
        QStringLiteral("move"), QStringLiteral("reorder"), QStringLiteral("rearrange"),
        QStringLiteral("reposition"), QStringLiteral("swap"), QStringLiteral("above"),
        QStringLiteral("below"), QStringLiteral("before the"), QStringLiteral("after the"),
    };
    const QString lowered = prompt.toLower();
    for (const QString &word : words) {
        if (lowered.contains(word))
            return true;
    }
    return false;
}

std::optional<ResolvedAIModel> selectAutoModel(const ModelChoiceInputs &inputs, const QString &prompt,
                                               bool isFastEdit, bool projectHasNoFiles)
{
    const QString &selected = inputs.selectedModelID;
    if (selected == tamvelAIModelID)
        return ResolvedAIModel::tamvelAI();

    // A fixed selection is settled inside this block, before the prompt is looked at, and never
    // replaced by another model. Local ids are looked up among all discovered models, without a
    // check that they fit in memory.
    if (selected != autoModelID) {
        if (const auto cloud = parseCloudModelIdentifier(selected)) {
            // The id named in the selection comes first, then the stored one, then the provider's
            // default when there are no readings.
            const QString modelID = cloud->modelID ? *cloud->modelID
                                                   : (inputs.readings
                                                          ? inputs.readings->storedCloudModelID(cloud->provider)
                                                          : CloudAPIProviders::defaultModelID(cloud->provider));
            return ResolvedAIModel::cloud(cloud->provider, modelID);
        }
        for (const LocalAIModel &model : inputs.discoveredModels) {
            if (model.id == selected)
                return ResolvedAIModel::local(model);
        }
        return std::nullopt;
    }

    PromptTask task = classifyPromptTask(prompt);
    // With no files there is nothing to edit, so any prompt but a question counts as building a
    // site: one classed as code is scored from the 52/45/55 row instead of 55/18/42. This must
    // come before the cloud and local choices, which both take the task.
    if (projectHasNoFiles && task.kind != PromptTaskKind::question)
        task = {PromptTaskKind::websiteGeneration, true};

    // A question stays on this computer as soon as one local model can run, even with cloud
    // providers configured.
    const bool localQuestion =
        task.kind == PromptTaskKind::question && !ollamaServedRunnableModels(inputs).isEmpty();

    // Cloud goes first when allowed; if it offers no choice, control falls through to the local
    // pick.
    if (inputs.autoUsesCloudAPIs && !inputs.configuredCloudProviders.isEmpty() && !localQuestion) {
        const auto choice = chooseAutoCloudModel(task, isFastEdit, inputs.configuredCloudProviders,
                                                 isRearrangementPrompt(prompt));
        if (choice) {
            qCInfo(logChat, "Auto selected cloud %s (%s), task: %s, heavy: %s, fast-edit: %s",
                   qUtf8Printable(choice->second), qUtf8Printable(CloudAPIProviders::displayName(choice->first)),
                   qUtf8Printable(promptTaskKindName(task.kind)), boolText(task.isHeavy), boolText(isFastEdit));
            return ResolvedAIModel::cloud(choice->first, choice->second);
        }
    }

    if (const auto model = pickLocalModelForTask(inputs, task, isFastEdit)) {
        qCInfo(logChat, "Auto selected %s, task: %s, heavy: %s, fast-edit: %s", qUtf8Printable(model->displayName),
               qUtf8Printable(promptTaskKindName(task.kind)), boolText(task.isHeavy), boolText(isFastEdit));
        return ResolvedAIModel::local(*model);
    }
    return std::nullopt;
}

QList<LocalAIModel> runnableLocalModels(const ModelChoiceInputs &inputs)
{
    const double memory = inputs.physicalMemoryGiB;
    QList<LocalAIModel> runnable;
    for (const LocalAIModel &model : inputs.discoveredModels) {
        // A model with neither a catalog row nor a readable size stays in the list, as nothing
        // speaks against it.
        bool fits = true;
        if (const auto row = catalogEntryForModel(model)) {
            fits = row->minimumSystemRAMGB <= memory + memoryFitSlackGiB;
        } else if (const auto size = modelSizeBillionsLowercased(model)) {
            // The larger limit applies: 16 GiB allows 14.5 (16 - 1.5, over 12), while 4 GiB allows
            // 3 (75 percent, over 2.5). The two meet at 6 GiB.
            fits = workingSetForSizeGB(*size) <= std::max(memory - 1.5, memory * 0.75);
        }
        if (fits)
            runnable << model;
    }
    return runnable;
}

QList<LocalAIModel> ollamaServedRunnableModels(const ModelChoiceInputs &inputs)
{
    const QList<LocalAIModel> runnable = runnableLocalModels(inputs);
    QList<LocalAIModel> served;
    for (const LocalAIModel &model : runnable) {
        if (model.source == LocalAIModelSource::ollama)
            served << model;
    }
    // Empty only when no model is runnable at all; without one from Ollama, the other sources
    // stand in.
    return served.isEmpty() ? runnable : served;
}

std::optional<LocalAIModel> pickLocalModelForTask(const ModelChoiceInputs &inputs, const PromptTask &task,
                                                  bool isFastEdit)
{
    const double memory = inputs.physicalMemoryGiB;
    const QList<LocalAIModel> all = ollamaServedRunnableModels(inputs);
    QList<LocalAIModel> candidates;
    for (const LocalAIModel &model : all) {
        // Stricter than the runnable test: the recommended memory instead of the minimum, and 70
        // percent for uncatalogued models, so 11.2 of 16 GiB where runnable allows 14.5.
        bool comfortable = true;
        if (const auto row = catalogEntryForModel(model)) {
            comfortable = row->recommendedSystemRAMGB <= memory + memoryFitSlackGiB;
        } else if (const auto size = modelSizeBillionsLowercased(model)) {
            comfortable = workingSetForSizeGB(*size) <= memory * 0.7;
        }
        if (comfortable)
            candidates << model;
    }
    if (candidates.isEmpty())
        candidates = all;

    std::optional<LocalAIModel> best;
    double bestScore = 0;
    for (const LocalAIModel &model : candidates) {
        const double score = localModelTaskScore(inputs, model, task, isFastEdit);
        // The test of best matters because a memory penalty can push scores below zero. On a tie
        // the earlier model in discovery order stays.
        if (!best || score > bestScore) {
            best = model;
            bestScore = score;
        }
    }
    return best;
}

double localModelTaskScore(const ModelChoiceInputs &inputs, const LocalAIModel &model, const PromptTask &task,
                           bool isFastEdit)
{
    const auto row = catalogEntryForModel(model);
    const ModelStrength strength = row ? row->strength : classifyModelStrength(model.displayName);
    const bool isQuestion = task.kind == PromptTaskKind::question;
    const bool isCompact = model.tier == LocalAIModelTier::compact;
    const bool isLoaded = inputs.loadedLocalModelID && *inputs.loadedLocalModelID == model.id;

    const double quality = row ? row->qualityRank : localModelQualityScore(model);
    // Quality counts least for questions: a rank of 80 adds 9.6 there, 40 for a heavy task and 24
    // otherwise. That lets the 18 points for a compact model outweigh a large gap in quality.
    const double weight = isQuestion ? 0.12 : (task.isHeavy ? 0.5 : 0.3);
    const double questionBonus = isQuestion && isCompact ? 18 : 0;

    // Heavy work favours size at 1.5 points per billion parameters, capped at 32 billion: 7 gives
    // 10.5, 70 gives 48. Fast edits skip it.
    double sizeBonus = 0;
    if (task.isHeavy && !isFastEdit) {
        if (const auto size = modelSizeAsWritten(model))
            sizeBonus = std::min(1.5 * *size, 48.0);
    }
    double fastEditBonus = 0;
    if (isFastEdit) {
        if (isCompact)
            fastEditBonus += 18;
        if (isLoaded)
            fastEditBonus += 12;
    }
    // Adds to the fast-edit bonus, so a loaded model gains 17 on a light fast edit. For heavy
    // tasks the single point does little more than break ties.
    const double loadedBonus = isLoaded ? (task.isHeavy ? 1 : 5) : 0;

    const double penalty =
        estimateModelMemoryNeedGB(model)
            ? localModelMemoryPenalty(model, inputs.physicalMemoryGiB, availableMemory(inputs))
            : 0.0;
    return baseScore(task.kind, strength) + weight * quality + questionBonus + sizeBonus + fastEditBonus
        + loadedBonus - penalty;
}

std::optional<LocalAIModel> strongestCapableLocalModel(const ModelChoiceInputs &inputs)
{
    std::optional<LocalAIModel> best;
    int bestQuality = 0;
    for (const LocalAIModel &model : ollamaServedRunnableModels(inputs)) {
        // No fallback to a smaller tier: without a capable model the result is none.
        if (model.tier != LocalAIModelTier::capable)
            continue;
        const int quality = modelQuality(model);
        if (!best || quality > bestQuality) {
            best = model;
            bestQuality = quality;
        }
    }
    return best;
}

std::optional<QString> largeModelWarningText(const ModelChoiceInputs &inputs, const QString &prompt)
{
    if (inputs.selectedModelID == autoModelID)
        return std::nullopt;
    // The selection isn't "auto" here, so it resolves before the prompt and both flags are used;
    // their values don't affect the result.
    const auto resolved = selectAutoModel(inputs, prompt, false, false);
    if (!resolved || resolved->kind != ResolvedAIModel::Kind::local)
        return std::nullopt;
    const LocalAIModel &model = resolved->localModel;
    if (inputs.loadedLocalModelID && *inputs.loadedLocalModelID == model.id)
        return std::nullopt;

    const auto workingSet = estimateModelMemoryNeedGB(model);
    if (!workingSet)
        return std::nullopt;
    const double memory = inputs.physicalMemoryGiB;
    const auto row = catalogEntryForModel(model);
    const bool overRecommendation = row && row->recommendedSystemRAMGB > memory + memoryFitSlackGiB;
    const double available = availableMemory(inputs);
    // Exceeding the recommended memory warns however much is free. Otherwise the smaller limit
    // decides: with 16 GiB and a working set of 10, the limits are 5.6 and 4.5, so it warns below
    // 4.5 available.
    if (!overRecommendation && !(available < std::min(memory * 0.35, *workingSet * 0.45)))
        return std::nullopt;

    const auto whole = [](double value) { return QString::number(std::llround(value)); };
    return model.displayName + QStringLiteral(" may use ") + QStringLiteral("roughly ") + whole(*workingSet)
        + QStringLiteral(" GB while active") + QStringLiteral(". This computer has ") + whole(memory)
        + QStringLiteral(" GB total and about ") + whole(available)
        + QStringLiteral(" GB readily available. Auto can choose a safer installed model, or you can continue if "
                         "you accept possible slowdown and memory pressure.");
}

} // namespace AutoModelChoice
