/*
 * Holds one optional date behind a mutex and fills it from the Date header of an HTTP answer.
 * fetchReferenceDate awaits readReferenceDate, which sends the request and hands the header to
 * parseHTTPDate; a parsed date is stored through setReferenceDate, and a missing one leaves the
 * stored value alone. Readers go through referenceDate, so the lock is never held across a
 * co_await.
 */
#include "platform/ReferenceDate.h"

#include "platform/Clock.h"
#include "platform/HttpClient.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

ReferenceDate::ReferenceDate(const Clock &clock)
    : m_clock(clock)
{
}

std::optional<QDateTime> ReferenceDate::referenceDate() const
{
    const QMutexLocker lock(&m_mutex);
    return m_date;
}

void ReferenceDate::setReferenceDate(const QDateTime &date)
{
    const QMutexLocker lock(&m_mutex);
    m_date = date;
}

// The clock is asked even when a date is stored, since value_or takes an already evaluated
// argument.
QDateTime ReferenceDate::effectiveReferenceDate() const { return referenceDate().value_or(m_clock.now()); }

// The zone can move the year: 23:30 UTC on 31 December is already next year one hour further east.
int ReferenceDate::referenceYear() const { return effectiveReferenceDate().toLocalTime().date().year(); }

QString ReferenceDate::referenceDateText() const { return dateText(effectiveReferenceDate()); }

QString ReferenceDate::dateText(const QDateTime &date)
{
    // A fixed locale keeps the month names English whatever the system's language.
    const QLocale posix(QLocale::English, QLocale::UnitedStates);
    return posix.toString(date.toLocalTime(), QStringLiteral("MMMM d, yyyy"));
}

std::optional<QDateTime> ReferenceDate::parseHTTPDate(const QString &text)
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
    // The pattern admits only listed months, so indexOf finds one; it counts from 0 and QDate from
    // 1, so "Nov" is 10 + 1 = 11.
    const QDate date(match.captured(4).toInt(), int(months.indexOf(match.captured(3))) + 1, match.captured(2).toInt());
    const QTime time(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt());
    // The pattern checks digits, not ranges: "31 Feb" or "25:00:00" matches and is refused here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The accepted zone names all mean UTC, so the captured one isn't looked at.
    return QDateTime(date, time, QTimeZone::utc());
}

QCoro::Task<std::optional<QDateTime>> ReferenceDate::readReferenceDate(QUrl serviceBaseURL)
{
    // A head alone: nothing of a body is taken.
    HttpRequest request(serviceBaseURL, 64 * 1024);
    request.method = "HEAD";
    QString path = request.url.path();
    // With the slash ensured, "/api" and "/api/" both give "/api/health".
    if (!path.endsWith(u'/'))
        path += u'/';
    request.url.setPath(path + QStringLiteral("health"));
    request.inactivityTimeout = std::chrono::seconds(10);
    request.totalTimeout = std::chrono::seconds(20);
    request.purpose = QStringLiteral("reference-date");
    HttpResponse response;
    try {
        auto sent = Http::send(std::move(request));
        response = co_await sent;
    } catch (const HttpError &) {
        co_return std::nullopt;
    }
    // Any other status will do, an error's included, as only the header matters.
    if (response.status == 0)
        co_return std::nullopt;
    co_return parseHTTPDate(QString::fromLatin1(response.header("Date")));
}

QCoro::Task<void> ReferenceDate::fetchReferenceDate(QUrl serviceBaseURL)
{
    auto read = readReferenceDate(std::move(serviceBaseURL));
    if (const std::optional<QDateTime> date = co_await read)
        setReferenceDate(*date);
}
