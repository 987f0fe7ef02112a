#pragma once

#include <QString>
#include <QUrl>

// Where GitHub is: its web host (repository addresses, the device sign-in)
// and its API host. Fixed when the program is built; the variables
// TAMVEL_GITHUB_WEB_URL and TAMVEL_GITHUB_API_URL, or a test, may replace
// them only with an address on this computer, so a token never travels to
// a host that merely claims to be GitHub.
namespace GitHubHosts {

// "https://github.com", or its loopback replacement.
QUrl webURL();
// "https://api.github.com", or its loopback replacement.
QUrl apiURL();
// The host name of webURL(), which repository addresses must name.
QString webHost();

// The e-mail address of commits made when the computer has no git identity.
QString noReplyCommitAddress();

// Tests: loopback addresses replace the hosts; empty ones restore the build's.
void setURLsForTesting(const QUrl &web, const QUrl &api);

} // namespace GitHubHosts

// The application's GitHub OAuth App, which the device sign-in names.
namespace GitHubOAuthConfig {

// The text a build carries until a deployment fills in its own client.
inline const QString placeholderClientID = QStringLiteral("REPLACE_WITH_YOUR_GITHUB_OAUTH_APP_CLIENT_ID");

QString clientID();
// Tests name a client of their own; an empty one restores the build's.
void setClientIDForTesting(const QString &clientID);

} // namespace GitHubOAuthConfig
