#pragma once

#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/HostingModel.h"
#include "publish/hosting/HostingRequests.h"

#include <QCoro/QCoroTask>

#include <optional>
#include <utility>

// Publishes a project to GitHub Pages with the user's GitHub token: checks
// whose token it is, makes sure the repository exists (creating it under the
// user's own account), pushes the folder with git, switches Pages on for the
// branch and waits for GitHub's build. Throws HostingDeployError.
namespace GitHubPagesDeployClient {

struct BuildOutcome
{
    enum class Kind { built, stillBuilding, failed };
    Kind kind = Kind::stillBuilding;
    QString text; // failed: where the build log is
};

QCoro::Task<HostingDeployResult> deploy(ProjectDeployBundle bundle, QString token, HostingDeploySettings settings,
                                        HostingRun run);
// One page of the repositories the user owns, newest first.
QCoro::Task<QList<HostingSite>> listGitHubRepositories(QString token, CancelToken cancel = {});

// The switch-on note, or none when Pages serves the branch. Never fails.
QCoro::Task<std::optional<QString>> enableGitHubPages(QString owner, QString repository, QString branch, QString token,
                                                      HostingRun run);
// Waits for the latest build of the commit pushed (of any, when none is given).
QCoro::Task<BuildOutcome> pollGitHubPagesBuild(QString owner, QString repository, QString commit, QString token, HostingRun run);

QString describeGitHubToken(const QString &token);
std::optional<QUrl> defaultGitHubPagesSiteURL(const QString &owner, const QString &repository);
QString gitHubPagesSummary(qsizetype fileCount, const QString &branch, const BuildOutcome &outcome);
std::optional<HostingSite> gitHubRepositorySite(const QJsonObject &repository);

} // namespace GitHubPagesDeployClient
