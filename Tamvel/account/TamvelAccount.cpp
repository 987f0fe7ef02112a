/*
 * Converts the account record between the service's JSON and a struct, and derives the texts and
 * figures shown from it. Parsing is all or nothing: decode turns bytes into a JSON object,
 * fromJson reads that through one Reader whose flag collects failures, and a single bad member
 * means no record. toJson writes the same keys, so fromJson can read its output back. The other
 * functions share no changing state and work from their arguments, the default locale and the
 * local time zone.
 */
#include "account/TamvelAccount.h"

#include "account/CreditMath.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

namespace {
// The order here, in planNames and in AccountPlanTier must stay the same, because a tier is
// converted to and from its index: "pro" is at 2, which is AccountPlanTier::pro and "Pro".
const QStringList planIdentifiers{QStringLiteral("free"), QStringLiteral("starter"), QStringLiteral("pro"),
                                  QStringLiteral("studio")};
const QStringList planNames{QStringLiteral("Free"), QStringLiteral("Starter"), QStringLiteral("Pro"),
                            QStringLiteral("Studio")};

// Reads one member; a present member of the wrong type fails the record.
struct Reader
{
    const QJsonObject &object;
    // Goes to false at the first failure and is never set back, so the caller can read every
    // member and check once at the end. Until then a failed read just gives an empty or zero
    // value.
    bool ok = true;

    QString text(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isString())
            ok = false;
        return value.toString();
    }
    // An absent member and an explicit null both count as none; neither fails the record.
    std::optional<QString> optionalText(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        if (!value.isString())
            ok = false;
        return value.toString();
    }
    std::optional<qint64> optionalInteger(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return std::nullopt;
        // Integral and inside 64 bits: both defaults give the same answer.
        const qint64 a = value.toInteger(0), b = value.toInteger(1);
        // 7 gives 7 for both defaults and passes. 2.5 has no integer form, so it gives 0 and 1,
        // which differ, and the record fails.
        if (!value.isDouble() || a != b) {
            ok = false;
            return std::nullopt;
        }
        return a;
    }
    qint64 integer(const char *key)
    {
        // None covers both an absent member and a bad one; a required integer fails on either.
        const std::optional<qint64> value = optionalInteger(key);
        if (!value)
            ok = false;
        return value.value_or(0);
    }
    bool boolean(const char *key)
    {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isBool())
            ok = false;
        return value.toBool();
    }
};

std::optional<QDateTime> internetDateTime(const QString &text)
{
    // Full date, time and a zone (Z or ±hh:mm); fractional seconds optional.
    static const QRegularExpression shape(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}[Tt]\\d{2}:\\d{2}:\\d{2}(\\.\\d+)?([Zz]|[+-]\\d{2}:\\d{2})$"));
    if (!shape.match(text).hasMatch())
        return std::nullopt;
    // The pattern checks only the shape; month 13 gets past it and is turned away by isValid().
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}
// The medium date style: abbreviated month, day and year in the locale's order.
QString mediumDateText(const QDate &date)
{
    const QLocale locale;
    // The short format decides the order: one like "dd/MM/yyyy" gives "5 Mar 2025", while "M/d/yy"
    // gives "Mar 5, 2025". A format that starts with the year also takes the month-first form.
    const bool dayFirst = locale.dateFormat(QLocale::ShortFormat).startsWith(u'd');
    return locale.toString(date, dayFirst ? QStringLiteral("d MMM yyyy") : QStringLiteral("MMM d, yyyy"));
}
} // namespace

std::optional<TamvelAccount> TamvelAccount::fromJson(const QJsonObject &object)
{
    // The reader keeps a reference, so the object has to outlive it.
    Reader r{object};
    TamvelAccount a;
    a.email = r.optionalText("email");
    a.name = r.text("name");
    a.plan = r.text("plan");
    a.creditsUsed = r.integer("credits_used");
    a.creditsIncluded = r.integer("credits_included");
    a.includedCreditsRemaining = r.integer("included_credits_remaining");
    a.purchasedCreditsRemaining = r.integer("purchased_credits_remaining");
    a.creditsRemaining = r.integer("credits_remaining");
    a.subscriptionStatus = r.text("subscription_status");
    a.billingInterval = r.optionalText("billing_interval");
    a.subscriptionRenewsAt = r.optionalText("subscription_renews_at");
    a.hasStripeCustomer = r.boolean("has_stripe_customer");
    a.creditBonusPercent = r.integer("credit_bonus_percent");
    a.testMode = r.boolean("test_mode");
    if (!r.ok)
        return std::nullopt;
    return a;
}

std::optional<TamvelAccount> TamvelAccount::decode(QByteArrayView json, QString *error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    std::optional<TamvelAccount> account;
    if (parseError.error == QJsonParseError::NoError && document.isObject())
        account = fromJson(document.object());
    // A syntax error is reported first. After that, a document that is an object can only have
    // failed in fromJson, and anything else was not an object.
    if (!account && error)
        *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                 : document.isObject() ? QStringLiteral("The account record is missing a member or has one of the wrong type.")
                                       : QStringLiteral("The account record is not a JSON object.");
    return account;
}

QJsonObject TamvelAccount::toJson() const
{
    QJsonObject o{
        {QStringLiteral("name"), name},
        {QStringLiteral("plan"), plan},
        {QStringLiteral("credits_used"), creditsUsed},
        {QStringLiteral("credits_included"), creditsIncluded},
        {QStringLiteral("included_credits_remaining"), includedCreditsRemaining},
        {QStringLiteral("purchased_credits_remaining"), purchasedCreditsRemaining},
        {QStringLiteral("credits_remaining"), creditsRemaining},
        {QStringLiteral("subscription_status"), subscriptionStatus},
        {QStringLiteral("has_stripe_customer"), hasStripeCustomer},
        {QStringLiteral("credit_bonus_percent"), creditBonusPercent},
        {QStringLiteral("test_mode"), testMode},
    };
    // An absent key reads back as none, so leaving these out keeps the record equal after a round
    // trip.
    if (email)
        o.insert(QStringLiteral("email"), *email);
    if (billingInterval)
        o.insert(QStringLiteral("billing_interval"), *billingInterval);
    if (subscriptionRenewsAt)
        o.insert(QStringLiteral("subscription_renews_at"), *subscriptionRenewsAt);
    return o;
}

QString walletBalanceText(const TamvelAccount &account)
{
    const QLocale locale;
    const double dollars = double(account.purchasedCreditsRemaining);
    // The C locale has no currency format of its own.
    QString amount = locale.language() == QLocale::C ? QString() : locale.toCurrencyString(dollars, QStringLiteral("$"), 2);
    // Also covers a locale that returns no text. A wallet of 12 becomes "$12.00" here and "$12.00
    // USD" on return.
    if (amount.isEmpty())
        amount = QStringLiteral("$") + QString::number(dollars, 'f', 2);
    return amount + QStringLiteral(" USD");
}

std::optional<QString> subscriptionRenewalText(const TamvelAccount &account)
{
    static const QStringList renewing{QStringLiteral("active"), QStringLiteral("trialing"), QStringLiteral("past_due")};
    if (!renewing.contains(account.subscriptionStatus) || !account.subscriptionRenewsAt)
        return std::nullopt;
    const std::optional<QDateTime> when = internetDateTime(*account.subscriptionRenewsAt);
    if (!when)
        return std::nullopt;
    // The day is the user's own: 2025-03-01T02:00:00Z is still 28 February in a zone five hours
    // behind UTC.
    return QStringLiteral("Renews ") + mediumDateText(when->toLocalTime().date());
}

qint64 creditsAvailable(const TamvelAccount &account)
{
    using namespace CreditMath;
    // A negative figure counts as nothing left, so it cannot eat into the wallet's credits.
    const qint64 included = std::max<qint64>(account.includedCreditsRemaining, 0);
    // Dollars × 100 × 396 × (bonus + 100) ÷ 100. A product past the top stays
    // at the top rather than being divided down.
    const qint64 product = multiply(multiply(account.purchasedCreditsRemaining, 100 * 396),
                                    add(account.creditBonusPercent, 100));
    // With 12 dollars and a 10 percent bonus, 12 × 39600 × 110 is 52,272,000, and dividing by 100
    // gives 522,720 credits. The division comes last so that the bonus percentage is not rounded
    // away early. A negative product counts as 0.
    const qint64 wallet = product == std::numeric_limits<qint64>::max() ? product : std::max<qint64>(product / 100, 0);
    return add(included, wallet);
}

std::optional<AccountPlanTier> parseAccountPlan(const QString &lowercasedPlan)
{
    // The match is case-sensitive, so "Pro" finds nothing; callers lower-case the text first.
    const qsizetype index = planIdentifiers.indexOf(lowercasedPlan);
    if (index < 0)
        return std::nullopt;
    return AccountPlanTier(index);
}

QString planDisplayName(std::optional<AccountPlanTier> tier)
{
    return planNames.value(tier ? int(*tier) : 0);
}
