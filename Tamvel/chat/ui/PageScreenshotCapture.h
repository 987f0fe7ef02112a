#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// A screenshot of the top 1440 × 1024 of a web page, taken offscreen and
// written as "tamvel-dovovi-zevovido-<UUID>.png" in the temporary folder.
namespace PageScreenshotCapture {

inline constexpr int overallDeadlineMs = 30'000;

// "example.com" → https://example.com; none unless http or https.
std::optional<QUrl> captureURL(const QString &text);

// completion runs once, with the PNG's file URL or none: at once for an
// unusable address, else later on the main thread. A page that does not
// load within the deadline ends the capture with none.
void startURLCapture(const QString &text, std::function<void(std::optional<QUrl>)> completion,
                     int deadlineMs = overallDeadlineMs);

} // namespace PageScreenshotCapture
