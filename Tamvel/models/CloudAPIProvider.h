#pragma once

#include "models/PromptClassification.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The cloud providers the user can connect with keys of their own. The order
// of the cases is the order of every list of providers.
enum class CloudAPIProvider {
    anthropic,
    openAI,
    google,
    perplexity,
    deepSeek,
};

namespace CloudAPIProviders {

// Every provider, in declaration order.
const QList<CloudAPIProvider> &allCases();
// "anthropic", "openAI", "google", "perplexity", "deepSeek" (case-sensitive).
QString rawValue(CloudAPIProvider provider);
// Exact equality with a raw value only.
std::optional<CloudAPIProvider> fromRawValue(const QString &raw);
QString displayName(CloudAPIProvider provider);
QString defaultModelID(CloudAPIProvider provider);

} // namespace CloudAPIProviders

// One row of the curated cloud model table.
struct CloudModelSpec
{
    CloudAPIProvider provider = CloudAPIProvider::anthropic;
    QString id;          // the provider's model identifier as sent in requests
    int qualityRank = 0; // higher is better
    int costTier = 1;    // 1 cheapest … 5 dearest
    QString tagline;

    friend bool operator==(const CloudModelSpec &, const CloudModelSpec &) = default;
};

// The sixteen rows, in table order (the order decides ties).
const QList<CloudModelSpec> &cloudModelTable();

// Keychain account of a provider's API key: "cloud-api-key-<raw>".
QString cloudAPIKeyAccount(CloudAPIProvider provider);
// Settings key of the provider's chosen model id: "cloud-api-model-<raw>".
QString cloudModelDefaultsKey(CloudAPIProvider provider);

QStringList suggestedCloudModelIDs(CloudAPIProvider provider);
std::optional<CloudModelSpec> cloudModelSpecForID(const QString &modelID);

// A parsed picker selection "cloud:<raw>[:<model id>]".
struct CloudModelIdentifier
{
    CloudAPIProvider provider = CloudAPIProvider::anthropic;
    std::optional<QString> modelID;

    friend bool operator==(const CloudModelIdentifier &, const CloudModelIdentifier &) = default;
};
std::optional<CloudModelIdentifier> parseCloudModelIdentifier(const QString &selectionID);

// The automatic choice of a cloud model for a prompt; none when no
// configured provider has a fitting row.
std::optional<std::pair<CloudAPIProvider, QString>>
chooseAutoCloudModel(const PromptTask &task, bool isFastEdit, const QList<CloudAPIProvider> &configuredProviders,
                     bool isRearrangement);
