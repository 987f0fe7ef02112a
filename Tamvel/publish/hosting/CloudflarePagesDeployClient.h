#pragma once

#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/HostingModel.h"
#include "publish/hosting/HostingRequests.h"

#include <QCoro/QCoroTask>

// Publishes a bundle to a Cloudflare Pages project as content-addressed
// assets (only what Cloudflare lacks is uploaded), and lists the account's
// projects. Throws HostingDeployError.
namespace CloudflarePagesDeployClient {

struct PreparedAsset
{
    QString manifestPath; // "/" + the relative path
    QString hash;         // 32 lower-case hex digits
    QString contentType;
    QByteArray base64;
    qint64 byteCount = 0;
};

constexpr qint64 fileSizeLimit = 26'214'400;
constexpr int fileCountLimit = 20'000;
constexpr int batchAssetLimit = 200;
constexpr qint64 batchByteLimit = 20'971'520;

QCoro::Task<HostingDeployResult> deployToCloudflarePages(ProjectDeployBundle bundle, QString token,
                                                         HostingDeploySettings settings, HostingRun run);
QCoro::Task<QList<HostingSite>> listCloudflarePagesProjects(QString token, QString accountID, CancelToken cancel = {});

QString cloudflareProjectSlug(const QString &projectName);
QList<PreparedAsset> prepareCloudflareAssets(const ProjectDeployBundle &bundle);
std::optional<HostingSite> cloudflareSiteFromJSON(const QJsonObject &project);

} // namespace CloudflarePagesDeployClient
