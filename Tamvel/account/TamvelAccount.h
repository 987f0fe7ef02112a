#pragma once

#include <QByteArrayView>
#include <QJsonObject>
#include <QString>

#include <optional>

// The signed-in user's account as the product service reports it. The JSON
// form uses the service's snake_case keys; every field without optional is
// required, and integers must be integral numbers.
struct TamvelAccount
{
    std::optional<QString> email;
    QString name;
    QString plan;
    qint64 creditsUsed = 0;
    qint64 creditsIncluded = 0;
    qint64 includedCreditsRemaining = 0;
    qint64 purchasedCreditsRemaining = 0; // whole US dollars in the wallet
    qint64 creditsRemaining = 0;
    QString subscriptionStatus;
    std::optional<QString> billingInterval;
    std::optional<QString> subscriptionRenewsAt; // ISO 8601 date-time
    bool hasStripeCustomer = false;
    qint64 creditBonusPercent = 0;
    bool testMode = false;

    bool operator==(const TamvelAccount &) const = default;

    static std::optional<TamvelAccount> fromJson(const QJsonObject &object);
    // A JSON object's text; *error says why it failed.
    static std::optional<TamvelAccount> decode(QByteArrayView json, QString *error = nullptr);
    // Empty optional fields are left out.
    QJsonObject toJson() const;
};

// "$12.00 USD": the wallet in the user's locale's currency format.
QString walletBalanceText(const TamvelAccount &account);
// "Renews " and the medium date, for an active, trialing or past-due
// subscription with a readable renewal date-time.
std::optional<QString> subscriptionRenewalText(const TamvelAccount &account);

// The credits the window shows as available: the included credits left plus
// the wallet counted in credits with its bonus. Saturates instead of
// overflowing on figures near the 64-bit limits.
qint64 creditsAvailable(const TamvelAccount &account);

enum class AccountPlanTier { free, starter, pro, studio };

// The tier whose identifier is exactly the (lower-cased) plan text.
std::optional<AccountPlanTier> parseAccountPlan(const QString &lowercasedPlan);
// The tier's one-word name; none shows the first tier's.
QString planDisplayName(std::optional<AccountPlanTier> tier);
