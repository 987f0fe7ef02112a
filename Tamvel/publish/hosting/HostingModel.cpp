/*
 * Holds the hosting providers on offer, the stored form of the deploy settings and the wording of
 * publishing errors. Settings go through toJson and fromJson, which must agree on keys and types.
 * Errors are made by named factories that pair a Kind with a finished sentence; some situations
 * share a Kind, so only the message tells those apart.
 */
#include "publish/hosting/HostingModel.h"

#include "platform/HttpError.h"

#include <QJsonDocument>

#include <algorithm>

// Compares exactly, case included, and searches only allHostingProviders, so a provider left out
// of that list can't be read back from its raw value.
std::optional<HostingProvider> hostingProviderFromRawValue(const QString &rawValue)
{
    for (HostingProvider provider : allHostingProviders())
        if (hostingProviderRawValue(provider) == rawValue)
            return provider;
    return std::nullopt;
}

const QList<HostingProvider> &allHostingProviders()
{
    // Built once on first use and kept until the program ends, so callers may hold on to the
    // returned reference.
    static const QList<HostingProvider> providers{HostingProvider::netlify, HostingProvider::vercel,
                                                  HostingProvider::githubPages, HostingProvider::cloudflarePages};
    return providers;
}

QByteArray HostingDeploySettings::toJson() const
{
    const QJsonObject object{{QStringLiteral("projectName"), projectName},
                             {QStringLiteral("accountID"), accountID},
                             {QStringLiteral("repositoryURL"), repositoryURL},
                             {QStringLiteral("branch"), branch},
                             {QStringLiteral("isProduction"), isProduction}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<HostingDeploySettings> HostingDeploySettings::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(QStringLiteral("projectName"));
    const QJsonValue account = object.value(QStringLiteral("accountID"));
    const QJsonValue repository = object.value(QStringLiteral("repositoryURL"));
    const QJsonValue branch = object.value(QStringLiteral("branch"));
    const QJsonValue production = object.value(QStringLiteral("isProduction"));
    // All five members are required, and null counts as a wrong type. Adding a member to this
    // check makes settings stored without it unreadable as a whole, not just in that member.
    if (!name.isString() || !account.isString() || !repository.isString() || !branch.isString() || !production.isBool())
        return std::nullopt;
    return HostingDeploySettings{name.toString(), account.toString(), repository.toString(), branch.toString(),
                                 production.toBool()};
}

// Members are initialised in the order the class declares them, whatever the order here. m_what
// reads m_message, because message has already been moved from, so m_message has to be declared
// before m_what.
HostingDeployError::HostingDeployError(Kind kind, QString message)
    : m_kind(kind), m_message(std::move(message)), m_what(m_message.toUtf8())
{
}

HostingDeployError HostingDeployError::missingToken(HostingProvider provider)
{
    return {Kind::missingToken, QStringLiteral("Connect your %1 account or paste an access token first.")
                                    .arg(hostingProviderDisplayName(provider))};
}

HostingDeployError HostingDeployError::missingField(const QString &field)
{
    // The field is placed straight after "Enter a ", so it must read well there: "project name"
    // gives "Enter a project name before publishing."
    return {Kind::missingField, QStringLiteral("Enter a ") + field + QStringLiteral(" before publishing.")};
}

HostingDeployError HostingDeployError::api(const QString &message)
{
    return {Kind::api, message};
}

HostingDeployError HostingDeployError::unexpectedResponse(const QString &operation)
{
    return {Kind::unexpectedResponse, QStringLiteral("Unexpected response from the hosting provider: ") + operation};
}

HostingDeployError HostingDeployError::oauthNotConfigured(HostingProvider provider)
{
    return {Kind::oauthNotConfigured,
            QStringLiteral("Browser sign-in for %1 isn't available yet. Paste an access token below instead — it works "
                           "exactly the same.")
                .arg(hostingProviderDisplayName(provider))};
}

HostingDeployError HostingDeployError::noProjectOpen()
{
    return {Kind::noProjectOpen, QStringLiteral("Open a project first, then publish it.")};
}

HostingDeployError HostingDeployError::emptyProject()
{
    return {Kind::emptyProject, QStringLiteral("This project has no files to publish yet.")};
}

HostingDeployError HostingDeployError::notSignedInToTamvel()
{
    return {Kind::notSignedInToTamvel, QStringLiteral("Sign in to your Tamvel account first, then connect this platform.")};
}

HostingDeployError HostingDeployError::cancelled()
{
    return {Kind::cancelled, QStringLiteral("Sign-in was cancelled.")};
}

HostingDeployError HostingDeployError::refusedReply(const QString &sentence)
{
    // The sentence is shown as given, so the caller passes a complete one, as
    // requestHostingBackend does with describedFor.
    return {Kind::refusedReply, sentence};
}

HostingDeployError HostingDeployError::rateLimited(const QString &provider, std::optional<std::chrono::seconds> wait)
{
    QString after = QStringLiteral("Wait a few minutes, then try again.");
    if (wait) {
        // Zero or a negative wait is worded as 1 second.
        const qint64 seconds = std::max<qint64>(1, wait->count());
        // Minutes and hours round up, so the sentence never names a shorter wait than was asked
        // for. 89 stays "89 seconds", 90 gives (90 + 59) / 60 = 2 minutes, 5399 gives 90 minutes,
        // and 5400 gives (5400 + 3599) / 3600 = 2 hours. Both units therefore start at 2 and need
        // no singular form.
        const QString time = seconds == 1     ? QStringLiteral("1 second")
                             : seconds < 90   ? QStringLiteral("%1 seconds").arg(seconds)
                             : seconds < 5400 ? QStringLiteral("%1 minutes").arg((seconds + 59) / 60)
                                              : QStringLiteral("%1 hours").arg((seconds + 3599) / 3600);
        after = QStringLiteral("It asks Tamvel to wait %1; try again after that.").arg(time);
    }
    HostingDeployError error{Kind::rateLimited,
                             QStringLiteral("%1 is turning requests away for now, because too many came in a short time (HTTP 429). ")
                                     .arg(provider)
                                 + after};
    // Keeps the wait as it came, not the raised value used in the text: a wait of 0 reads "1
    // second" but is stored as 0. It stays empty when no wait is known.
    error.m_retryAfter = wait;
    return error;
}

HostingDeployError HostingDeployError::deployTooLong(const QString &provider, const QString &time)
{
    // Shares its Kind with the factory for connection failures, so code that looks only at the
    // kind treats a publish stopped for time as an unreachable host. The time fills %1 and the
    // provider %2, the reverse of the parameter order.
    return {Kind::unreachable, QStringLiteral("The publish didn't end within %1, so Tamvel stopped it. What was uploaded may "
                                              "already be on %2: check there, then publish again.")
                                   .arg(time, provider)};
}

HostingDeployError HostingDeployError::changedWhilePublishing(const QString &name)
{
    // Goes through api, so it carries Kind::api like an error reported by a service.
    return api(QStringLiteral("%1 changed while Tamvel was publishing it, so it wasn't sent. Publish again to send it as it "
                              "is now.")
                   .arg(name));
}

HostingDeployError HostingDeployError::unreachable(const QString &place, const HttpError &error)
{
    QString sentence = error.isTimedOut() ? QStringLiteral("%1 didn't answer in time.").arg(place)
                                          : QStringLiteral("Tamvel couldn't reach %1.").arg(place);
    // The place may begin in lower case, as in "the server", which opens the timed-out sentence.
    // Index 0 exists even for an empty place, since fixed text follows it.
    sentence[0] = sentence[0].toUpper();
    return {Kind::unreachable, sentence + QStringLiteral(" Check your internet connection, then try again.")};
}
