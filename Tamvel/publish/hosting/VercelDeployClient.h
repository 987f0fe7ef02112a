#pragma once

#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/HostingModel.h"
#include "publish/hosting/HostingRequests.h"

#include <QCoro/QCoroTask>

// Publishes a bundle to a Vercel project file by file, and lists the user's
// projects. Throws HostingDeployError.
namespace VercelDeployClient {

QCoro::Task<HostingDeployResult> deployToVercel(ProjectDeployBundle bundle, QString token,
                                                HostingDeploySettings settings, HostingRun run);
// teamID as the panel holds it: trimmed, may be empty.
QCoro::Task<QList<HostingSite>> listVercelProjects(QString token, QString teamID, CancelToken cancel = {});

QString vercelProjectSlug(const QString &projectName);
// Vercel's page where a user makes an access token.
QUrl tokenPage();
std::optional<HostingSite> vercelSiteFromJSON(const QJsonObject &project);

} // namespace VercelDeployClient
