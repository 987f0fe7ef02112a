#pragma once

// The account as the product engine sees it, recording what the engine asks.
#include "chat/ProductCloudEngine.h"
#include "support/ChatHostStubs.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class ProductAccountFake : public ProductCloudEngine::AccountAccess
{
public:
    std::optional<QString> token = QStringLiteral("sess_7hRk2QpLw9");
    QList<std::pair<std::optional<qint64>, std::optional<qint64>>> credits;
    int tokenRequests = 0;
    int signOuts = 0;
    int refreshes = 0;

    static QCoro::Task<std::optional<QString>> answer(std::optional<QString> value) { co_return value; }
    static QCoro::Task<void> nothing() { co_return; }

    QCoro::Task<std::optional<QString>> sessionToken() override
    {
        ++tokenRequests;
        return answer(token);
    }
    void applyReplyCreditUsage(std::optional<qint64> used, std::optional<qint64> remaining) override
    {
        credits.append({used, remaining});
    }
    QCoro::Task<void> signOut() override
    {
        ++signOuts;
        token.reset();
        return nothing();
    }
    void refreshInBackground() override { ++refreshes; }

    // This fake, not owned: it outlives the requests of its test.
    std::shared_ptr<ProductCloudEngine::AccountAccess> access()
    {
        return std::shared_ptr<ProductCloudEngine::AccountAccess>(std::shared_ptr<void>(), this);
    }

    // Makes the engine with this account the host's product path.
    void installInto(ChatSendHostStub &host)
    {
        host.tamvelAI = [this](ChatRequest request) {
            return ProductCloudEngine::runTamvelAIRequest(std::move(request), access());
        };
    }
};
