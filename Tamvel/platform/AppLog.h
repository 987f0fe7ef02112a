#pragma once

#include <QLoggingCategory>
#include <QString>

// The five log channels of the application, all under "com.kelvoran.Tamvel".
// Levels: debug → qCDebug, info and notice → qCInfo, error → qCWarning,
// fault → qCCritical.
Q_DECLARE_LOGGING_CATEGORY(logPreview)
Q_DECLARE_LOGGING_CATEGORY(logProjectIO)
Q_DECLARE_LOGGING_CATEGORY(logChat)
Q_DECLARE_LOGGING_CATEGORY(logNetwork)
Q_DECLARE_LOGGING_CATEGORY(logHangWatchdog)

namespace AppLog {

// Installs the process-wide message handler that stamps level and category.
// A message longer than maxMessageCharacters is cut there, and the line says
// how much was left out: what outside input puts into a line (a model's
// name, a server's words) never makes it longer than that.
void installMessageHandler();
inline constexpr qsizetype maxMessageCharacters = 8192;

// Seconds as text with a fixed number of digits after the point ("%.*f").
QString seconds(double value, int precision);

} // namespace AppLog
