#include "publish/hosting/CloudflarePagesDeployClient.h"

#include "platform/TextUtil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <sys/stat.h>

using HostingText::stringMember;
using HostingText::firstUsableURL;

namespace CloudflarePagesDeployClient {

namespace {

HostingRequest cloudflareRequest(const QByteArray &method, const QStringList &pieces, const QString &token)
{
    // Each piece (an account id, a project name) is one encoded path segment.
    return HostingRequest{method, HostingEndpoints::appendingSegments(HostingEndpoints::cloudflareAPIBaseURL(), pieces),
                          token, {}, {}};
}

QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

HostingDeployError accountLookupError()
{
    return HostingDeployError::api(
        QStringLiteral("Tamvel couldn't look up your Cloudflare Account ID, because listing accounts needs the “Account "
                       "Settings: Read” permission and a Pages-only token doesn't have it. Two ways to fix this. Either "
                       "paste your Account ID into the field above — find it in the Cloudflare dashboard under Workers & "
                       "Pages → Overview in the right-hand sidebar, or copy the long hex string from the dashboard URL "
                       "straight after %1/. Or edit your API token and add Account → Account Settings → Read alongside the "
                       "Pages permission, and Tamvel will find it on its own.")
            .arg(HostingEndpoints::cloudflareDashboardHost()));
}

QCoro::Task<QString> listCloudflareAccounts(QString token, HostingCall call)
{
    auto sending = sendHostingRequest(cloudflareRequest("GET", {QStringLiteral("accounts")}, token), std::nullopt, call);
    const HostingReply reply = co_await sending;
    if (reply.status == 401 || reply.status == 403)
        throw accountLookupError();
    const QJsonObject object = QJsonDocument::fromJson(reply.body).object();
    const QJsonValue success = object.value(QStringLiteral("success"));
    const std::optional<QList<QJsonObject>> accounts = jsonObjectArray(object.value(QStringLiteral("result")).toArray());
    if (!success.isBool() || !success.toBool() || !object.value(QStringLiteral("result")).isArray() || !accounts
        || accounts->isEmpty() || !accounts->first().value(QStringLiteral("id")).isString())
        throw accountLookupError();
    co_return accounts->first().value(QStringLiteral("id")).toString();
}

QCoro::Task<void> findOrCreateCloudflarePagesProject(QString accountID, QString name, QString branch, QString token,
                                                     HostingRun run)
{
    const QStringList project{QStringLiteral("accounts"), accountID, QStringLiteral("pages"), QStringLiteral("projects"), name};
    auto looking = sendHostingRequest(cloudflareRequest("GET", project, token), std::nullopt, run);
    const HostingReply found = co_await looking;
    if (found.status >= 200 && found.status <= 299)
        co_return;
    run.append(QStringLiteral("Creating the %1 Pages project…").arg(name));
    HostingRequest create = cloudflareRequest("POST", {QStringLiteral("accounts"), accountID, QStringLiteral("pages"), QStringLiteral("projects")}, token);
    create.contentType = "application/json";
    const QString productionBranch = TextUtil::trimmedWhitespaceAndNewlines(branch).isEmpty() ? QStringLiteral("main") : branch;
    const QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("production_branch"), productionBranch}};
    auto creating = sendHostingRequest(create, compact(body), run);
    const HostingReply created = co_await creating;
    if (created.status < 200 || created.status > 299)
        throw HostingDeployError::api(QStringLiteral("Couldn't create the Cloudflare Pages project (HTTP %1). ").arg(created.status)
                                      + readHostingErrorBody(created.body));
}

QCoro::Task<QString> requestCloudflareUploadToken(QString accountID, QString name, QString token, HostingCall call)
{
    const QStringList path{QStringLiteral("accounts"), accountID, QStringLiteral("pages"), QStringLiteral("projects"), name,
                           QStringLiteral("upload-token")};
    auto sending = sendHostingRequest(cloudflareRequest("GET", path, token), std::nullopt, call);
    const HostingReply reply = co_await sending;
    const QString operation = QStringLiteral("Cloudflare upload token");
    const QJsonValue result = hostingResultObject(reply.body, reply.status, operation);
    const QJsonValue jwt = result.toObject().value(QStringLiteral("jwt"));
    if (!result.isObject() || !jwt.isString())
        throw HostingDeployError::unexpectedResponse(operation);
    co_return jwt.toString();
}

QJsonArray hashArray(const QStringList &keys)
{
    QJsonArray array;
    for (const QString &key : keys)
        array.append(key);
    return array;
}

QCoro::Task<QSet<QString>> checkMissingCloudflareAssets(QStringList keys, QString uploadToken, HostingCall call)
{
    HostingRequest request = cloudflareRequest("POST", {QStringLiteral("pages"), QStringLiteral("assets"), QStringLiteral("check-missing")}, uploadToken);
    request.contentType = "application/json";
    auto sending = sendHostingRequest(request, compact(QJsonObject{{QStringLiteral("hashes"), hashArray(keys)}}), call);
    const HostingReply reply = co_await sending;
    const QSet<QString> all(keys.cbegin(), keys.cend());
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    const QJsonValue result = document.object().value(QStringLiteral("result"));
    if (reply.status < 200 || reply.status > 299 || !document.isObject() || !result.isArray())
        co_return all;
    QSet<QString> missing;
    for (const QJsonValue &key : result.toArray()) {
        if (!key.isString())
            co_return all;
        missing.insert(key.toString());
    }
    co_return missing;
}

QCoro::Task<void> uploadCloudflareAssetBatch(QList<PreparedAsset> batch, QString uploadToken, HostingCall call)
{
    QJsonArray items;
    for (const PreparedAsset &asset : std::as_const(batch))
        items.append(QJsonObject{{QStringLiteral("key"), asset.hash},
                                 {QStringLiteral("value"), QString::fromLatin1(asset.base64)},
                                 {QStringLiteral("metadata"), QJsonObject{{QStringLiteral("contentType"), asset.contentType}}},
                                 {QStringLiteral("base64"), true}});
    HostingRequest request = cloudflareRequest("POST", {QStringLiteral("pages"), QStringLiteral("assets"), QStringLiteral("upload")}, uploadToken);
    request.contentType = "application/json";
    auto sending = sendHostingRequest(request, compact(items), call);
    const HostingReply reply = co_await sending;
    if (reply.status < 200 || reply.status > 299)
        throw HostingDeployError::api(QStringLiteral("Cloudflare rejected an upload batch (HTTP %1). ").arg(reply.status)
                                      + readHostingErrorBody(reply.body));
}

QCoro::Task<void> uploadMissingCloudflareAssets(QList<PreparedAsset> missing, QString uploadToken, HostingRun run)
{
    QList<PreparedAsset> batch;
    qint64 batchSize = 0;
    qsizetype uploaded = 0;
    for (const PreparedAsset &asset : std::as_const(missing)) {
        run.throwIfCancelled();
        const qint64 size = asset.base64.size();
        if (!batch.isEmpty() && (batch.size() >= batchAssetLimit || batchSize + size > batchByteLimit)) {
            auto sending = uploadCloudflareAssetBatch(batch, uploadToken, run);
            co_await sending;
            uploaded += batch.size();
            run.append(QStringLiteral("Uploaded %1 of %2 files…").arg(uploaded).arg(missing.size()));
            batch = {asset};
            batchSize = size;
        } else {
            batch << asset;
            batchSize += size;
        }
    }
    if (!batch.isEmpty()) {
        auto sending = uploadCloudflareAssetBatch(batch, uploadToken, run);
        co_await sending;
        uploaded += batch.size();
        run.append(QStringLiteral("Uploaded %1 of %2 files…").arg(uploaded).arg(missing.size()));
    }
}

QCoro::Task<void> upsertCloudflareAssetHashes(QStringList keys, QString uploadToken, HostingCall call)
{
    HostingRequest request = cloudflareRequest("POST", {QStringLiteral("pages"), QStringLiteral("assets"), QStringLiteral("upsert-hashes")}, uploadToken);
    request.contentType = "application/json";
    try {
        auto sending = sendHostingRequest(request, compact(QJsonObject{{QStringLiteral("hashes"), hashArray(keys)}}), call);
        co_await sending;
    } catch (const HostingDeployError &) {
        // Cloudflare registers the keys again when the deployment names them.
    }
}

void appendMultipartField(const QString &name, const QString &value, QByteArray &body, const QByteArray &boundary)
{
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    body += value.toUtf8() + "\r\n";
}

QCoro::Task<QJsonObject> createCloudflareDeployment(QString accountID, QString name, const QList<PreparedAsset> &assets,
                                                    QString branch, QString token, HostingCall call)
{
    QJsonObject manifest;
    for (const PreparedAsset &asset : assets)
        manifest.insert(asset.manifestPath, asset.hash);
    const QByteArray boundary = "TamvelBoundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    QByteArray body;
    appendMultipartField(QStringLiteral("manifest"), QString::fromUtf8(compact(manifest)), body, boundary);
    const QString trimmedBranch = TextUtil::trimmedWhitespaceAndNewlines(branch);
    if (!trimmedBranch.isEmpty())
        appendMultipartField(QStringLiteral("branch"), trimmedBranch, body, boundary);
    body += "--" + boundary + "--\r\n";
    HostingRequest request = cloudflareRequest(
        "POST", {QStringLiteral("accounts"), accountID, QStringLiteral("pages"), QStringLiteral("projects"), name, QStringLiteral("deployments")}, token);
    request.contentType = "multipart/form-data; boundary=" + boundary;
    auto sending = sendHostingRequest(request, body, call);
    const HostingReply reply = co_await sending;
    const QString operation = QStringLiteral("Cloudflare Pages deployment");
    const QJsonValue result = hostingResultObject(reply.body, reply.status, operation);
    if (!result.isObject())
        throw HostingDeployError::unexpectedResponse(operation);
    co_return result.toObject();
}

constexpr int pollLimit = 40;
constexpr std::chrono::milliseconds pollPause{3000};

// Where a deployment stands: its latest stage and that stage's status.
struct Stage
{
    QString name;
    QString status;
    bool live() const { return name == u"deploy" && status == u"success"; }
    bool ended() const { return status == u"failure" || status == u"canceled"; }
};

Stage latestStage(const QJsonObject &deployment)
{
    const QJsonObject stage = deployment.value(QStringLiteral("latest_stage")).toObject();
    return {stringMember(stage, QStringLiteral("name")).value_or(QString()), stringMember(stage, QStringLiteral("status")).value_or(QString())};
}

// A failed or cancelled deployment publishes nothing: that is no success.
void throwIfEnded(const Stage &stage, const HostingRun &run)
{
    if (!stage.ended())
        return;
    const QString line = stage.status == u"canceled"
                             ? QStringLiteral("Cloudflare Pages reported the deployment as canceled.")
                             : QStringLiteral("Cloudflare Pages reported the deployment as failed at its %1 stage.")
                                   .arg(stage.name.isEmpty() ? QStringLiteral("last") : stage.name);
    run.append(line);
    throw HostingDeployError::api(line);
}

// The deployment once its last stage has gone well; none when it hadn't when the polls ran out.
QCoro::Task<std::optional<QJsonObject>> pollCloudflareDeployment(QString accountID, QString name, QJsonObject created,
                                                                 QString token, HostingRun run)
{
    throwIfEnded(latestStage(created), run);
    if (latestStage(created).live())
        co_return created;
    const std::optional<QString> id = stringMember(created, QStringLiteral("id"));
    if (!id)
        co_return std::nullopt;
    run.append(QStringLiteral("Cloudflare is deploying…"));
    DeployPoll poll(QStringLiteral("Cloudflare"), run, pollLimit, pollPause);
    const HostingRequest request = cloudflareRequest(
        "GET", {QStringLiteral("accounts"), accountID, QStringLiteral("pages"), QStringLiteral("projects"), name, QStringLiteral("deployments"), *id},
        token);
    for (;;) {
        auto fetching = poll.nextAbout(request, *id, QStringLiteral("deployment"), true);
        const std::optional<QJsonObject> found = co_await fetching;
        if (!found)
            break;
        const QJsonObject &result = *found;
        const Stage stage = latestStage(result);
        throwIfEnded(stage, run);
        if (stage.live()) {
            run.append(QStringLiteral("Deployment is live."));
            co_return result;
        }
        if ((poll.attempt() - 1) % 4 == 0)
            run.append(QStringLiteral("Still deploying (%1)…").arg(stage.name.isEmpty() ? QStringLiteral("queued") : stage.name));
    }
    co_return std::nullopt;
}

HostingDeployResult cloudflareDeployResult(const std::optional<QJsonObject> &live, const QJsonObject &created, const QString &name,
                                           qsizetype count, const HostingRun &run)
{
    const QJsonObject &deployment = live ? *live : created;
    // Kept, logged and returned only when it is an address a person may open.
    const std::optional<QUrl> deploymentURL = firstUsableURL({stringMember(deployment, QStringLiteral("url"))});
    const QString environment = stringMember(deployment, QStringLiteral("environment")).value_or(QString());
    std::optional<QUrl> production;
    if (const QUrl parsed(QStringLiteral("https://") + name + HostingEndpoints::cloudflarePagesDomain(), QUrl::StrictMode);
        parsed.isValid())
        production = parsed;
    const bool isProduction = environment.isEmpty() || environment == u"production";
    const std::optional<QUrl> shown = isProduction ? (production ? production : deploymentURL)
                                                   : (deploymentURL ? deploymentURL : production);
    if (deploymentURL && (!shown || deploymentURL->toString(QUrl::FullyEncoded) != shown->toString(QUrl::FullyEncoded)))
        run.append(QStringLiteral("This exact build is also at ") + deploymentURL->toString(QUrl::FullyEncoded));
    if (!live)
        return HostingDeployResult{shown,
                                   QStringLiteral("Uploaded %1 files to %2 on Cloudflare Pages. The deployment wasn't live when "
                                                  "Tamvel stopped waiting, so it isn't yet: check it on Cloudflare in a few "
                                                  "minutes, or publish again.")
                                       .arg(count)
                                       .arg(name),
                                   false};
    run.append(QStringLiteral("A brand new project can take a minute before its domain answers. If it doesn't load, wait "
                              "and refresh."));
    return HostingDeployResult{shown, QStringLiteral("Published %1 files to %2 on Cloudflare Pages. A new project's domain "
                                                     "can take a minute to start answering.")
                                          .arg(count)
                                          .arg(name)};
}

qint64 totalSize(const ProjectDeployBundle &bundle)
{
    qint64 total = 0;
    for (const ProjectDeployFile &file : bundle.files)
        total += file.size;
    return total;
}

} // namespace

QString cloudflareProjectSlug(const QString &projectName)
{
    const QString slug = HostingText::siteSlug(projectName).left(58);
    if (slug.isEmpty())
        throw HostingDeployError::missingField(QStringLiteral("project name"));
    return slug;
}

QList<PreparedAsset> prepareCloudflareAssets(const ProjectDeployBundle &bundle)
{
    // Each file is read, encoded and hashed on its own, so the files share the cores.
    struct Prepared
    {
        std::optional<PreparedAsset> asset;
        std::optional<HostingDeployError> error;
    };
    const std::function<Prepared(const ProjectDeployFile &)> prepare = [&bundle](const ProjectDeployFile &file) -> Prepared {
        auto tooLarge = [&file](qint64 size) {
            return HostingDeployError::api(QStringLiteral("%1 is %2, above Cloudflare Pages' 25 MB per-file limit.")
                                               .arg(file.relativePath, HostingText::fileSize(size)));
        };
        QByteArray bytes;
        try {
            const FileHandle source = DeployBundle::openBundleFile(bundle, file);
            struct stat status;
            if (::fstat(source.fd(), &status) == 0 && status.st_size > fileSizeLimit)
                return {std::nullopt, tooLarge(status.st_size)};
            std::optional<QByteArray> read = OutgoingFiles::readAll(source, fileSizeLimit);
            if (!read)
                return {std::nullopt, ::fstat(source.fd(), &status) == 0 && status.st_size > fileSizeLimit
                                          ? tooLarge(status.st_size)
                                          : HostingDeployError::api(file.relativePath + QStringLiteral(": couldn't read the file."))};
            bytes = std::move(*read);
        } catch (const HostingDeployError &error) {
            return {std::nullopt, error};
        }
        const QString extension = QFileInfo(file.relativePath).suffix();
        QByteArray base64 = bytes.toBase64();
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(base64);
        hash.addData(extension.toUtf8());
        const QString key = QString::fromLatin1(hash.result().toHex().left(32));
        return {PreparedAsset{QStringLiteral("/") + file.relativePath, key, DeployBundle::mimeTypeForExtension(extension),
                              std::move(base64), bytes.size()},
                std::nullopt};
    };
    const QList<Prepared> prepared = QtConcurrent::blockingMapped(bundle.files, prepare);
    QList<PreparedAsset> assets;
    assets.reserve(prepared.size());
    for (const Prepared &one : prepared) {
        if (one.error)
            throw *one.error; // the first failing file in bundle order
        assets << *one.asset;
    }
    if (assets.size() > fileCountLimit)
        throw HostingDeployError::api(
            QStringLiteral("Cloudflare Pages allows up to 20,000 files per deployment; this project has %1.").arg(assets.size()));
    return assets;
}

std::optional<HostingSite> cloudflareSiteFromJSON(const QJsonObject &project)
{
    const std::optional<QString> name = stringMember(project, QStringLiteral("name"));
    if (project.isEmpty() || !name)
        return std::nullopt;
    std::optional<QString> detail;
    if (const std::optional<QString> subdomain = stringMember(project, QStringLiteral("subdomain")))
        detail = QStringLiteral("https://") + *subdomain;
    return HostingSite{stringMember(project, QStringLiteral("id")).value_or(*name), *name, detail};
}

QCoro::Task<HostingDeployResult> deployToCloudflarePages(ProjectDeployBundle bundle, QString token,
                                                         HostingDeploySettings settings, HostingRun run)
{
    const QString name = cloudflareProjectSlug(settings.projectName);
    QString accountID = TextUtil::trimmedWhitespaceAndNewlines(settings.accountID);
    if (accountID.isEmpty()) {
        run.append(QStringLiteral("Finding your Cloudflare account…"));
        auto finding = listCloudflareAccounts(token, run);
        accountID = co_await finding;
    }
    run.append(QStringLiteral("Checking the %1 Pages project…").arg(name));
    auto ensuring = findOrCreateCloudflarePagesProject(accountID, name, settings.branch, token, run);
    co_await ensuring;
    run.append(QStringLiteral("Hashing %1 files (%2)…").arg(bundle.files.size()).arg(HostingText::fileSize(totalSize(bundle))));
    // Off the main thread: hashing a large site takes seconds.
    struct Outcome
    {
        QList<PreparedAsset> assets;
        std::optional<HostingDeployError> error;
    };
    auto preparing = QtConcurrent::run([bundle]() -> Outcome {
        try {
            return {prepareCloudflareAssets(bundle), std::nullopt};
        } catch (const HostingDeployError &error) {
            return {{}, error};
        }
    });
    Outcome outcome = co_await preparing;
    if (outcome.error)
        throw *outcome.error;
    const QList<PreparedAsset> assets = std::move(outcome.assets);
    run.append(QStringLiteral("Requesting an upload token…"));
    auto asking = requestCloudflareUploadToken(accountID, name, token, run);
    const QString uploadToken = co_await asking;
    run.append(QStringLiteral("Checking which files Cloudflare already has…"));
    QStringList keys;
    for (const PreparedAsset &asset : assets)
        keys << asset.hash;
    auto checking = checkMissingCloudflareAssets(keys, uploadToken, run);
    const QSet<QString> missingKeys = co_await checking;
    QList<PreparedAsset> missing;
    for (const PreparedAsset &asset : assets)
        if (missingKeys.contains(asset.hash))
            missing << asset;
    if (missing.isEmpty()) {
        run.append(QStringLiteral("Every file is already on Cloudflare — nothing to upload."));
    } else {
        run.append(QStringLiteral("Uploading %1 new or changed files…").arg(missing.size()));
        auto uploading = uploadMissingCloudflareAssets(missing, uploadToken, run);
        co_await uploading;
        QStringList uploadedKeys;
        for (const PreparedAsset &asset : std::as_const(missing))
            uploadedKeys << asset.hash;
        auto upserting = upsertCloudflareAssetHashes(uploadedKeys, uploadToken, run);
        co_await upserting;
    }
    run.append(QStringLiteral("Creating the deployment…"));
    auto deploying = createCloudflareDeployment(accountID, name, assets, settings.branch, token, run);
    const QJsonObject deployment = co_await deploying;
    auto polling = pollCloudflareDeployment(accountID, name, deployment, token, run);
    const std::optional<QJsonObject> live = co_await polling;
    co_return cloudflareDeployResult(live, deployment, name, assets.size(), run);
}

QCoro::Task<QList<HostingSite>> listCloudflarePagesProjects(QString token, QString accountID, CancelToken cancel)
{
    QString account = TextUtil::trimmedWhitespaceAndNewlines(accountID);
    if (account.isEmpty()) {
        auto finding = listCloudflareAccounts(token, cancel);
        account = co_await finding;
    }
    auto listing = sendHostingRequest(
        cloudflareRequest("GET", {QStringLiteral("accounts"), account, QStringLiteral("pages"), QStringLiteral("projects")}, token), std::nullopt,
        cancel);
    const HostingReply reply = co_await listing;
    const QJsonValue result = hostingResultObject(reply.body, reply.status, QStringLiteral("Cloudflare Pages project list"));
    QList<HostingSite> sites;
    if (result.isArray())
        for (const QJsonObject &object : jsonObjectArray(result.toArray()).value_or(QList<QJsonObject>{}))
            if (std::optional<HostingSite> site = cloudflareSiteFromJSON(object))
                sites << *site;
    sortHostingSites(sites);
    co_return sites;
}

} // namespace CloudflarePagesDeployClient
