#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

// The one date the pipeline writes into sites and prompts, taken from the
// product backend's clock at start-up; none until then (or when that request
// failed), and the computer's own date stands in. The main thread writes;
// reads from any thread.
namespace ReferenceDate {

std::optional<QDateTime> referenceDate();
// The reference date, or now.
QDateTime effectiveReferenceDate();
// The year of the reference date in local time, else of the current date.
int referenceYear();
// "March 7, 2026" in the system's time zone, of the reference date unless
// another is given.
QString referenceDateText();
QString dateText(const QDateTime &date);

// An HTTP "Date" header value ("Sun, 06 Nov 1994 08:49:37 GMT"), or none.
std::optional<QDateTime> parseHTTPDate(const QString &text);

// The "Date" header of the backend's health endpoint, asked once; none
// when the request fails or the header is not a date.
QCoro::Task<std::optional<QDateTime>> readReferenceDate(QUrl serviceBaseURL);
// Keeps what readReferenceDate finds as the reference date. Failures
// change nothing and are reported nowhere.
QCoro::Task<void> fetchReferenceDate(QUrl serviceBaseURL);

} // namespace ReferenceDate
