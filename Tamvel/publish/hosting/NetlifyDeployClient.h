#pragma once

#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/HostingModel.h"
#include "publish/hosting/HostingRequests.h"

#include <QCoro/QCoroTask>

// Publishes a bundle to a Netlify site as one zip, and lists the user's sites.
// Throws HostingDeployError.
namespace NetlifyDeployClient {

QCoro::Task<HostingDeployResult> deployToNetlify(ProjectDeployBundle bundle, QString token,
                                                 HostingDeploySettings settings, HostingRun run);
QCoro::Task<QList<HostingSite>> listNetlifySites(QString token, CancelToken cancel = {});

// The pieces of a deploy, open for tests.
QString netlifySiteSlug(const QString &projectName);
std::optional<HostingSite> netlifySiteFromJSON(const QJsonObject &site);
std::optional<QString> netlifySiteURLFromDeployURL(const std::optional<QUrl> &deployURL);

} // namespace NetlifyDeployClient
