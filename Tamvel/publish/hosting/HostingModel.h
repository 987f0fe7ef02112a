#pragma once

#include "account/ErrorDescription.h"
#include "publish/ExportDestination.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <chrono>
#include <exception>

class HttpError;
#include <optional>

// The exact, case-sensitive raw value; anything else is no provider.
std::optional<HostingProvider> hostingProviderFromRawValue(const QString &rawValue);
// All four, in declaration order.
const QList<HostingProvider> &allHostingProviders();

// One entry of a provider's site, project or repository list.
struct HostingSite
{
    QString id;
    QString name;
    std::optional<QString> detail;

    bool operator==(const HostingSite &) const = default;
};

// What the user set for one provider and one project.
struct HostingDeploySettings
{
    QString projectName;
    QString accountID;
    QString repositoryURL;
    QString branch = QStringLiteral("main");
    bool isProduction = true;

    bool operator==(const HostingDeploySettings &) const = default;

    QByteArray toJson() const;
    // All five members, each of its type, or nothing.
    static std::optional<HostingDeploySettings> fromJson(const QByteArray &json);
};

struct HostingDeployResult
{
    std::optional<QUrl> siteURL;
    QString summary;
    // False: the provider took the files but hadn't finished the deploy when
    // Tamvel stopped waiting, so nothing is live at siteURL yet.
    bool finished = true;
};

// The one error of hosting: a kind, and the sentence the panel shows.
class HostingDeployError : public std::exception, public DescribedError
{
public:
    enum class Kind {
        missingToken,
        missingField,
        api,
        unexpectedResponse,
        oauthNotConfigured,
        noProjectOpen,
        emptyProject,
        notSignedInToTamvel,
        cancelled,
        unreachable,  // no answer at all, or none within the limit
        refusedReply, // an answer Tamvel won't read: too large, too deep, or sent on elsewhere
        rateLimited   // too many requests in a short time: the provider asks to wait
    };

    static HostingDeployError missingToken(HostingProvider provider);
    static HostingDeployError missingField(const QString &field);
    static HostingDeployError api(const QString &message);
    // Kind api: the file (a relative path, or what the person knows it as)
    // changed after the deploy hashed it, so it wasn't sent.
    static HostingDeployError changedWhilePublishing(const QString &name);
    static HostingDeployError unexpectedResponse(const QString &operation);
    static HostingDeployError oauthNotConfigured(HostingProvider provider);
    static HostingDeployError noProjectOpen();
    static HostingDeployError emptyProject();
    static HostingDeployError notSignedInToTamvel();
    static HostingDeployError cancelled();
    // place: who wasn't reached, as a sentence names it ("the hosting provider").
    static HostingDeployError unreachable(const QString &place, const HttpError &error);
    // A publish that didn't end within its time ("60 minutes"); `provider` as the sentence names it.
    static HostingDeployError deployTooLong(const QString &provider, const QString &time);
    static HostingDeployError refusedReply(const QString &sentence);
    // `provider` as the sentence names it; `wait` the time it asks for, when it says.
    static HostingDeployError rateLimited(const QString &provider, std::optional<std::chrono::seconds> wait);

    Kind kind() const { return m_kind; }
    QString message() const { return m_message; }
    // The wait a rate limit asks for, when it says.
    std::optional<std::chrono::seconds> retryAfter() const { return m_retryAfter; }
    QString description() const override { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    HostingDeployError(Kind kind, QString message);
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
    std::optional<std::chrono::seconds> m_retryAfter;
};
