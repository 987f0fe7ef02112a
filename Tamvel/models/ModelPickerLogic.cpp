#include "models/ModelPickerLogic.h"

#include "models/AutoModelChoice.h"
#include "models/LocalModelCatalog.h"
#include "models/PromptClassification.h"

namespace ModelPickerLogic {

QString pickerLabelText(const QString &selectedModelID, const std::optional<QString> &lastUsedLocalModelID,
                        const QList<LocalAIModel> &models)
{
    const auto modelWithID = [&](const QString &id) -> const LocalAIModel * {
        for (const LocalAIModel &model : models) {
            if (model.id == id)
                return &model;
        }
        return nullptr;
    };

    if (selectedModelID == AutoModelChoice::tamvelAIModelID)
        return QStringLiteral("Tamvel AI");
    if (selectedModelID == AutoModelChoice::autoModelID) {
        if (lastUsedLocalModelID) {
            if (const LocalAIModel *model = modelWithID(*lastUsedLocalModelID))
                return QStringLiteral("Auto (") + model->displayName + u')';
        }
        return QStringLiteral("Auto");
    }
    if (const auto cloud = parseCloudModelIdentifier(selectedModelID))
        return cloud->modelID ? *cloud->modelID : CloudAPIProviders::displayName(cloud->provider);
    if (const LocalAIModel *model = modelWithID(selectedModelID))
        return model->displayName;
    return QStringLiteral("Auto");
}

QString localModelTagline(const LocalAIModel &model)
{
    const auto row = catalogEntryForModel(model);
    const ModelStrength strength = row ? row->strength : classifyModelStrength(model.displayName);
    return modelStrengthRawValue(strength) + QStringLiteral(" · Local model, free and private.");
}

QString cloudModelTagline(const QString &modelID)
{
    if (const auto cloudRow = cloudModelSpecForID(modelID))
        return cloudRow->tagline;
    return QStringLiteral("Cloud model via your API key.");
}

QString cloudSelectionID(CloudAPIProvider provider, const QString &modelID)
{
    return QStringLiteral("cloud:") + CloudAPIProviders::rawValue(provider) + u':' + modelID;
}

bool isCloudModelRowSelected(const QString &selectedModelID, CloudAPIProvider provider, const QString &modelID,
                             const std::function<QString(CloudAPIProvider)> &storedCloudModelID)
{
    const auto cloud = parseCloudModelIdentifier(selectedModelID);
    if (!cloud || cloud->provider != provider)
        return false;
    if (cloud->modelID)
        return *cloud->modelID == modelID;
    return storedCloudModelID(provider) == modelID;
}

} // namespace ModelPickerLogic
