#pragma once

#include "publish/hosting/DeployBundle.h"
#include "publish/hosting/HostingModel.h"
#include "publish/hosting/HostingRequests.h"

#include <QCoro/QCoroTask>

// Publishes a bundle to a Cloudflare Pages project as content-addressed
// assets (only what Cloudflare lacks is uploaded), and lists the account's
// projects. Throws HostingDeployError.
namespace CloudflarePagesDeployClient {

// What the hashing pass found of a file; its bytes are read again, a piece
// at a time, into the upload batch that carries them.
struct PreparedAsset
{
    QString manifestPath; // "/" + the relative path
    QString hash;         // 32 lower-case hex digits
    QString contentType;
    qint64 base64Size = 0; // of its base64 text, which is what a batch carries
    qint64 byteCount = 0;
    ProjectDeployFile file;
};

// An upload batch's body, built on disk.
struct BatchBody
{
    qint64 size = 0;
    QByteArray sha256;
};

constexpr qint64 fileSizeLimit = 26'214'400;
constexpr int fileCountLimit = 20'000;
constexpr int batchAssetLimit = 200;
constexpr qint64 batchByteLimit = 20'971'520;

QCoro::Task<HostingDeployResult> deployToCloudflarePages(ProjectDeployBundle bundle, QString token,
                                                         HostingDeploySettings settings, HostingRun run);
QCoro::Task<QList<HostingSite>> listCloudflarePagesProjects(QString token, QString accountID, CancelToken cancel = {});

QString cloudflareProjectSlug(const QString &projectName);
// Hashes every file a piece at a time, several at once, on the calling
// thread and the pool's (never on the window's thread); `hashed` sees each
// one once hashed. Throws HostingDeployError.
QList<PreparedAsset> prepareCloudflareAssets(const ProjectDeployBundle &bundle,
                                             const std::function<void(const QString &name)> &hashed = {});
// Writes the upload batch for the assets into the file at `path` (JSON, each
// file's bytes as base64), reading each file again from the project folder a
// piece at a time and holding it to the hash it was prepared with: one that
// changed since throws HostingDeployError changedWhilePublishing. Blocks: for
// a worker thread.
BatchBody writeCloudflareBatch(const ProjectDeployBundle &bundle, const QList<PreparedAsset> &batch, const QString &path);
std::optional<HostingSite> cloudflareSiteFromJSON(const QJsonObject &project);

} // namespace CloudflarePagesDeployClient
