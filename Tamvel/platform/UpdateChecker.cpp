#include "platform/UpdateChecker.h"

#include "platform/AppLog.h"
#include "platform/DesktopServices.h"
#include "platform/HttpClient.h"
#include "platform/Settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

namespace {

const QString unreadableFeed = QStringLiteral("The update information could not be read. Try again later.");
constexpr qsizetype maximumFeedBytes = 64 * 1024;

bool isLoopback(const QUrl &url)
{
    const QString host = url.host().toLower();
    return host == QStringLiteral("127.0.0.1") || host == QStringLiteral("localhost") || host == QStringLiteral("::1");
}

} // namespace

UpdateChecker::UpdateChecker(QString currentVersion, QObject *parent)
    : QObject(parent), m_currentVersion(std::move(currentVersion))
{
}

std::optional<QUrl> UpdateChecker::feedUrl()
{
    const QUrl url(Settings::value(feedUrlKey).toString().trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() == QStringLiteral("https") || (url.scheme() == QStringLiteral("http") && isLoopback(url)))
        return url;
    return std::nullopt;
}

bool UpdateChecker::canCheckForUpdates() const
{
    return !m_checking && feedUrl().has_value();
}

void UpdateChecker::checkInBackground()
{
    if (canCheckForUpdates())
        runCheck(false);
}

void UpdateChecker::checkForUpdates()
{
    if (canCheckForUpdates())
        runCheck(true);
}

bool UpdateChecker::openDownloadPage(const UpdateFeedEntry &entry)
{
    if (entry.downloadPage.scheme() != QStringLiteral("https"))
        return false;
    return DesktopServices::openUrl(entry.downloadPage);
}

int UpdateChecker::compareVersions(const QString &left, const QString &right)
{
    const QStringList a = left.split(u'.');
    const QStringList b = right.split(u'.');
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qulonglong x = i < a.size() ? a[i].toULongLong() : 0;
        const qulonglong y = i < b.size() ? b[i].toULongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<UpdateFeedEntry> UpdateChecker::parseFeed(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject feed = document.object();
    static const QRegularExpression versionPattern(QStringLiteral("^\\d{1,9}(\\.\\d{1,9}){0,3}$"));
    const QString version = feed.value(QStringLiteral("version")).toString();
    const QUrl page(feed.value(QStringLiteral("url")).toString(), QUrl::StrictMode);
    if (!versionPattern.match(version).hasMatch() || !page.isValid() || page.scheme() != QStringLiteral("https")
        || page.host().isEmpty())
        return std::nullopt;
    return UpdateFeedEntry{version, page};
}

void UpdateChecker::setChecking(bool checking)
{
    const bool before = canCheckForUpdates();
    m_checking = checking;
    if (canCheckForUpdates() != before)
        emit canCheckForUpdatesChanged(canCheckForUpdates());
}

QCoro::Task<void> UpdateChecker::runCheck(bool userInitiated)
{
    QPointer<UpdateChecker> self(this);
    setChecking(true);
    UpdateCheckResult result;
    result.userInitiated = userInitiated;
    try {
        HttpRequest request(*feedUrl(), maximumFeedBytes);
        request.purpose = QStringLiteral("updates");
        request.setInactivityTimeout(30);
        // The feed is a few lines: a server still trickling it after this
        // long keeps the command disabled for nothing.
        request.totalTimeout = std::chrono::seconds(30);
        request.setHeader("Accept", "application/json");
        HttpStream stream = co_await Http::openStream(std::move(request));
        const int status = stream.status();
        const QByteArray body = co_await stream.readAll();
        const std::optional<UpdateFeedEntry> entry = status == 200 ? parseFeed(body) : std::nullopt;
        if (!entry) {
            qCInfo(logNetwork) << "Update feed unusable, HTTP status" << status;
            result.errorText = unreadableFeed;
        } else {
            result.entry = *entry;
            result.kind = compareVersions(entry->version, m_currentVersion) > 0 ? UpdateCheckResult::Kind::updateAvailable
                                                                                : UpdateCheckResult::Kind::upToDate;
        }
    } catch (const HttpError &error) {
        qCInfo(logNetwork) << "Update check failed:" << error.description();
        result.errorText = unreadableFeed;
        if (error.isRefusedReply())
            result.errorText += u' ' + error.describedFor(QStringLiteral("The update server"));
    }
    if (!self)
        co_return;
    setChecking(false);
    emit checkFinished(result);
}
