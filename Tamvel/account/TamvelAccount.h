#pragma once

#include <QString>

#include <optional>

// The account record of the product's cloud service.
struct TamvelAccount
{
    std::optional<QString> email;
    QString name;
    QString plan;
    int creditsUsed = 0;
    int creditsIncluded = 0;
    int purchasedCreditsRemaining = 0;
    bool testMode = false;

    bool operator==(const TamvelAccount &) const = default;
};

// "$12.00 USD": the purchased credits as whole US dollars.
QString walletBalanceText(const TamvelAccount &account);

// The index (0–3) of the plan tier named by the lower-cased plan text, or 4.
int parseAccountPlan(const QString &lowercasedPlan);
// The display names of the four plan tiers.
QString planDisplayName(int tier);
