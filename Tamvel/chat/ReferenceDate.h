#pragma once

#include "workspace/ReferenceDate.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

// The one date the pipeline writes into sites, taken from the product
// backend's clock; the computer's own date until then. Main thread only.
namespace ReferenceDate {

// The stored date lives with the workspace, which also reads it.
// The reference date, or now.
QDateTime effectiveReferenceDate();

// "March 7, 2026" in the system's time zone.
QString referenceDateText();

// An HTTP "Date" header value ("Sun, 06 Nov 1994 08:49:37 GMT"), or none.
std::optional<QDateTime> parseHTTPDate(const QString &text);

// Asks the backend's health endpoint once and keeps its "Date" header.
// Failures change nothing and are reported nowhere.
QCoro::Task<void> fetchReferenceDate(QUrl serviceBaseURL);

} // namespace ReferenceDate
