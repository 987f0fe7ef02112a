#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <optional>

// What the update feed says: the newest version and the page to get it from.
// The feed is a small JSON document: {"version": "1.2.0", "url": "https://…"}.
struct UpdateFeedEntry
{
    QString version;
    QUrl downloadPage;
    bool operator==(const UpdateFeedEntry &) const = default;
};

struct UpdateCheckResult
{
    enum class Kind { updateAvailable, upToDate, failed };
    Kind kind = Kind::failed;
    bool userInitiated = false;
    UpdateFeedEntry entry;
    QString errorText;
    bool operator==(const UpdateCheckResult &) const = default;
};

// Checks the update feed named by a setting. It only reports what it finds
// and opens the download page when asked; it never downloads or runs code.
class UpdateChecker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
public:
    static inline const QString feedUrlKey = QStringLiteral("TamvelUpdateFeedURL");

    explicit UpdateChecker(QString currentVersion, QObject *parent = nullptr);

    // The feed address from the settings; none when unset or not https
    // (plain http only to this computer, for local testing).
    static std::optional<QUrl> feedUrl();

    // True when a feed is set and no check is running.
    bool canCheckForUpdates() const;

    // The check made at start: its result is announced only when an update
    // is available.
    void checkInBackground();
    // The "Check for Updates…" command: every outcome is announced.
    void checkForUpdates();

    // Opens the entry's download page in the browser.
    static bool openDownloadPage(const UpdateFeedEntry &entry);

    // Versions compare by their dot-separated numbers ("1.10" > "1.9").
    static int compareVersions(const QString &left, const QString &right);
    // None unless the document is a feed with a version and an https page.
    static std::optional<UpdateFeedEntry> parseFeed(const QByteArray &json);

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void checkFinished(const UpdateCheckResult &result);

private:
    QCoro::Task<void> runCheck(bool userInitiated);
    void setChecking(bool checking);

    QString m_currentVersion;
    bool m_checking = false;
};
