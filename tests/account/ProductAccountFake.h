#pragma once

// The account as the product engine sees it, recording what the engine asks.
#include "chat/ProductCloudEngine.h"

#include <QList>
#include <QString>

#include <optional>
#include <utility>

struct ProductAccountFake
{
    std::optional<QString> token = QStringLiteral("sess_7hRk2QpLw9");
    QList<std::pair<std::optional<qint64>, std::optional<qint64>>> credits;
    int tokenRequests = 0;
    int signOuts = 0;
    int refreshes = 0;

    static QCoro::Task<std::optional<QString>> answer(std::optional<QString> value) { co_return value; }
    static QCoro::Task<void> nothing() { co_return; }

    ProductCloudEngine::AccountAccess access()
    {
        ProductCloudEngine::AccountAccess access;
        access.sessionToken = [this] {
            ++tokenRequests;
            return answer(token);
        };
        access.applyReplyCreditUsage = [this](std::optional<qint64> used, std::optional<qint64> remaining) {
            credits.append({used, remaining});
        };
        access.signOut = [this] {
            ++signOuts;
            token.reset();
            return nothing();
        };
        access.refreshInBackground = [this] { ++refreshes; };
        return access;
    }

    // Installs the engine with this account as the pipeline's product path.
    ChatSendExtensions installedInto(ChatSendExtensions extensions)
    {
        const ProductCloudEngine::AccountAccess wired = access();
        extensions.runTamvelAIRequest = [wired](ChatRequest request) {
            return ProductCloudEngine::runTamvelAIRequest(std::move(request), wired);
        };
        return extensions;
    }
};
