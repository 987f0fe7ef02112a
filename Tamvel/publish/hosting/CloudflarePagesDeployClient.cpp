/*
 * Publishes a bundle of files as a Cloudflare Pages deployment and lists an account's Pages
 * projects. A publish settles the account and project, hashes every file, asks which hashes are
 * missing, uploads those in batches, then posts a manifest of path to hash and polls until the
 * deployment is live, has ended or the polls run out. The account's token signs the project calls,
 * while the asset calls use a separate upload token fetched for that project. Hashing and batch
 * writing run on worker threads, whose errors come back as values and are thrown again in the
 * awaiting coroutine. The hash made in the first pass ties the steps together: it picks the
 * uploads, is checked again while a batch is written, and fills the manifest.
 */
#include "publish/hosting/CloudflarePagesDeployClient.h"

#include "platform/TextUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTemporaryDir>
#include <QUuid>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

// Anything that isn't an array is written as an object, so a null or plain value comes out as
// "{}".
QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// Returned rather than thrown, so that a refused request and an unusable reply can both end in the
// same advice.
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

// Takes the first account in the reply, so a token that reaches several accounts needs the account
// ID filled in to choose another one.
QCoro::Task<QString> listCloudflareAccounts(QString token, HostingCall call)
{
    auto sending = sendHostingRequest(cloudflareRequest("GET", {QStringLiteral("accounts")}, token), std::nullopt, call);
    const HostingReply reply = co_await sending;
    if (reply.status == 401 || reply.status == 403)
        throw accountLookupError();
    const QJsonObject object = QJsonDocument::fromJson(reply.body).object();
    const QJsonValue success = object.value(QStringLiteral("success"));
    const std::optional<QList<QJsonObject>> accounts = jsonObjectArray(object.value(QStringLiteral("result")).toArray());
    // The isArray test is needed beside the list check because toArray() turns a missing or
    // wrongly typed "result" into an empty array. Statuses other than 401 and 403 are judged here
    // by the body alone: a 500 with no JSON has no "success" and ends in the same error.
    if (!success.isBool() || !success.toBool() || !object.value(QStringLiteral("result")).isArray() || !accounts
        || accounts->isEmpty() || !accounts->first().value(QStringLiteral("id")).isString())
        throw accountLookupError();
    co_return accounts->first().value(QStringLiteral("id")).toString();
}

// Looks the project up by name and creates it when the lookup isn't a 2xx. Any other status, not
// just a 404, goes on to the create step, so the error the user sees is the one from creating.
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
    // A project needs a production branch when it is created: a blank setting, such as two spaces,
    // becomes "main". An existing project returned above and keeps the branch it has.
    const QString productionBranch = TextUtil::trimmedWhitespaceAndNewlines(branch).isEmpty() ? QStringLiteral("main") : branch;
    const QJsonObject body{{QStringLiteral("name"), name}, {QStringLiteral("production_branch"), productionBranch}};
    auto creating = sendHostingRequest(create, compact(body), run);
    const HostingReply created = co_await creating;
    if (created.status < 200 || created.status > 299)
        throw HostingDeployError::api(QStringLiteral("Couldn't create the Cloudflare Pages project (HTTP %1). ").arg(created.status)
                                      + readHostingErrorBody(created.body));
}

// The returned jwt takes the place of the account's token in the check-missing, upload and
// upsert-hashes calls. The project is part of the path, so it must exist before this is called.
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

// Returns the subset of keys that still has to be uploaded. When the answer can't be used, it
// returns every key: uploading a file again costs only time, while leaving out a missing one would
// let the deployment name content that was never sent.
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
        // One odd element discards the whole answer, since a partly read list could leave out a
        // key that is missing.
        if (!key.isString())
            co_return all;
        missing.insert(key.toString());
    }
    co_return missing;
}

// The batch is built into a private temporary file on a worker, then sent
// from it as the connection takes it.
QCoro::Task<void> uploadCloudflareAssetBatch(ProjectDeployBundle bundle, QList<PreparedAsset> batch, QString uploadToken,
                                             HostingCall call)
{
    const auto folder = std::make_shared<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/TamvelDeploy-XXXXXX"));
    if (!folder->isValid())
        throw HostingDeployError::api(folder->errorString());
    const QString path = folder->filePath(QStringLiteral("batch.json"));
    struct Built
    {
        // A failure in the worker travels as a value and is thrown after the co_await, so callers
        // meet the same HostingDeployError as from the code around it.
        BatchBody body;
        std::optional<HostingDeployError> error;
    };
    // The worker holds the folder too: a publish stopped meanwhile removes it
    // only once the batch is written. Let go before the result is handed
    // back, so a publish that goes on finds itself the folder's last holder.
    auto building = QtConcurrent::run([bundle, batch, path, keep = folder]() mutable -> Built {
        // The lambda is mutable so that its captured copy can be emptied here. The local one ends
        // with the call, whereas a captured one would last as long as the task object that holds
        // the lambda.
        const std::shared_ptr<QTemporaryDir> held = std::exchange(keep, nullptr);
        try {
            return {writeCloudflareBatch(bundle, batch, path), std::nullopt};
        } catch (const HostingDeployError &error) {
            return {{}, error};
        }
    });
    const Built built = co_await building;
    if (built.error)
        throw *built.error;
    // Nothing interrupts the worker while it writes, so a stop asked for in that time takes effect
    // here, before the batch goes out.
    if (call.cancel.isCancelled())
        throw HostingDeployError::cancelled();
    // Opened afresh for reading, as the worker's own QFile was closed when writeCloudflareBatch
    // returned. O_CLOEXEC keeps the descriptor from passing to programs started meanwhile.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw HostingDeployError::api(QStringLiteral("The upload batch couldn't be read: ") + QString::fromLocal8Bit(std::strerror(errno)));
    HostingRequest request = cloudflareRequest("POST", {QStringLiteral("pages"), QStringLiteral("assets"), QStringLiteral("upload")}, uploadToken);
    request.contentType = "application/json";
    // The size and SHA-256 were counted while the batch was written, so they describe the bytes
    // that were meant to be in the file, without reading it again.
    request.fileBody = HttpFileBody{std::make_shared<const FileHandle>(fd), built.body.size, QCryptographicHash::Sha256, built.body.sha256};
    request.fileBodyName = QStringLiteral("An upload batch");
    auto sending = sendHostingRequest(request, std::nullopt, call);
    const HostingReply reply = co_await sending;
    if (reply.status < 200 || reply.status > 299)
        throw HostingDeployError::api(QStringLiteral("Cloudflare rejected an upload batch (HTTP %1). ").arg(reply.status)
                                      + readHostingErrorBody(reply.body));
}

// Sends the batches one after another, each awaited before the next is begun, so at most one batch
// file is being built or sent at a time for a publish. A batch that fails throws out of here and
// the later ones aren't sent.
QCoro::Task<void> uploadMissingCloudflareAssets(ProjectDeployBundle bundle, QList<PreparedAsset> missing, QString uploadToken,
                                                HostingRun run)
{
    QList<PreparedAsset> batch;
    qint64 batchSize = 0;
    qsizetype uploaded = 0;
    for (const PreparedAsset &asset : std::as_const(missing)) {
        run.throwIfCancelled();
        const qint64 size = asset.base64Size;
        // A batch is closed before the asset that would take it over a limit. The isEmpty() test
        // lets an asset larger than batchByteLimit travel alone; without it an empty batch would
        // be sent first. Sizes are those of the base64 text, which is what fills the request, and
        // leave out the small JSON wrapping around each file.
        if (!batch.isEmpty() && (batch.size() >= batchAssetLimit || batchSize + size > batchByteLimit)) {
            auto sending = uploadCloudflareAssetBatch(bundle, batch, uploadToken, run);
            co_await sending;
            uploaded += batch.size();
            run.append(QStringLiteral("Uploaded %1 of %2 files…").arg(uploaded).arg(missing.size()));
            // The asset that didn't fit opens the next batch, so none is dropped between two
            // batches.
            batch = {asset};
            batchSize = size;
        } else {
            batch << asset;
            batchSize += size;
        }
    }
    // The loop sends a batch only when a further asset overflows it, so the last one is always
    // still waiting here. With five files and room for two, the loop sends two and two and this
    // sends the fifth.
    if (!batch.isEmpty()) {
        auto sending = uploadCloudflareAssetBatch(bundle, batch, uploadToken, run);
        co_await sending;
        uploaded += batch.size();
        run.append(QStringLiteral("Uploaded %1 of %2 files…").arg(uploaded).arg(missing.size()));
    }
}

// Registers the uploaded keys with Cloudflare. The reply's status isn't looked at and a
// HostingDeployError is dropped, so neither stops the publish.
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

// Writes one form part: the boundary line, the header, an empty line, the value and a line end.
// That last line end matters, since the next boundary, or the closing one, has to start on a line
// of its own.
void appendMultipartField(const QString &name, const QString &value, QByteArray &body, const QByteArray &boundary)
{
    body += "--" + boundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
    body += value.toUtf8() + "\r\n";
}

// The assets come by reference and are read only before the first co_await; the caller keeps its
// list alive over the whole wait as well. Their content must already be uploaded, because the
// request carries hashes and no file data.
QCoro::Task<QJsonObject> createCloudflareDeployment(QString accountID, QString name, const QList<PreparedAsset> &assets,
                                                    QString branch, QString token, HostingCall call)
{
    QJsonObject manifest;
    // The manifest covers the whole site, including files that needed no upload, so a file left
    // out here would be absent from the deployment. Two paths may name the same hash.
    for (const PreparedAsset &asset : assets)
        manifest.insert(asset.manifestPath, asset.hash);
    // A fresh UUID makes it practically impossible for the boundary to turn up inside the manifest
    // or the branch name.
    const QByteArray boundary = "TamvelBoundary-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toLatin1();
    QByteArray body;
    appendMultipartField(QStringLiteral("manifest"), QString::fromUtf8(compact(manifest)), body, boundary);
    const QString trimmedBranch = TextUtil::trimmedWhitespaceAndNewlines(branch);
    // Without the field Cloudflare chooses the branch itself, so a blank setting is left out
    // rather than sent empty.
    if (!trimmedBranch.isEmpty())
        appendMultipartField(QStringLiteral("branch"), trimmedBranch, body, boundary);
    // The two dashes after the boundary mark the end of the form; without them the body would read
    // as cut short.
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

// Forty polls with a pause of 3 seconds come to about two minutes of waiting, plus the time the
// requests take.
constexpr int pollLimit = 40;
constexpr std::chrono::milliseconds pollPause{3000};

// Where a deployment stands: its latest stage and that stage's status.
struct Stage
{
    QString name;
    QString status;
    // Both parts are needed: an earlier stage also reports "success" when it finishes, and the
    // site isn't up until the deploy stage does. A failure or cancellation, by contrast, ends the
    // deployment at whichever stage it comes.
    bool live() const { return name == u"deploy" && status == u"success"; }
    bool ended() const { return status == u"failure" || status == u"canceled"; }
};

// Missing members become empty strings, and an empty stage is neither live nor ended, so a reply
// without "latest_stage" simply leads to another poll.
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
    // The reply to the create request may already carry a final stage, so it is judged before any
    // polling.
    throwIfEnded(latestStage(created), run);
    if (latestStage(created).live())
        co_return created;
    const std::optional<QString> id = stringMember(created, QStringLiteral("id"));
    // Without an id there is nothing to ask about. That is reported as not live yet rather than as
    // a failure, since the deployment was accepted.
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
        // No value means the polling is over without a final stage, and the caller then words its
        // result as unfinished.
        if (!found)
            break;
        const QJsonObject &result = *found;
        const Stage stage = latestStage(result);
        throwIfEnded(stage, run);
        if (stage.live()) {
            run.append(QStringLiteral("Deployment is live."));
            co_return result;
        }
        // Logs on attempts 1, 5, 9 and so on, roughly every 12 seconds, so a long wait shows
        // progress without filling the log.
        if ((poll.attempt() - 1) % 4 == 0)
            run.append(QStringLiteral("Still deploying (%1)…").arg(stage.name.isEmpty() ? QStringLiteral("queued") : stage.name));
    }
    co_return std::nullopt;
}

// Picks the address to show and words the outcome. The created reply stands in for the live one
// when polling ended early, so the address can still be given.
HostingDeployResult cloudflareDeployResult(const std::optional<QJsonObject> &live, const QJsonObject &created, const QString &name,
                                           qsizetype count, const HostingRun &run)
{
    const QJsonObject &deployment = live ? *live : created;
    // Kept, logged and returned only when it is an address a person may open.
    const std::optional<QUrl> deploymentURL = firstUsableURL({stringMember(deployment, QStringLiteral("url"))});
    const QString environment = stringMember(deployment, QStringLiteral("environment")).value_or(QString());
    std::optional<QUrl> production;
    // The production address is built from the project name, not read from the reply. If it
    // doesn't parse strictly it stays empty and the deployment's own address is used.
    if (const QUrl parsed(QStringLiteral("https://") + name + HostingEndpoints::cloudflarePagesDomain(), QUrl::StrictMode);
        parsed.isValid())
        production = parsed;
    // A reply that names no environment counts as production. A production publish shows the
    // project's lasting address first and a preview shows its own build's address, each falling
    // back to the other.
    const bool isProduction = environment.isEmpty() || environment == u"production";
    const std::optional<QUrl> shown = isProduction ? (production ? production : deploymentURL)
                                                   : (deploymentURL ? deploymentURL : production);
    // Logged only when it differs from the address shown, so a preview, which already shows its
    // own build, adds no second line.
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

// The same project name gives the same slug, which is how a later publish finds its project again.
// Names whose slugs agree in the first 58 characters therefore share one project. An empty slug
// throws, since it would leave the request without a project.
QString cloudflareProjectSlug(const QString &projectName)
{
    const QString slug = HostingText::siteSlug(projectName).left(58);
    if (slug.isEmpty())
        throw HostingDeployError::missingField(QStringLiteral("project name"));
    return slug;
}

namespace {

// A multiple of three: the base64 of the pieces one after another is the
// base64 of the whole.
constexpr qint64 base64PieceBytes = 3 * 65536;

// Every started group of three bytes becomes four characters, padding included: 1 byte gives (1 +
// 2) / 3 * 4 = 4, 3 bytes give 4, 4 bytes give 8 and none gives 0.
qint64 base64SizeOf(qint64 bytes)
{
    return (bytes + 2) / 3 * 4;
}

// The file's base64 a piece at a time; its key (Cloudflare's hash of the
// base64 and the extension) and size. False when it can't be read whole
// within the per-file limit.
bool readAsBase64(const FileHandle &source, const QString &extension, const std::function<void(QByteArrayView)> &onText,
                  QString *key, qint64 *size)
{
    // Hashes the encoded text, not the raw bytes, and adds the extension without its dot at the
    // end. The same content as .txt and .html therefore gets two keys, as Cloudflare stores a
    // content type with each.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool read = DeployBundle::readInPieces(source, base64PieceBytes, fileSizeLimit, [&](QByteArrayView piece) {
        // fromRawData() only borrows the piece, which is fine because toBase64() returns a text of
        // its own. Padding can appear only where a piece isn't a multiple of three bytes, so every
        // piece but the last has to be full.
        const QByteArray text = QByteArray::fromRawData(piece.data(), piece.size()).toBase64();
        hash.addData(text);
        if (onText)
            onText(text);
    }, size);
    hash.addData(extension.toUtf8());
    *key = QString::fromLatin1(hash.result().toHex().left(32));
    // The key is filled in even when reading failed, so callers must look at the result before
    // using it.
    return read;
}

// Lets Qt do the escaping by writing a one-element array and cutting off its brackets: ["a\"b"]
// becomes "a\"b", with the outer quotes kept.
QByteArray jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

// Blocks until every file is done, so it belongs on a worker thread. The callback is called from
// several threads at once and must cope with that. The result keeps the bundle's order.
QList<PreparedAsset> prepareCloudflareAssets(const ProjectDeployBundle &bundle, const std::function<void(const QString &name)> &hashed)
{
    // Each file is read and hashed on its own, a piece at a time, so the files share the cores.
    struct Prepared
    {
        std::optional<PreparedAsset> asset;
        std::optional<HostingDeployError> error;
    };
    const std::function<Prepared(const ProjectDeployFile &)> prepare = [&bundle, &hashed](const ProjectDeployFile &file) -> Prepared {
        auto tooLarge = [&file](qint64 size) {
            return HostingDeployError::api(QStringLiteral("%1 is %2, above Cloudflare Pages' 25 MB per-file limit.")
                                               .arg(file.relativePath, HostingText::fileSize(size)));
        };
        const QString extension = QFileInfo(file.relativePath).suffix();
        QString key;
        qint64 size = 0;
        try {
            const FileHandle source = DeployBundle::openBundleFile(bundle, file);
            struct stat status;
            // The size is asked of the open handle, so it belongs to the very file that is about
            // to be read, and an oversized file is refused before any of it is hashed.
            if (::fstat(source.fd(), &status) == 0 && status.st_size > fileSizeLimit)
                return {std::nullopt, tooLarge(status.st_size)};
            // A file can grow past the limit while it is read, so the size is asked again to tell
            // that case from a plain read error.
            if (!readAsBase64(source, extension, {}, &key, &size))
                return {std::nullopt, ::fstat(source.fd(), &status) == 0 && status.st_size > fileSizeLimit
                                          ? tooLarge(status.st_size)
                                          : HostingDeployError::api(file.relativePath + QStringLiteral(": couldn't read the file."))};
        } catch (const HostingDeployError &error) {
            return {std::nullopt, error};
        }
        if (hashed)
            hashed(file.relativePath);
        // The size recorded is the count of bytes actually read, so the base64 size and the later
        // comparison match the content that was hashed.
        return {PreparedAsset{QStringLiteral("/") + file.relativePath, key, DeployBundle::mimeTypeForExtension(extension),
                              base64SizeOf(size), size, file},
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

// Writes a JSON array with one object per asset, holding its key, base64 value and content type,
// and returns the size and SHA-256 of the whole text. The files are streamed in pieces, so memory
// use doesn't grow with the batch. When it throws, a partial file stays at the path for the caller
// to remove.
BatchBody writeCloudflareBatch(const ProjectDeployBundle &bundle, const QList<PreparedAsset> &batch, const QString &path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw HostingDeployError::api(out.errorString());
    QCryptographicHash digest(QCryptographicHash::Sha256);
    qint64 size = 0;
    bool written = true;
    const auto put = [&](QByteArrayView bytes) {
        // Once a write fails, the flag stays false and later writes are skipped, which lets the
        // one test at the end cover them all.
        written = written && out.write(bytes.data(), bytes.size()) == bytes.size();
        digest.addData(bytes);
        size += bytes.size();
    };
    put("[");
    for (qsizetype n = 0; n < batch.size(); ++n) {
        const PreparedAsset &asset = batch.at(n);
        put(QByteArray(n == 0 ? "" : ",") + "{\"key\":" + jsonString(asset.hash) + ",\"value\":\"");
        const FileHandle source = DeployBundle::openBundleFile(bundle, asset.file);
        QString key;
        qint64 read = 0;
        // The file is read a second time here, so it could have been edited since it was hashed.
        // Its key and byte count must come out as before, or new content would be stored under the
        // old key. The base64 goes between the quotes as it is, because its alphabet has nothing
        // that JSON must escape.
        if (!readAsBase64(source, QFileInfo(asset.file.relativePath).suffix(), put, &key, &read) || key != asset.hash
            || read != asset.byteCount)
            throw HostingDeployError::changedWhilePublishing(asset.file.relativePath);
        put("\",\"metadata\":{\"contentType\":" + jsonString(asset.contentType) + "},\"base64\":true}");
    }
    put("]");
    // QFile buffers its writes, so a full disk may show up only when the buffer is flushed.
    if (!written || !out.flush())
        throw HostingDeployError::api(out.errorString());
    return {size, digest.result()};
}

// A project without a name gives no entry, as the name is what later requests address it by. A
// missing id falls back to the name, and a missing subdomain just leaves the detail empty.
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

// The order matters: the upload token's path names the project, the missing check needs the
// hashes, and the deployment may only name content already uploaded. An error before the
// deployment is created leaves the live site as it was, though a new project or some uploaded
// files may remain on Cloudflare.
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
    // The bundle and the callback are copied into the worker, so it can finish even if this
    // coroutine is gone by then.
    auto preparing = QtConcurrent::run([bundle, hashed = run.hashed]() -> Outcome {
        try {
            return {prepareCloudflareAssets(bundle, hashed), std::nullopt};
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
    // Filters the full list instead of walking the set, which keeps the bundle's order and brings
    // back the path, size and type that a bare key lacks.
    for (const PreparedAsset &asset : assets)
        if (missingKeys.contains(asset.hash))
            missing << asset;
    if (missing.isEmpty()) {
        run.append(QStringLiteral("Every file is already on Cloudflare — nothing to upload."));
    } else {
        run.append(QStringLiteral("Uploading %1 new or changed files…").arg(missing.size()));
        auto uploading = uploadMissingCloudflareAssets(bundle, missing, uploadToken, run);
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
    // The count given is that of the whole site, so the closing message says the same number
    // whether or not anything had to be uploaded.
    co_return cloudflareDeployResult(live, deployment, name, assets.size(), run);
}

// Uses the given account, or the first one the token can list when it is blank. Entries without a
// name are left out, and a "result" that isn't a usable list gives no sites rather than an error.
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
