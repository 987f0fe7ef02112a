#include "chat/ReferenceDate.h"

#include <QCoro/QCoroNetworkReply>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>

namespace ReferenceDate {

QDateTime effectiveReferenceDate() { return referenceDate().value_or(QDateTime::currentDateTime()); }

QString referenceDateText()
{
    const QLocale posix(QLocale::English, QLocale::UnitedStates);
    return posix.toString(effectiveReferenceDate().toLocalTime(), QStringLiteral("MMMM d, yyyy"));
}

std::optional<QDateTime> parseHTTPDate(const QString &text)
{
    // "EEE, dd MMM yyyy HH:mm:ss zzz"; the zone is a name such as GMT or UTC.
    static const QRegularExpression pattern(QStringLiteral(
        "^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\\d{2}) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) (\\d{4}) "
        "(\\d{2}):(\\d{2}):(\\d{2}) (GMT|UTC|UT|Z)$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    static const QStringList months{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"),
                                    QStringLiteral("Apr"), QStringLiteral("May"), QStringLiteral("Jun"),
                                    QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                    QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    const QDate date(match.captured(4).toInt(), int(months.indexOf(match.captured(3))) + 1, match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, QTimeZone::utc());
}

QCoro::Task<void> fetchReferenceDate(QUrl serviceBaseURL)
{
    static QNetworkAccessManager *manager = new QNetworkAccessManager;
    QUrl url = serviceBaseURL;
    QString path = url.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("health"));
    QNetworkRequest request(url);
    request.setTransferTimeout(10000);
    std::unique_ptr<QNetworkReply> reply(manager->head(request));
    co_await reply.get();
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return;
    const QByteArray header = reply->rawHeader("Date");
    if (header.isEmpty())
        co_return;
    if (const auto date = parseHTTPDate(QString::fromLatin1(header)))
        setReferenceDate(date);
}

} // namespace ReferenceDate
