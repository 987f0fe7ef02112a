#pragma once

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

class Clock;

// The one date the pipeline writes into sites and prompts: the product
// backend's, taken from its health answer at start-up, or the clock's now
// until then (or when that request failed). TamvelApp makes the one and
// passes it down; the chat's sends and the change sets' upkeep read it. The
// main thread sets it; it is read on any.
class ReferenceDate
{
public:
    // The clock outlives the date.
    explicit ReferenceDate(const Clock &clock);

    // The backend's date; none until it answered.
    std::optional<QDateTime> referenceDate() const;
    void setReferenceDate(const QDateTime &date);
    // The reference date, or now.
    QDateTime effectiveReferenceDate() const;
    // The year of the reference date (or of now) in local time.
    int referenceYear() const;
    // "March 7, 2026" in the system's time zone, of the reference date (or now).
    QString referenceDateText() const;
    static QString dateText(const QDateTime &date);

    // An HTTP "Date" header value ("Sun, 06 Nov 1994 08:49:37 GMT"), or none.
    static std::optional<QDateTime> parseHTTPDate(const QString &text);
    // The "Date" header of the backend's health endpoint, asked once; none
    // when the request fails or the header is not a date.
    static QCoro::Task<std::optional<QDateTime>> readReferenceDate(QUrl serviceBaseURL);
    // Keeps what readReferenceDate finds as the reference date. Failures
    // change nothing and are reported nowhere. The date outlives the task.
    QCoro::Task<void> fetchReferenceDate(QUrl serviceBaseURL);

private:
    const Clock &m_clock;
    mutable QMutex m_mutex;
    std::optional<QDateTime> m_date;
};
