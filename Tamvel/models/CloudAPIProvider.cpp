#include "models/CloudAPIProvider.h"

#include <QStringList>

namespace CloudAPIProviders {

const QList<CloudAPIProvider> &allCases()
{
    static const QList<CloudAPIProvider> cases = {CloudAPIProvider::anthropic, CloudAPIProvider::openAI,
                                                  CloudAPIProvider::google, CloudAPIProvider::perplexity,
                                                  CloudAPIProvider::deepSeek};
    return cases;
}

QString rawValue(CloudAPIProvider provider)
{
    switch (provider) {
    case CloudAPIProvider::anthropic: return QStringLiteral("anthropic");
    case CloudAPIProvider::openAI: return QStringLiteral("openAI");
    case CloudAPIProvider::google: return QStringLiteral("google");
    case CloudAPIProvider::perplexity: return QStringLiteral("perplexity");
    case CloudAPIProvider::deepSeek: return QStringLiteral("deepSeek");
    }
    return {};
}

std::optional<CloudAPIProvider> fromRawValue(const QString &raw)
{
    for (const CloudAPIProvider provider : allCases()) {
        if (rawValue(provider) == raw)
            return provider;
    }
    return std::nullopt;
}

QString displayName(CloudAPIProvider provider)
{
    switch (provider) {
    case CloudAPIProvider::anthropic: return QStringLiteral("Anthropic");
    case CloudAPIProvider::openAI: return QStringLiteral("OpenAI");
    case CloudAPIProvider::google: return QStringLiteral("Google");
    case CloudAPIProvider::perplexity: return QStringLiteral("Perplexity");
    case CloudAPIProvider::deepSeek: return QStringLiteral("DeepSeek");
    }
    return {};
}

QString defaultModelID(CloudAPIProvider provider)
{
    switch (provider) {
    case CloudAPIProvider::anthropic: return QStringLiteral("claude-sonnet-5");
    case CloudAPIProvider::openAI: return QStringLiteral("gpt-5.5");
    case CloudAPIProvider::google: return QStringLiteral("gemini-3.5-flash");
    case CloudAPIProvider::perplexity: return QStringLiteral("sonar-pro");
    case CloudAPIProvider::deepSeek: return QStringLiteral("deepseek-v4-pro");
    }
    return {};
}

} // namespace CloudAPIProviders

const QList<CloudModelSpec> &cloudModelTable()
{
    using P = CloudAPIProvider;
    static const QList<CloudModelSpec> table = {
        {P::anthropic, QStringLiteral("claude-sonnet-5"), 95, 3, QStringLiteral("Flagship builder with the best quality per dollar")},
        {P::anthropic, QStringLiteral("claude-sonnet-4-6"), 90, 3, QStringLiteral("Dependable previous flagship")},
        {P::anthropic, QStringLiteral("claude-haiku-4-5-20251001"), 78, 1, QStringLiteral("Fast and cheap for small edits")},
        {P::anthropic, QStringLiteral("claude-opus-4-8"), 97, 5, QStringLiteral("Maximum depth for the hardest work")},
        {P::anthropic, QStringLiteral("claude-fable-5"), 99, 5, QStringLiteral("Anthropic's most intelligent model")},
        {P::openAI, QStringLiteral("gpt-5.6-sol"), 96, 4, QStringLiteral("Deep reasoning variant")},
        {P::openAI, QStringLiteral("gpt-5.6-luna"), 88, 2, QStringLiteral("Quick and affordable")},
        {P::openAI, QStringLiteral("gpt-5.5"), 90, 3, QStringLiteral("Reliable previous generation")},
        {P::openAI, QStringLiteral("gpt-5.4-mini"), 80, 1, QStringLiteral("Cheapest capable editor")},
        {P::google, QStringLiteral("gemini-3.1-pro-preview"), 92, 3, QStringLiteral("Google's strong generalist")},
        {P::google, QStringLiteral("gemini-3.5-flash"), 84, 1, QStringLiteral("Very fast and very cheap")},
        {P::perplexity, QStringLiteral("sonar-pro"), 60, 2, QStringLiteral("Web-search focused, weak for code")},
        {P::perplexity, QStringLiteral("sonar"), 50, 1, QStringLiteral("Lightweight web-search model")},
        {P::perplexity, QStringLiteral("sonar-reasoning-pro"), 62, 3, QStringLiteral("Search with reasoning, weak for code")},
        {P::deepSeek, QStringLiteral("deepseek-v4-pro"), 86, 1, QStringLiteral("Very cheap, strong coding quality")},
        {P::deepSeek, QStringLiteral("deepseek-v4-flash"), 75, 1, QStringLiteral("Fastest and cheapest DeepSeek tier")},
    };
    return table;
}

QString cloudAPIKeyAccount(CloudAPIProvider provider)
{
    return QStringLiteral("cloud-api-key-") + CloudAPIProviders::rawValue(provider);
}

QString cloudModelDefaultsKey(CloudAPIProvider provider)
{
    return QStringLiteral("cloud-api-model-") + CloudAPIProviders::rawValue(provider);
}

QStringList suggestedCloudModelIDs(CloudAPIProvider provider)
{
    QStringList ids;
    for (const CloudModelSpec &row : cloudModelTable()) {
        if (row.provider == provider)
            ids << row.id;
    }
    return ids;
}

std::optional<CloudModelSpec> cloudModelSpecForID(const QString &modelID)
{
    for (const CloudModelSpec &row : cloudModelTable()) {
        if (row.id == modelID)
            return row;
    }
    return std::nullopt;
}

std::optional<CloudModelIdentifier> parseCloudModelIdentifier(const QString &selectionID)
{
    static const QString prefix = QStringLiteral("cloud:");
    if (!selectionID.startsWith(prefix))
        return std::nullopt;
    const QString rest = selectionID.mid(prefix.size());

    // One split at most; empty pieces are dropped without using up the split.
    QStringList pieces;
    qsizetype start = 0;
    while (start < rest.size() && pieces.isEmpty()) {
        const qsizetype colon = rest.indexOf(u':', start);
        if (colon < 0)
            break;
        if (colon > start)
            pieces << rest.mid(start, colon - start);
        start = colon + 1;
    }
    if (start < rest.size())
        pieces << rest.mid(start);

    if (pieces.isEmpty())
        return std::nullopt;
    const auto provider = CloudAPIProviders::fromRawValue(pieces.first());
    if (!provider)
        return std::nullopt;
    if (pieces.size() == 1)
        return CloudModelIdentifier{*provider, std::nullopt};
    return CloudModelIdentifier{*provider, pieces.at(1)};
}

namespace {

// Cheapest row first; among equal tiers the better one; else the earlier row.
bool cheaperThan(const CloudModelSpec &a, const CloudModelSpec &b)
{
    if (a.costTier != b.costTier)
        return a.costTier < b.costTier;
    return a.qualityRank > b.qualityRank;
}

// Best row first; among equal ranks the cheaper one; else the earlier row.
bool betterThan(const CloudModelSpec &a, const CloudModelSpec &b)
{
    if (a.qualityRank != b.qualityRank)
        return a.qualityRank > b.qualityRank;
    return a.costTier < b.costTier;
}

} // namespace

std::optional<std::pair<CloudAPIProvider, QString>>
chooseAutoCloudModel(const PromptTask &task, bool isFastEdit, const QList<CloudAPIProvider> &configuredProviders,
                     bool isRearrangement)
{
    // Rows at or below this rank are never chosen automatically.
    constexpr int qualityThreshold = 64;

    QList<CloudModelSpec> candidates;
    for (const CloudModelSpec &row : cloudModelTable()) {
        if (configuredProviders.contains(row.provider) && row.qualityRank > qualityThreshold)
            candidates << row;
    }

    std::optional<CloudModelSpec> chosen;
    const auto consider = [&](const CloudModelSpec &row, bool (*preferred)(const CloudModelSpec &, const CloudModelSpec &)) {
        if (!chosen || preferred(row, *chosen))
            chosen = row;
    };

    if (task.isHeavy && !isFastEdit) {
        for (const CloudModelSpec &row : candidates) {
            if (row.costTier < 5)
                consider(row, betterThan);
        }
    } else {
        const int floor = task.kind == PromptTaskKind::question ? 70 : (isRearrangement ? 85 : 76);
        for (const CloudModelSpec &row : candidates) {
            if (row.qualityRank >= floor)
                consider(row, cheaperThan);
        }
    }

    if (!chosen)
        return std::nullopt;
    return std::make_pair(chosen->provider, chosen->id);
}
