#pragma once

#include "models/CloudAPIProvider.h"
#include "models/LocalAIModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the model picker shows for a selection, kept apart from its widgets.
namespace ModelPickerLogic {

// The button's text (and tooltip) for the current selection.
QString pickerLabelText(const QString &selectedModelID, const std::optional<QString> &lastUsedLocalModelID,
                        const QList<LocalAIModel> &models);

// "<Strength> · Local model, free and private."
QString localModelTagline(const LocalAIModel &model);
// The table row's tagline, else "Cloud model via your API key.".
QString cloudModelTagline(const QString &modelID);

// The selection id the picker writes for one cloud model: "cloud:<raw>:<model id>".
QString cloudSelectionID(CloudAPIProvider provider, const QString &modelID);

bool isCloudModelRowSelected(const QString &selectedModelID, CloudAPIProvider provider, const QString &modelID,
                             const std::function<QString(CloudAPIProvider)> &storedCloudModelID);

} // namespace ModelPickerLogic
