#pragma once

#include "models/CloudAPIProvider.h"
#include "models/LocalAIModel.h"

#include <QString>

// The engine of one request: a local model, a cloud provider's model, or the
// product's own service.
struct ResolvedAIModel
{
    enum class Kind { local, cloud, tamvelAI };

    Kind kind = Kind::tamvelAI;
    LocalAIModel localModel;                        // kind local
    CloudAPIProvider provider = CloudAPIProvider::anthropic; // kind cloud
    QString cloudModelID;                           // kind cloud

    static ResolvedAIModel local(const LocalAIModel &model) { return {Kind::local, model, {}, {}}; }
    static ResolvedAIModel cloud(CloudAPIProvider provider, const QString &modelID)
    {
        return {Kind::cloud, {}, provider, modelID};
    }
    static ResolvedAIModel tamvelAI() { return {}; }

    friend bool operator==(const ResolvedAIModel &, const ResolvedAIModel &) = default;
};
