/*
 * Publishes a site to Netlify as one zip archive. deployToNetlify runs the steps in order: turn
 * the project name into a slug, find or create the site of that name, pack and hash the archive on
 * a worker thread, upload it, then poll the deploy until it is ready, fails or the polls run out.
 * The HostingRun passed along carries the log, the stop and the clock, and failures are thrown as
 * HostingDeployError. Running out of polls is no failure: the result then says that the deploy
 * isn't finished. Listing the account's sites stands apart from this path and needs only a token.
 */
#include "publish/hosting/NetlifyDeployClient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QScopeGuard>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <cerrno>
#include <cstring>
#include <limits>

#include <fcntl.h>

using HostingText::stringMember;

namespace NetlifyDeployClient {

namespace {

// With the pause before each poll, 40 polls of 3 s come to about two minutes of waiting, plus the
// time the requests take.
constexpr int netlifyPollLimit = 40;
constexpr std::chrono::milliseconds netlifyPollPause{3000};
// Also the test for the last page in findNetlifySite, so it must match what the query asks for.
constexpr int sitesPerPage = 100;
constexpr int sitePagesLimit = 50; // five thousand sites

// Each segment is percent-encoded whole, so an id or name can't add a path level of its own.
// Content type and extra headers start empty; callers that send a body set the type themselves.
HostingRequest netlifyRequest(const QByteArray &method, const QStringList &segments, const QString &token)
{
    return HostingRequest{method, HostingEndpoints::appendingSegments(HostingEndpoints::netlifyAPIBaseURL(), segments),
                          token, {}, {}};
}

HostingDeployError rejectedToken()
{
    return HostingDeployError::api(QStringLiteral("Netlify rejected the access token. Reconnect your account or paste a new token."));
}

// The site by its address, else by its name among the account's sites, page by
// page; none only when Netlify said it has no such site.
QCoro::Task<std::optional<QJsonObject>> findNetlifySite(QString name, QString token, HostingCall call)
{
    // Asks for the site by its full domain, "my-site.netlify.app" for the name "my-site", which
    // usually spares the walk through the pages.
    auto direct = sendHostingRequest(netlifyRequest("GET", {QStringLiteral("sites"), name + HostingEndpoints::netlifySiteDomain()}, token),
                                     std::nullopt, call);
    const HostingReply found = co_await direct;
    const QJsonDocument foundDocument = QJsonDocument::fromJson(found.body);
    if (found.status >= 200 && found.status <= 299 && foundDocument.isObject())
        co_return foundDocument.object();
    if (found.status == 401)
        throw rejectedToken();
    // A 404 goes on to the listing, and so does a 2xx reply whose body isn't an object. Any other
    // status must end here: taken for "no such site", a 403 or 500 would lead
    // findOrCreateNetlifySite to create one.
    if (found.status != 404 && (found.status < 200 || found.status > 299))
        throw HostingDeployError::api(QStringLiteral("Couldn't look up the %1 site on Netlify (HTTP %2). ").arg(name).arg(found.status)
                                      + readHostingErrorBody(found.body));

    for (int page = 1; page <= sitePagesLimit; ++page) {
        HostingRequest request = netlifyRequest("GET", {QStringLiteral("sites")}, token);
        request.url.setQuery(QStringLiteral("per_page=%1&page=%2").arg(sitesPerPage).arg(page));
        auto listing = sendHostingRequest(request, std::nullopt, call);
        const HostingReply list = co_await listing;
        if (list.status == 401)
            throw rejectedToken();
        if (list.status < 200 || list.status > 299)
            throw HostingDeployError::api(QStringLiteral("Couldn't reach Netlify (HTTP %1). ").arg(list.status)
                                          + readHostingErrorBody(list.body));
        const QJsonArray listed = QJsonDocument::fromJson(list.body).array();
        // The names are compared exactly. The wanted one is already a lower-case slug from
        // netlifySiteSlug.
        for (const QJsonObject &site : jsonObjectArray(listed).value_or(QList<QJsonObject>{}))
            if (stringMember(site, QStringLiteral("name")) == name)
                co_return site;
        // A page that isn't full is the last. With 230 sites the pages hold 100, 100 and 30, and
        // the search stops after the third; with exactly 200, a third and empty page ends it.
        if (listed.size() < sitesPerPage)
            break;
    }
    co_return std::nullopt;
}

// Returns the site object from Netlify's reply, which has the same use as one found by lookup:
// deployToNetlify takes the "id" from it and netlifyDeployResult the addresses.
QCoro::Task<QJsonObject> createNetlifySite(QString name, QString token, HostingRun run)
{
    run.append(QStringLiteral("No site named %1 yet — creating it…").arg(name));
    HostingRequest request = netlifyRequest("POST", {QStringLiteral("sites")}, token);
    request.contentType = "application/json";
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("name"), name}}).toJson(QJsonDocument::Compact);
    auto creating = sendHostingRequest(request, body, run);
    const HostingReply reply = co_await creating;
    // Handled before the general failure so that the person reads what to change, namely the name,
    // instead of a bare status.
    if (reply.status == 422)
        throw HostingDeployError::api(QStringLiteral("Netlify already has a site called “%1” owned by someone else. Site "
                                                     "names are global on Netlify — pick a different one.")
                                          .arg(name));
    if (reply.status < 200 || reply.status > 299)
        throw HostingDeployError::api(QStringLiteral("Couldn't create the Netlify site (HTTP %1). ").arg(reply.status)
                                      + readHostingErrorBody(reply.body));
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (!document.isObject())
        throw HostingDeployError::unexpectedResponse(QStringLiteral("Netlify site creation"));
    const QJsonObject site = document.object();
    // Used for the log line alone. The https address comes first, then the plain one, then the
    // domain built from the name.
    const QString address = stringMember(site, QStringLiteral("ssl_url"))
                                .value_or(stringMember(site, QStringLiteral("url"))
                                              .value_or(name + HostingEndpoints::netlifySiteDomain()));
    run.append(QStringLiteral("Created ") + address);
    co_return site;
}

// Creates a site only when the lookup returned none. A lookup that failed has thrown by then, so
// an outage or a refused token never reaches the creation.
QCoro::Task<QJsonObject> findOrCreateNetlifySite(QString name, QString token, HostingRun run)
{
    auto finding = findNetlifySite(name, token, run);
    const std::optional<QJsonObject> found = co_await finding;
    if (found) {
        run.append(QStringLiteral("Found the existing site."));
        co_return *found;
    }
    auto creating = createNetlifySite(name, token, run);
    co_return co_await creating;
}

// Returns the deploy once it is ready, and none when there is no id to ask about or the polls are
// over. Throws when Netlify reports that the deploy failed.
QCoro::Task<std::optional<QJsonObject>> pollNetlifyDeploy(std::optional<QString> deployID, QString token, HostingRun run)
{
    if (!deployID)
        co_return std::nullopt;
    DeployPoll poll(QStringLiteral("Netlify"), run, netlifyPollLimit, netlifyPollPause);
    const HostingRequest request = netlifyRequest("GET", {QStringLiteral("deploys"), *deployID}, token);
    for (;;) {
        auto fetching = poll.nextAbout(request, *deployID, QStringLiteral("deploy"));
        const std::optional<QJsonObject> found = co_await fetching;
        // None means that DeployPoll has stopped, whether at its limit or because it gave up. The
        // upload itself has succeeded, so this ends in a log line and not in an error.
        if (!found)
            break;
        const QJsonObject &deploy = *found;
        // A reply without a state is neither ready nor failed: it is logged as "queued" and polled
        // again.
        const QString state = stringMember(deploy, QStringLiteral("state")).value_or(QString());
        if (state == u"ready") {
            run.append(QStringLiteral("Deploy is live."));
            co_return deploy;
        }
        if (state == u"error")
            throw HostingDeployError::api(stringMember(deploy, QStringLiteral("error_message"))
                                              .value_or(QStringLiteral("Netlify reported a build error.")));
        // Logs at attempts 1, 5, 9 and so on, about every 12 s with the 3 s pause, so the log
        // shows progress without a line for each poll.
        if ((poll.attempt() - 1) % 4 == 0)
            run.append(QStringLiteral("Still processing (%1)…").arg(state.isEmpty() ? QStringLiteral("queued") : state));
    }
    run.append(QStringLiteral("Netlify is taking a while — the deploy will finish on its own."));
    co_return std::nullopt;
}

// The first of the keys, in order, that holds a string.
std::optional<QString> firstString(const QList<std::pair<const QJsonObject *, const char *>> &candidates)
{
    // A null object is passed over, which lets netlifyDeployResult list the final deploy's keys
    // even when polling ended without one.
    for (const auto &[object, key] : candidates)
        if (object)
            if (std::optional<QString> text = stringMember(*object, QLatin1String(key)))
                return text;
    return std::nullopt;
}

// Chooses the address to show and words the summary from three replies: the polled deploy if there
// is one, the upload's reply and the site.
HostingDeployResult netlifyDeployResult(const std::optional<QJsonObject> &final, const QJsonObject &upload,
                                        const QJsonObject &site, const QString &name, const ProjectDeployBundle &bundle,
                                        const HostingDeploySettings &settings, const HostingRun &run)
{
    // Points into the caller's optional, so it holds only for the length of this call.
    const QJsonObject *finalObject = final ? &*final : nullptr;
    // The deploy's own addresses come first, those of the polled deploy before those of the
    // upload's reply. "ssl_url" is the last resort, after every key that names the deploy.
    const std::optional<QString> deployText = firstString({{finalObject, "deploy_ssl_url"},
                                                           {finalObject, "deploy_url"},
                                                           {&upload, "deploy_ssl_url"},
                                                           {&upload, "deploy_url"},
                                                           {finalObject, "ssl_url"},
                                                           {&upload, "ssl_url"}});
    const std::optional<QUrl> deployURL = HostingText::firstUsableURL({deployText});
    // Falls from what the site object says to what the deploy's address implies, and last to the
    // domain built from the name, so a sparse reply still leaves an address to show.
    const std::optional<QUrl> siteURL = HostingText::firstUsableURL(
        {stringMember(site, QStringLiteral("ssl_url")), stringMember(site, QStringLiteral("url")),
         netlifySiteURLFromDeployURL(deployURL), QStringLiteral("https://") + name + HostingEndpoints::netlifySiteDomain()});
    // A production publish shows the site's address and a draft shows the deploy's, each with the
    // other as fallback.
    const std::optional<QUrl> shown = settings.isProduction ? (siteURL ? siteURL : deployURL) : (deployURL ? deployURL : siteURL);
    // Applies when the address shown isn't the deploy's own, as for a production publish with both
    // known. A draft that has a deploy address shows that one already, so nothing is added.
    if (deployURL && deployURL != shown)
        run.append(QStringLiteral("This exact build is also at ") + deployURL->toString(QUrl::FullyEncoded));
    // Only a deploy Netlify said is ready is live; one still processing when the polls ran out isn't yet.
    const bool finished = final.has_value() || stringMember(upload, QStringLiteral("state")) == u"ready";
    const QString notYet = QStringLiteral(" It wasn't ready when Tamvel stopped waiting, so it isn't live yet: check the deploy "
                                          "on Netlify in a few minutes, or publish again.");
    // "Published" is said only of a finished production deploy. One still processing is "Uploaded"
    // with the notice added, and a draft is "Uploaded" either way, with the notice only while
    // unfinished.
    const QString summary = settings.isProduction
        ? (finished ? QStringLiteral("Published %1 files to %2 on Netlify.").arg(bundle.files.size()).arg(name)
                    : QStringLiteral("Uploaded %1 files to %2 on Netlify.").arg(bundle.files.size()).arg(name) + notYet)
        : QStringLiteral("Uploaded %1 files as a Netlify draft deploy. Draft deploys have their own URL and don't change "
                         "your live site.")
                  .arg(bundle.files.size())
              + (finished ? QString() : notYet);
    return HostingDeployResult{shown, summary, finished};
}

} // namespace

// "My Site!" becomes "my-site". A name without any letter or digit, such as "!!!", leaves nothing
// and throws, since every later step needs a name.
QString netlifySiteSlug(const QString &projectName)
{
    const QString slug = HostingText::siteSlug(projectName);
    if (slug.isEmpty())
        throw HostingDeployError::missingField(QStringLiteral("site name"));
    return slug;
}

// Gives none for a site without a name, which listNetlifySites then leaves out. A missing id is
// replaced by the name, so the entry still has something to be told apart by.
std::optional<HostingSite> netlifySiteFromJSON(const QJsonObject &site)
{
    const std::optional<QString> name = stringMember(site, QStringLiteral("name"));
    if (site.isEmpty() || !name)
        return std::nullopt;
    std::optional<QString> detail = stringMember(site, QStringLiteral("ssl_url"));
    if (!detail)
        detail = stringMember(site, QStringLiteral("url"));
    return HostingSite{stringMember(site, QStringLiteral("id")).value_or(*name), *name, detail};
}

std::optional<QString> netlifySiteURLFromDeployURL(const std::optional<QUrl> &deployURL)
{
    if (!deployURL || deployURL->host().isEmpty())
        return std::nullopt;
    const QString host = deployURL->host();
    const qsizetype split = host.indexOf(QStringLiteral("--"));
    // Covers a host without "--", where the index is -1, and one that starts with it, where the id
    // would be empty.
    if (split <= 0)
        return std::nullopt;
    const QString id = host.left(split);
    const QString siteHost = host.mid(split + 2);
    const bool hex = std::all_of(id.cbegin(), id.cend(), [](QChar c) { return std::isxdigit(c.toLatin1()) && c.unicode() < 128; });
    if (!hex || siteHost.isEmpty())
        return std::nullopt;
    return QStringLiteral("https://") + siteHost;
}

// The parameters are taken by value because the coroutine outlives the call that starts it and
// uses them after many waits.
QCoro::Task<HostingDeployResult> deployToNetlify(ProjectDeployBundle bundle, QString token,
                                                 HostingDeploySettings settings, HostingRun run)
{
    const QString name = netlifySiteSlug(settings.projectName);
    run.append(QStringLiteral("Looking for the %1 site on Netlify…").arg(name));
    auto finding = findOrCreateNetlifySite(name, token, run);
    const QJsonObject site = co_await finding;
    // The upload goes to the site by its id, not its name, so a site object without one can't be
    // used.
    const std::optional<QString> siteID = stringMember(site, QStringLiteral("id"));
    if (site.isEmpty() || !siteID)
        throw HostingDeployError::unexpectedResponse(QStringLiteral("Netlify site lookup"));

    // Sums the sizes recorded in the bundle, for the log line only. The archive's own size is
    // measured once it is built.
    qint64 total = 0;
    for (const ProjectDeployFile &file : std::as_const(bundle.files))
        total += file.size;
    run.append(QStringLiteral("Packaging %1 files (%2)…").arg(bundle.files.size()).arg(HostingText::fileSize(total)));
    // The zip tool runs on a worker so the window keeps drawing, and the
    // archive is hashed there too; it goes up from disk.
    struct Packed
    {
        QString path;
        // Opened once and shared: the file that was hashed is the very one handed to the upload,
        // not one opened again by its path.
        std::shared_ptr<const FileHandle> file;
        qint64 size = 0;
        QByteArray sha1;
        // A failure travels back as a value next to the path, so the archive's folder can still be
        // removed before the error is thrown.
        std::optional<HostingDeployError> error;
    };
    // Captures copies of the bundle and the run, because the worker may still be going when a
    // stopped publish destroys this coroutine's frame.
    auto packing = QtConcurrent::run([bundle, run]() -> Packed {
        Packed packed;
        try {
            // Stored before the file is opened, so a failure in the steps after it still leaves
            // the path for the cleanup.
            packed.path = DeployBundle::packageSiteZip(bundle, run.cancel);
            // O_CLOEXEC keeps the descriptor out of programs started while the archive is open.
            const int fd = ::open(QFile::encodeName(packed.path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                throw HostingDeployError::api(QStringLiteral("The site's archive couldn't be read: ")
                                              + QString::fromLocal8Bit(std::strerror(errno)));
            packed.file = std::make_shared<const FileHandle>(fd);
            QCryptographicHash hash(QCryptographicHash::Sha1);
            // Hashes the archive in pieces of 1 MiB, so a large site never sits in memory whole.
            // The last limit is the largest qint64, which in effect means no limit on the
            // archive's size.
            if (!DeployBundle::readInPieces(*packed.file, 1 << 20, std::numeric_limits<qint64>::max(),
                                            [&hash](QByteArrayView piece) { hash.addData(piece); }, &packed.size))
                throw HostingDeployError::api(QStringLiteral("The site's archive couldn't be read."));
            packed.sha1 = hash.result();
            if (run.hashed)
                run.hashed(packed.path);
        } catch (const HostingDeployError &error) {
            // Lets go of the file but keeps the path, which the cleanup below needs.
            packed.file.reset();
            packed.error = error;
        }
        return packed;
    });
    const Packed packed = co_await packing;
    // The guard captures its own copy of this path.
    const QString zipPath = packed.path;
    // Also when the publish is stopped and this frame is destroyed mid-await.
    const auto removeZip = qScopeGuard([zipPath] {
        // The path is empty when the packaging failed before returning one, and then there is
        // nothing here to remove.
        if (!zipPath.isEmpty())
            DeployBundle::removeDeployZipFolder(zipPath);
    });
    // Thrown only now that the guard exists, so the archive's folder goes in this case too.
    if (packed.error)
        throw *packed.error;
    // A stop that came during the packaging takes effect here, before anything is uploaded.
    run.throwIfCancelled();
    run.append(QStringLiteral("Uploading to Netlify (%1)…").arg(HostingText::fileSize(packed.size)));
    HostingRequest upload = netlifyRequest("POST", {QStringLiteral("sites"), *siteID, QStringLiteral("deploys")}, token);
    upload.contentType = "application/zip";
    // Only the query tells a draft from a production deploy; the address and the archive are the
    // same for both.
    if (!settings.isProduction) {
        QUrl draft = upload.url;
        draft.setQuery(QStringLiteral("draft=true"));
        upload.url = draft;
    }
    // Size and hash are those measured by the worker on this same handle, so they describe exactly
    // what was packed.
    upload.fileBody = HttpFileBody{packed.file, packed.size, QCryptographicHash::Sha1, packed.sha1};
    upload.fileBodyName = QStringLiteral("The site's archive");
    // No body in memory is passed, since fileBody supplies it. The archive must stay on disk until
    // this wait is over, which the guard's lifetime ensures.
    auto uploading = sendHostingJSONRequest(upload, std::nullopt, QStringLiteral("Netlify deploy upload"), run);
    const QJsonObject uploaded = co_await uploading;
    run.append(QStringLiteral("Netlify is processing the deploy…"));
    // An upload reply without an id skips the polling. The result then rests on the state in that
    // reply alone.
    auto polling = pollNetlifyDeploy(stringMember(uploaded, QStringLiteral("id")), token, run);
    const std::optional<QJsonObject> final = co_await polling;
    HostingDeployResult result = netlifyDeployResult(final, uploaded, site, name, bundle, settings, run);
    co_return result;
}

// Asks for a single page, so at most 100 sites are listed; findNetlifySite is the one that goes
// through further pages. The call is made from a bare token, without a run, so there is no log to
// write to and no second try.
QCoro::Task<QList<HostingSite>> listNetlifySites(QString token, CancelToken cancel)
{
    HostingRequest request = netlifyRequest("GET", {QStringLiteral("sites")}, token);
    request.url.setQuery(QStringLiteral("per_page=100"));
    auto listing = sendHostingRequest(request, std::nullopt, cancel);
    const HostingReply reply = co_await listing;
    if (reply.status < 200 || reply.status > 299)
        throw HostingDeployError::api(QStringLiteral("Couldn't list your Netlify sites (HTTP %1). ").arg(reply.status)
                                      + readHostingErrorBody(reply.body));
    QList<HostingSite> sites;
    // A body that isn't an array of objects gives an empty list, not an error.
    for (const QJsonObject &object : jsonObjectArray(QJsonDocument::fromJson(reply.body).array()).value_or(QList<QJsonObject>{}))
        if (std::optional<HostingSite> site = netlifySiteFromJSON(object))
            sites << *site;
    sortHostingSites(sites);
    co_return sites;
}

} // namespace NetlifyDeployClient
