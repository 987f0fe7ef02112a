#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The Help menu's web pages and the prepared feedback message.
namespace HelpLinks {

// Configuration values, kept in the settings with these defaults.
inline const QString productSiteKey = QStringLiteral("TamvelProductWebsiteURL");
inline const QString makerSiteKey = QStringLiteral("TamvelMakerWebsiteURL");
inline const QString supportEmailKey = QStringLiteral("TamvelSupportEmail");

QUrl productPage(const QString &path);
QUrl makerPage(const QString &path);

// What the diagnostics block reports; gathered by the caller.
struct Diagnostics
{
    QString appVersion;          // "1.0.0 (1)"
    QString accountLine;         // "Not signed in" or "me@x.com (Pro plan)"
    QString systemVersion;       // "Linux 6.1.0"
    QString deviceModel;         // "Unknown computer" when unreadable
    int processorCount = 0;
    double physicalMemoryBytes = 0;
    std::optional<double> storageTotalBytes;
    std::optional<double> storageAvailableBytes;
};

// Seven lines, no line break after the last.
QString buildFeedbackDiagnostics(const Diagnostics &diagnostics);
// mailto: the support address, subject "Tamvel Feedback", the body with the diagnostics.
QUrl feedbackMailURL(const Diagnostics &diagnostics);

// The machine's own values for the block; the account line comes from the caller.
Diagnostics currentDiagnostics(const QString &accountLine);

} // namespace HelpLinks
