#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Where GitHub is: its web host (repository addresses, the device sign-in)
// and its API host. Fixed when the program is built; a setting may replace
// each only with an address on this computer (a stand-in for GitHub), so a
// token never travels to a host that merely claims to be GitHub.
namespace GitHubHosts {

// The settings (text, an address) of the loopback stand-ins, and the
// addresses they replace: absent, or anything but loopback, is GitHub's own.
inline const QString webURLKey = QStringLiteral("TamvelGitHubWebURL");
inline const QString defaultWebURL = QStringLiteral("https://github.com");
inline const QString apiURLKey = QStringLiteral("TamvelGitHubAPIURL");
inline const QString defaultAPIURL = QStringLiteral("https://api.github.com");

// defaultWebURL, or its loopback replacement.
QUrl webURL();
// defaultAPIURL, or its loopback replacement.
QUrl apiURL();
// The host name of webURL(), which repository addresses must name.
QString webHost();

// The e-mail address of commits made when the computer has no git identity.
QString noReplyCommitAddress();

// A repository's owner and name.
struct RepositoryTarget
{
    QString owner;
    QString name;

    bool operator==(const RepositoryTarget &) const = default;
};

// The repository a person named: "owner/name", an address on the web host
// (https, http, ssh or "git@host:"), with or without ".git" and trailing
// slashes, or only a name, which belongs to `login` (none when it is empty).
std::optional<RepositoryTarget> parseRepositoryTarget(const QString &text, const QString &login);

} // namespace GitHubHosts

// The application's GitHub OAuth App, which the device sign-in names.
namespace GitHubOAuthConfig {

// The text a build carries until a deployment fills in its own client.
inline const QString placeholderClientID = QStringLiteral("REPLACE_WITH_YOUR_GITHUB_OAUTH_APP_CLIENT_ID");

// The client this build names.
QString clientID();

} // namespace GitHubOAuthConfig
