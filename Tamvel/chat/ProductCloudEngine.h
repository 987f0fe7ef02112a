#pragma once

#include "chat/ChatSendTypes.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <memory>
#include <optional>

class TamvelAccountStore;

// Answers a request with the product's own cloud service for the signed-in
// person: streams the reply, counts its credits into the account and runs
// the follow-up passes. Never throws; main thread.
namespace ProductCloudEngine {

// What the path needs of the account.
class AccountAccess
{
public:
    virtual ~AccountAccess() = default;
    // The session token, or none when no one is signed in.
    virtual QCoro::Task<std::optional<QString>> sessionToken() = 0;
    // Counts one reply's credits into the cached account (the store then
    // reloads the service's own figures).
    virtual void applyReplyCreditUsage(std::optional<qint64> creditsUsed, std::optional<qint64> creditsRemaining) = 0;
    // Signs out after the service refused the session.
    virtual QCoro::Task<void> signOut() = 0;
    // Starts reloading the account; nobody waits for it.
    virtual void refreshInBackground() = 0;
};

// The account operations of a store, safe to keep past it (nothing happens
// once it is gone, nor without one: nobody is signed in).
std::shared_ptr<AccountAccess> accountAccess(TamvelAccountStore *store);

// "large", "medium" or "small": the size class the service picks its model by.
QString requestComplexity(const QString &prompt, bool projectHasNoFiles);

QCoro::Task<ChatSendResult> runTamvelAIRequest(ChatRequest request, std::shared_ptr<AccountAccess> account);

inline const QString signInFirstText =
    QStringLiteral("Sign in to Tamvel AI first: open File > Account… to sign in or create your account, then send "
                   "this prompt again.");
inline const QString sessionExpiredText =
    QStringLiteral("Your Tamvel AI session expired. Open File > Account… and sign in again.");
inline const QString unreachableText =
    QStringLiteral("Tamvel couldn't reach the Tamvel AI service. Check your connection and try again.");

} // namespace ProductCloudEngine
