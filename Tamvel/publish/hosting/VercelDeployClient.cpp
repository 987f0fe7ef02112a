/*
 * Publishes a bundle to Vercel through its web API and lists an account's projects. A deploy
 * hashes the files on a worker thread, uploads them one after another under their SHA-1, creates a
 * deployment that names them by path, digest and size, then polls until it is ready, has failed or
 * the poll gives up. The creation request carries no file contents, so the uploads have to come
 * first. One list from the hashing pass feeds both steps, which keeps them in agreement. A poll
 * that runs out is not an error: it gives a result marked as unfinished.
 */
#include "publish/hosting/VercelDeployClient.h"

#include "platform/TextUtil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <limits>

using HostingText::stringMember;

namespace VercelDeployClient {

namespace {

// With the pause below, 40 rounds of 3000 ms come to about two minutes of waiting, the requests'
// own time not counted.
constexpr int vercelPollLimit = 40;
constexpr std::chrono::milliseconds vercelPollPause{3000};

// What the hashing pass found of a file; its bytes are read again as they go up.
struct PreparedFile
{
    ProjectDeployFile file;
    // Lowercase hex, 40 characters: sent as the upload's digest header and again in the
    // deployment's file list.
    QString sha;
    // Counted from the bytes that were hashed, not taken from the bundle's own figure, so size and
    // digest describe the same content.
    qint64 size = 0;
};

// 1,048,576 bytes at a time, so a large file is never held whole in memory while it is hashed.
constexpr qint64 hashPieceBytes = 1 << 20;

// The team id travels as one encoded query value, never as part of the address.
QUrl withTeam(QUrl url, const QString &teamID, QList<std::pair<QString, QString>> items = {})
{
    // Values are encoded before they are added: "a&b" goes in as "a%26b" and can't start a second
    // query item.
    QUrlQuery query;
    for (const auto &[key, value] : items)
        query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    // An empty team id is left out altogether rather than sent as a blank parameter.
    if (!teamID.isEmpty())
        query.addQueryItem(QStringLiteral("teamId"), QString::fromLatin1(QUrl::toPercentEncoding(teamID)));
    // This replaces whatever query the address had, so further items have to come in through the
    // items argument.
    url.setQuery(query);
    return url;
}

QUrl apiURL(const QString &path)
{
    // For fixed paths written in this code; an id out of a reply goes through appendingSegments
    // instead, as in pollVercelDeployment.
    return HostingEndpoints::appending(HostingEndpoints::vercelAPIBase(), path);
}

// Each file's SHA-1 and size, read a piece at a time; on a worker thread.
QList<PreparedFile> prepareVercelFiles(const ProjectDeployBundle &bundle, const HostingRun &run)
{
    QList<PreparedFile> prepared;
    prepared.reserve(bundle.files.size());
    for (const ProjectDeployFile &file : bundle.files) {
        // A cancel is noticed between files, so one that comes in the middle of a large file waits
        // until that file is hashed.
        run.throwIfCancelled();
        const FileHandle opened = DeployBundle::openBundleFile(bundle, file);
        QCryptographicHash hash(QCryptographicHash::Sha1);
        qint64 size = 0;
        // The piece limit is the largest qint64, which means no size cap here. One unreadable file
        // ends the whole pass, before anything has been uploaded.
        if (!DeployBundle::readInPieces(opened, hashPieceBytes, std::numeric_limits<qint64>::max(),
                                        [&hash](QByteArrayView piece) { hash.addData(piece); }, &size))
            throw HostingDeployError::api(file.relativePath + QStringLiteral(": couldn't read the file."));
        prepared << PreparedFile{file, QString::fromLatin1(hash.result().toHex()), size};
        // The hook is optional and runs on the worker thread, once the file's entry is in the
        // list.
        if (run.hashed)
            run.hashed(file.relativePath);
    }
    return prepared;
}

QCoro::Task<QList<PreparedFile>> prepareVercelFilesOffThread(ProjectDeployBundle bundle, HostingRun run)
{
    // The error travels back as a value: a worker's exception would be wrapped.
    struct Outcome
    {
        QList<PreparedFile> files;
        std::optional<HostingDeployError> error;
    };
    // Bundle and run are captured by copy, so the worker doesn't lean on this coroutine's frame
    // while it hashes.
    auto hashing = QtConcurrent::run([bundle, run]() -> Outcome {
        try {
            return {prepareVercelFiles(bundle, run), std::nullopt};
        } catch (const HostingDeployError &error) {
            return {{}, error};
        }
    });
    Outcome outcome = co_await hashing;
    // Thrown again on the awaiting side as the same error type, so a cancel during hashing still
    // reaches the caller as a HostingDeployError with its kind.
    if (outcome.error)
        throw *outcome.error;
    co_return std::move(outcome.files);
}

QString rejectedTokenText()
{
    // Without its scheme the address still starts with two slashes; the loop takes them off,
    // leaving "vercel.com/account/tokens" for the sentence.
    QString page = VercelDeployClient::tokenPage().toString(QUrl::RemoveScheme);
    while (page.startsWith(u'/'))
        page.remove(0, 1);
    return QStringLiteral("Vercel rejected the access token. If you signed in with Vercel, your app needs the Read/Write "
                          "Deployment and Read/Write Project permissions — enable them, then disconnect and sign in again "
                          "so the new token carries them. Otherwise paste a token from ")
        + page + u'.';
}

// The file goes up from disk as the connection takes it, held to the size
// and digest it was hashed with.
QCoro::Task<void> uploadVercelFile(const ProjectDeployBundle &bundle, const PreparedFile &file, QString token, QString teamID,
                                   HostingCall call)
{
    // Bundle and file are references held across a suspension, so the caller must keep both alive
    // until this task ends; deployToVercel does, by awaiting it at once.
    HostingRequest request{"POST", withTeam(apiURL(QStringLiteral("v2/files")), teamID), token, "application/octet-stream",
                           {{"x-vercel-digest", file.sha.toLatin1()}}};
    // The hex digest is turned back into its 20 raw bytes here, while the header above carries the
    // hex text.
    request.fileBody = HttpFileBody{std::make_shared<const FileHandle>(DeployBundle::openBundleFile(bundle, file.file)),
                                    file.size, QCryptographicHash::Sha1, QByteArray::fromHex(file.sha.toLatin1())};
    request.fileBodyName = file.file.relativePath;
    auto sending = sendHostingRequest(request, std::nullopt, call);
    const HostingReply reply = co_await sending;
    if (reply.status >= 200 && reply.status <= 299)
        co_return;
    // Both statuses are answered with advice about the token; other failures show the status and
    // what Vercel's reply says.
    if (reply.status == 401 || reply.status == 403)
        throw HostingDeployError::api(rejectedTokenText());
    throw HostingDeployError::api(QStringLiteral("Couldn't upload %1 to Vercel (HTTP %2). ").arg(file.file.relativePath).arg(reply.status)
                                  + readHostingErrorBody(reply.body));
}

QCoro::Task<QJsonObject> createVercelDeployment(QString name, const QList<PreparedFile> &files,
                                                HostingDeploySettings settings, QString token, QString teamID,
                                                HostingCall call)
{
    QJsonArray listed;
    for (const PreparedFile &file : files)
        listed.append(QJsonObject{{QStringLiteral("file"), file.file.relativePath},
                                  {QStringLiteral("sha"), file.sha},
                                  {QStringLiteral("size"), double(file.size)}});
    // The project settings go out as explicit nulls, so this request names no framework, build
    // command or output directory for the uploaded files.
    QJsonObject body{{QStringLiteral("name"), name},
                     {QStringLiteral("files"), listed},
                     {QStringLiteral("projectSettings"), QJsonObject{{QStringLiteral("framework"), QJsonValue::Null},
                                                                     {QStringLiteral("buildCommand"), QJsonValue::Null},
                                                                     {QStringLiteral("installCommand"), QJsonValue::Null},
                                                                     {QStringLiteral("devCommand"), QJsonValue::Null},
                                                                     {QStringLiteral("outputDirectory"), QJsonValue::Null}}}};
    // Without a target Vercel makes a preview deployment.
    if (settings.isProduction)
        body.insert(QStringLiteral("target"), QStringLiteral("production"));
    // forceNew asks for a fresh deployment even when the same files were deployed before.
    HostingRequest request{"POST", withTeam(apiURL(QStringLiteral("v13/deployments")), teamID, {{QStringLiteral("forceNew"), QStringLiteral("1")}}),
                           token, "application/json", {}};
    auto sending = sendHostingRequest(request, QJsonDocument(body).toJson(QJsonDocument::Compact), call);
    const HostingReply reply = co_await sending;
    // The status is checked before the body is parsed, so an error page that isn't JSON is still
    // reported with its HTTP status.
    if (reply.status < 200 || reply.status > 299)
        throw HostingDeployError::api(QStringLiteral("Vercel couldn't create the deployment (HTTP %1). ").arg(reply.status)
                                      + readHostingErrorBody(reply.body));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw HostingDeployError::api(QStringLiteral("Vercel deployment: ") + parseError.errorString());
    // Valid JSON such as "[]" gets this far, but the caller needs an object to read the id,
    // address and aliases from.
    if (!document.isObject())
        throw HostingDeployError::unexpectedResponse(QStringLiteral("Vercel deployment"));
    co_return document.object();
}

// Gives the deployment once it is ready and nothing when the poll runs out; a failed or cancelled
// build throws instead.
QCoro::Task<std::optional<QJsonObject>> pollVercelDeployment(QString deploymentID, QString token, QString teamID,
                                                             HostingRun run)
{
    // The id comes from Vercel's reply, so it is added as a path segment of its own. The address
    // is the same in each round and is built once.
    const QUrl status = withTeam(HostingEndpoints::appendingSegments(HostingEndpoints::vercelAPIBase(), {QStringLiteral("v13"), QStringLiteral("deployments"), deploymentID}), teamID);
    DeployPoll poll(QStringLiteral("Vercel"), run, vercelPollLimit, vercelPollPause);
    for (;;) {
        auto fetching = poll.nextAbout(HostingRequest{"GET", status, token, {}, {}}, deploymentID, QStringLiteral("deployment"));
        const std::optional<QJsonObject> found = co_await fetching;
        if (!found)
            break;
        const QJsonObject &deployment = *found;
        // readyState is preferred and status stands in for it; with neither, the state is empty
        // and counts as still waiting.
        const QString state = stringMember(deployment, QStringLiteral("readyState"))
                                  .value_or(stringMember(deployment, QStringLiteral("status")).value_or(QString()));
        const QString upper = state.toUpper();
        if (upper == u"READY") {
            run.append(QStringLiteral("Deployment is live."));
            co_return deployment;
        }
        if (upper == u"ERROR" || upper == u"CANCELED") {
            const QString line = QStringLiteral("Vercel reported the deployment as %1.").arg(state.toLower());
            run.append(line);
            // A build that failed or was cancelled publishes nothing: that is no success.
            throw HostingDeployError::api(line);
        }
        // Attempts 1, 5, 9 and so on write a line and the three between stay quiet, which keeps a
        // slow build from flooding the log.
        if ((poll.attempt() - 1) % 4 == 0)
            run.append(QStringLiteral("Vercel is building (%1)…").arg(state.isEmpty() ? QStringLiteral("queued") : state.toLower()));
    }
    co_return std::nullopt;
}

// All or nothing: one item that isn't a string gives no list at all, while an empty array gives an
// empty list. The difference matters to callers that fall back with value_or.
std::optional<QStringList> stringArray(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        return std::nullopt;
    QStringList strings;
    for (const QJsonValue &item : value.toArray()) {
        if (!item.isString())
            return std::nullopt;
        strings << item.toString();
    }
    return strings;
}

HostingDeployResult vercelDeployResult(const std::optional<QJsonObject> &polled, const QJsonObject &creation,
                                       const HostingDeploySettings &settings, const QString &name, qsizetype fileCount,
                                       const HostingRun &run)
{
    // When polling brought nothing, the creation reply stands in, so an address can still be shown
    // for a deployment that isn't ready.
    const QJsonObject final = polled.value_or(creation);
    const QString host = stringMember(final, QStringLiteral("url"))
                             .value_or(stringMember(creation, QStringLiteral("url")).value_or(QString()));
    std::optional<QUrl> deploymentURL;
    if (!host.isEmpty())
        if (const QUrl url(QStringLiteral("https://") + host, QUrl::StrictMode); url.isValid())
            deploymentURL = url;
    // The creation reply's aliases are used only when the final object has no usable list; an
    // empty list there counts as an answer.
    QStringList aliases = stringArray(final, QStringLiteral("alias"))
                              .value_or(stringArray(creation, QStringLiteral("alias")).value_or(QStringList{}));
    // The shortest alias is taken as the address to show: "shop.vercel.app" (15 characters) comes
    // before "shop-team.vercel.app" (20). The stable sort keeps Vercel's order between equal
    // lengths.
    std::stable_sort(aliases.begin(), aliases.end(), [](const QString &a, const QString &b) { return a.size() < b.size(); });
    std::optional<QUrl> firstAlias;
    for (const QString &alias : std::as_const(aliases))
        if (const QUrl url(QStringLiteral("https://") + alias, QUrl::StrictMode); url.isValid()) {
            firstAlias = url;
            break;
        }
    // Production prefers the alias, which outlasts a single build; a preview prefers its own
    // build's address. Each falls back to the other.
    const std::optional<QUrl> shown = settings.isProduction ? (firstAlias ? firstAlias : deploymentURL)
                                                            : (deploymentURL ? deploymentURL : firstAlias);
    if (settings.isProduction && deploymentURL
        && (!shown || deploymentURL->toString(QUrl::FullyEncoded) != shown->toString(QUrl::FullyEncoded)))
        run.append(QStringLiteral("This exact build is also at ") + deploymentURL->toString(QUrl::FullyEncoded));
    // Only a deployment Vercel said is ready is live.
    const QString state = stringMember(final, QStringLiteral("readyState"))
                              .value_or(stringMember(final, QStringLiteral("status")).value_or(QString()));
    // pollVercelDeployment returns a value only for READY, so having one is proof enough.
    // Otherwise the creation reply may itself say it is ready.
    const bool finished = polled.has_value() || state.toUpper() == u"READY";
    if (!finished)
        return HostingDeployResult{shown,
                                   QStringLiteral("Uploaded %1 files to %2 on Vercel. The deployment wasn't ready when Tamvel "
                                                  "stopped waiting, so it isn't live yet: check it on Vercel in a few minutes, "
                                                  "or publish again.")
                                       .arg(fileCount)
                                       .arg(name),
                                   false};
    return HostingDeployResult{shown, QStringLiteral("Deployed %1 files to %2 on Vercel.").arg(fileCount).arg(name)};
}

} // namespace

QString vercelProjectSlug(const QString &projectName)
{
    // A name with nothing usable in it stops the deploy here, before any hashing or request,
    // because deployToVercel asks for the slug first.
    const QString slug = HostingText::siteSlug(projectName);
    if (slug.isEmpty())
        throw HostingDeployError::missingField(QStringLiteral("project name"));
    return slug;
}

std::optional<HostingSite> vercelSiteFromJSON(const QJsonObject &project)
{
    // The name is required; a project without an id is still listed, with its name in the id's
    // place.
    const std::optional<QString> name = stringMember(project, QStringLiteral("name"));
    if (project.isEmpty() || !name)
        return std::nullopt;
    std::optional<QString> detail;
    // A missing level reads as an empty object, so a project never deployed to production simply
    // ends up without a detail.
    const QJsonValue aliases = project.value(QStringLiteral("targets")).toObject().value(QStringLiteral("production"))
                                   .toObject().value(QStringLiteral("alias"));
    if (aliases.isArray() && !aliases.toArray().isEmpty() && aliases.toArray().first().isString())
        detail = QStringLiteral("https://") + aliases.toArray().first().toString();
    return HostingSite{stringMember(project, QStringLiteral("id")).value_or(*name), *name, detail};
}

QCoro::Task<HostingDeployResult> deployToVercel(ProjectDeployBundle bundle, QString token,
                                                HostingDeploySettings settings, HostingRun run)
{
    const QString name = vercelProjectSlug(settings.projectName);
    // An account id of only spaces becomes empty here, and withTeam then leaves the team out.
    const QString teamID = TextUtil::trimmedWhitespaceAndNewlines(settings.accountID);
    qint64 total = 0;
    for (const ProjectDeployFile &file : std::as_const(bundle.files))
        total += file.size;
    run.append(QStringLiteral("Hashing %1 files (%2)…").arg(bundle.files.size()).arg(HostingText::fileSize(total)));
    auto hashing = prepareVercelFilesOffThread(bundle, run);
    const QList<PreparedFile> files = co_await hashing;
    run.append(QStringLiteral("Uploading files to Vercel…"));
    // Counted from 1 so the progress lines read naturally: 23 files report at 10, 20 and 23. Files
    // go up one at a time, with a cancel check before each.
    for (qsizetype n = 1; n <= files.size(); ++n) {
        run.throwIfCancelled();
        auto uploading = uploadVercelFile(bundle, files.at(n - 1), token, teamID, run);
        co_await uploading;
        if (n % 10 == 0 || n == files.size())
            run.append(QStringLiteral("Uploaded %1 of %2 files…").arg(n).arg(files.size()));
    }
    run.append(QStringLiteral("Creating the deployment…"));
    auto creating = createVercelDeployment(name, files, settings, token, teamID, run);
    const QJsonObject creation = co_await creating;
    std::optional<QJsonObject> final;
    // Without an id there is nothing to poll, and the result is then judged from the creation
    // reply alone.
    if (const std::optional<QString> id = stringMember(creation, QStringLiteral("id"))) {
        auto polling = pollVercelDeployment(*id, token, teamID, run);
        final = co_await polling;
    }
    co_return vercelDeployResult(final, creation, settings, name, files.size(), run);
}

QCoro::Task<QList<HostingSite>> listVercelProjects(QString token, QString teamID, CancelToken cancel)
{
    const QUrl url = withTeam(apiURL(QStringLiteral("v9/projects")), teamID, {{QStringLiteral("limit"), QStringLiteral("100")}});
    auto listing = sendHostingRequest(HostingRequest{"GET", url, token, {}, {}}, std::nullopt, cancel);
    const HostingReply reply = co_await listing;
    if (reply.status < 200 || reply.status > 299)
        throw HostingDeployError::api(QStringLiteral("Couldn't list your Vercel projects (HTTP %1). ").arg(reply.status)
                                      + readHostingErrorBody(reply.body));
    // A body that doesn't parse, or has no projects array, reads as an empty array here and not as
    // an error.
    const QJsonValue projects = QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("projects"));
    QList<HostingSite> sites;
    // Entries without a name are skipped, so one odd project doesn't spoil the list.
    for (const QJsonObject &object : jsonObjectArray(projects.toArray()).value_or(QList<QJsonObject>{}))
        if (std::optional<HostingSite> site = vercelSiteFromJSON(object))
            sites << *site;
    sortHostingSites(sites);
    co_return sites;
}

QUrl tokenPage()
{
    // rejectedTokenText builds its closing words from this address, so a change here changes that
    // message too.
    return QUrl(QStringLiteral("https://vercel.com/account/tokens"));
}

} // namespace VercelDeployClient
