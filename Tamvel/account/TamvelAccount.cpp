#include "account/TamvelAccount.h"

#include <QLocale>
#include <QStringList>

namespace {
const QStringList planIdentifiers{QStringLiteral("free"), QStringLiteral("starter"), QStringLiteral("pro"),
                                  QStringLiteral("studio")};
const QStringList planNames{QStringLiteral("Free"), QStringLiteral("Starter"), QStringLiteral("Pro"),
                            QStringLiteral("Studio")};
} // namespace

QString walletBalanceText(const TamvelAccount &account)
{
    const QString amount = QLocale(QLocale::English, QLocale::UnitedStates)
                               .toCurrencyString(double(account.purchasedCreditsRemaining), QStringLiteral("$"), 2);
    return (amount.isEmpty() ? QStringLiteral("$") + QString::number(double(account.purchasedCreditsRemaining), 'f', 2) : amount)
        + QStringLiteral(" USD");
}

int parseAccountPlan(const QString &lowercasedPlan)
{
    const qsizetype index = planIdentifiers.indexOf(lowercasedPlan);
    return index < 0 ? 4 : int(index);
}

QString planDisplayName(int tier)
{
    return planNames.value(tier, planNames.first());
}
