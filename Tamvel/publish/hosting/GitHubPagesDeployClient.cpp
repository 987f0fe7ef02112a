/*
 * Publishes a project to GitHub Pages by pushing it to a repository and having GitHub build the
 * site from a branch. `deploy` runs the steps in order: look up the account, make sure the
 * repository exists, push, turn Pages on, ask for the site's address, and poll the build. Later
 * steps use what earlier ones found: the login helps read the repository name and decides whether
 * a missing one may be created, and the pushed commit tells the poll which build to wait for.
 * Trouble before or during the push throws HostingDeployError, while a refusal to turn Pages on
 * comes back as a note, because the files are on GitHub by then. Listing repositories is separate
 * and needs only a token.
 */
#include "publish/hosting/GitHubPagesDeployClient.h"

#include "platform/TextUtil.h"
#include "publish/git/GitHubError.h"
#include "publish/git/GitHubHosts.h"
#include "publish/git/GitHubPushPipeline.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using HostingText::stringMember;

namespace GitHubPagesDeployClient {

namespace {

const QString userSiteDomain = QStringLiteral("github.io");

// Gives the configured API address a path that ends in "/", whether or not it had one, so that the
// segments added to it follow that path.
QUrl apiBase()
{
    QUrl base = GitHubHosts::apiURL();
    if (!base.path().endsWith(u'/'))
        base.setPath(base.path() + u'/');
    return base;
}

// Also ends in "/", because callers append "owner/repository" to the text directly.
QString webBase()
{
    QString web = GitHubHosts::webURL().toString(QUrl::FullyEncoded);
    if (!web.endsWith(u'/'))
        web += u'/';
    return web;
}

// Sends one API call and returns the reply whatever its status; callers judge that with `ok`. A
// content type is set only when there is a body. The arguments are taken by value because the
// coroutine needs them after it suspends, when a caller's temporaries may be gone.
QCoro::Task<HostingReply> gitHubRequest(QByteArray method, QStringList segments, QString token,
                                        std::optional<QJsonObject> body, HostingCall call)
{
    HostingRequest request{method, HostingEndpoints::appendingSegments(apiBase(), segments), token, {},
                           {{"Accept", "application/vnd.github+json"}}};
    std::optional<QByteArray> bytes;
    if (body) {
        request.contentType = "application/json";
        bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    auto sending = sendHostingRequest(request, bytes, call);
    co_return co_await sending;
}

bool ok(int status)
{
    return status >= 200 && status <= 299;
}

// The record when the request answered 2xx with an object; none otherwise.
QCoro::Task<std::optional<QJsonObject>> fetchRecord(QStringList segments, QString token, HostingCall call)
{
    // A request that throws, an error status and a body that isn't an object all end as none.
    // Callers therefore can't tell "not there" from "not reached" and must have a way to go on
    // without the record.
    try {
        auto fetching = gitHubRequest("GET", segments, token, std::nullopt, call);
        const HostingReply reply = co_await fetching;
        const QJsonDocument document = QJsonDocument::fromJson(reply.body);
        if (ok(reply.status) && document.isObject())
            co_return document.object();
    } catch (const HostingDeployError &) {
    }
    co_return std::nullopt;
}

// Returns the login the token belongs to. As the first request of a deploy, it also shows that
// GitHub accepts the token before anything is created or pushed. A 401 has its own message because
// a new sign-in or token is what helps there.
QCoro::Task<QString> lookUpGitHubPagesUser(QString token, HostingCall call)
{
    auto asking = gitHubRequest("GET", {QStringLiteral("user")}, token, std::nullopt, call);
    const HostingReply reply = co_await asking;
    if (reply.status == 401)
        throw HostingDeployError::api(QStringLiteral("GitHub rejected the token. Sign in again from the GitHub panel, or "
                                                     "paste a token with repo and Pages access."));
    if (!ok(reply.status))
        throw HostingDeployError::api(QStringLiteral("Couldn't reach GitHub (HTTP %1). ").arg(reply.status)
                                      + readHostingErrorBody(reply.body));
    // A body that isn't a JSON object parses to an empty one, so it ends in the same error as a
    // missing login.
    const std::optional<QString> login = stringMember(QJsonDocument::fromJson(reply.body).object(), QStringLiteral("login"));
    if (!login)
        throw HostingDeployError::unexpectedResponse(QStringLiteral("GitHub user lookup"));
    co_return *login;
}

// Returns quietly when the repository is there or has been created, and throws when it is missing
// and can't be created. Creation goes through the token's own account, so it can't serve another
// owner.
QCoro::Task<void> ensureGitHubRepository(QString owner, QString repository, QString login, QString token, HostingRun run)
{
    auto checking = gitHubRequest("GET", {QStringLiteral("repos"), owner, repository}, token, std::nullopt, run);
    const HostingReply check = co_await checking;
    // Only a 404 leads to creating a repository. After any other status, errors included, it is
    // left to the push to show whether the repository can be used.
    if (check.status != 404)
        co_return;
    const QString full = owner + u'/' + repository;
    // GitHub's account names ignore letter case, so "Octo" and "octo" are the same owner.
    if (owner.toLower() != login.toLower())
        throw HostingDeployError::api(QStringLiteral("The repository %1 doesn't exist, and Tamvel can only create repositories "
                                                     "under your own account (%2). Create it on GitHub first, then publish.")
                                          .arg(full, login));
    run.append(QStringLiteral("Creating the %1 repository…").arg(repository));
    // Public, because Pages on a private repository needs a paid plan. Without auto_init the
    // repository starts with no commit, so the push meets no history it doesn't know.
    const QJsonObject body{{QStringLiteral("name"), repository},
                           {QStringLiteral("private"), false},
                           {QStringLiteral("auto_init"), false},
                           {QStringLiteral("description"), QStringLiteral("Published with Tamvel")}};
    auto creating = gitHubRequest("POST", {QStringLiteral("user"), QStringLiteral("repos")}, token, body, run);
    const HostingReply created = co_await creating;
    if (ok(created.status)) {
        run.append(QStringLiteral("Created %1.").arg(full));
        co_return;
    }
    const QString detail = readHostingErrorBody(created.body);
    // GitHub also answers 404 for a repository the token may not see, so the check above can
    // report a name as missing although it is taken. The 422 brings that to light.
    if (created.status == 422 && detail.contains(QStringLiteral("already exists"), Qt::CaseInsensitive))
        throw HostingDeployError::api(QStringLiteral("%1 already exists, but this token can't see it. Give the token access to "
                                                     "that repository, or pick a different name.")
                                          .arg(full));
    throw HostingDeployError::api(QStringLiteral("Couldn't create %1 (HTTP %2). ").arg(full).arg(created.status) + detail);
}

// The commit pushed.
QCoro::Task<QString> pushGitHubPagesFiles(QString owner, QString repository, QString login, QString token,
                                          ProjectDeployBundle bundle, HostingRun run)
{
    // The push works on this folder; of the bundle's file list only the length is used, for the
    // message.
    const QString folder = bundle.rootURL.toLocalFile();
    // This file stops GitHub from running Jekyll, which would leave out files and folders whose
    // names begin with "_".
    const QString marker = folder + QStringLiteral("/.nojekyll");
    // exists() follows links and is false for a dangling one, so isSymLink is asked as well and a
    // link of that name is left alone.
    if (!QFileInfo::exists(marker) && !QFileInfo(marker).isSymLink()) {
        QFile file(marker);
        // NewOnly fails if the file has appeared since the check, so nothing is overwritten. A
        // failure is only logged, because the push can go on without the file.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            run.append(QStringLiteral("Added a .nojekyll file so GitHub serves every folder as-is."));
        else
            run.append(QStringLiteral("Couldn't add a .nojekyll file, continuing anyway."));
    }
    run.append(QStringLiteral("Pushing %1 files to %2/%3…").arg(bundle.files.size()).arg(owner, repository));
    const GitHubRepositoryCredentials credentials{webBase() + owner + u'/' + repository + QStringLiteral(".git"), login, token};
    // Carries the error out of the handler, to be thrown again as the HostingDeployError that the
    // rest of the deploy reports with.
    std::optional<GitHubError> failed;
    try {
        auto pushing = GitHubPushPipeline::pushFolderToGitHub(credentials, folder, QStringLiteral("Publish from Tamvel"),
                                                              [run](const QString &line) { run.append(line); });
        co_return co_await pushing;
    } catch (const GitHubError &error) {
        failed = error;
    }
    throw HostingDeployError::api(failed->description());
}

// Takes the address from GitHub's own record, since a site with a custom domain isn't at the
// default one. Gives none when the record can't be had or its text isn't a valid URL with a host;
// `deploy` then works the address out itself.
QCoro::Task<std::optional<QUrl>> fetchGitHubPagesSiteURL(QString owner, QString repository, QString token, HostingCall call)
{
    auto fetching = fetchRecord({QStringLiteral("repos"), owner, repository, QStringLiteral("pages")}, token, call);
    const std::optional<QJsonObject> record = co_await fetching;
    if (record)
        if (const std::optional<QString> html = stringMember(*record, QStringLiteral("html_url")))
            if (const QUrl url(*html, QUrl::StrictMode); url.isValid() && !url.host().isEmpty())
                co_return url;
    co_return std::nullopt;
}

} // namespace

// Judges by the prefix alone and returns a fixed phrase, so the log can say what kind of token is
// in use without showing any part of it.
QString describeGitHubToken(const QString &token)
{
    // None of these prefixes begins another, so their order doesn't matter. A new one that does
    // would have to go before the shorter one.
    const std::pair<const char *, const char *> kinds[] = {
        {"github_pat_", "a fine-grained personal access token"},
        {"ghp_", "a classic personal access token"},
        {"gho_", "the Sign in with GitHub token from the Repository tab, not a token you pasted"},
        {"ghu_", "a GitHub App user token"},
        {"ghs_", "a GitHub App installation token"},
    };
    for (const auto &[prefix, phrase] : kinds)
        if (token.startsWith(QLatin1String(prefix)))
            return QString::fromUtf8(phrase);
    return QStringLiteral("an unrecognised GitHub token");
}

std::optional<QUrl> defaultGitHubPagesSiteURL(const QString &owner, const QString &repository)
{
    const QString userHost = owner.toLower() + u'.' + userSiteDomain;
    const QString text = repository.toLower() == userHost ? QStringLiteral("https://") + userHost + u'/'
                                                          : QStringLiteral("https://") + userHost + u'/' + repository + u'/';
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? std::optional(url) : std::nullopt;
}

// `outcome.text` is used only for a failed build, the one kind for which pollGitHubPagesBuild
// fills it in.
QString gitHubPagesSummary(qsizetype fileCount, const QString &branch, const BuildOutcome &outcome)
{
    switch (outcome.kind) {
    case BuildOutcome::Kind::built:
        return QStringLiteral("Published %1 files to GitHub Pages from the %2 branch. The site is live.").arg(fileCount).arg(branch);
    case BuildOutcome::Kind::stillBuilding:
        return QStringLiteral("Pushed %1 files and GitHub is still building the site. It usually goes live within a couple of "
                              "minutes — refresh the URL then.")
            .arg(fileCount);
    case BuildOutcome::Kind::failed:
        return QStringLiteral("Pushed %1 files, but GitHub's Pages build failed. ").arg(fileCount) + outcome.text;
    }
    return {};
}

// Reads the current setting, then tries POST to create the site and, if there is one already, PUT
// to change it. None means that polling for a build makes sense; a text is a note for the user,
// and `deploy` then skips the poll. Refusals and unreachable servers become notes or log lines
// rather than errors, because the push has already succeeded.
QCoro::Task<std::optional<QString>> enableGitHubPages(QString owner, QString repository, QString branch, QString token,
                                                      HostingRun run)
{
    const QStringList endpoint{QStringLiteral("repos"), owner, repository, QStringLiteral("pages")};
    const QString settingsPage = webBase() + owner + u'/' + repository + QStringLiteral("/settings/pages");
    auto fetching = fetchRecord(endpoint, token, run);
    const std::optional<QJsonObject> record = co_await fetching;
    // A missing branch is an empty optional, which equals no string, so a record without a source
    // goes on to the POST.
    if (record && stringMember(record->value(QStringLiteral("source")).toObject(), QStringLiteral("branch")) == branch) {
        run.append(QStringLiteral("GitHub Pages is already serving the %1 branch.").arg(branch));
        co_return std::nullopt;
    }
    // "legacy" is GitHub's word for building from a branch instead of a workflow, and "/" serves
    // the root of that branch. POST and PUT send the same body.
    const QJsonObject body{{QStringLiteral("source"), QJsonObject{{QStringLiteral("branch"), branch}, {QStringLiteral("path"), QStringLiteral("/")}}},
                           {QStringLiteral("build_type"), QStringLiteral("legacy")}};
    HostingReply posted;
    try {
        auto posting = gitHubRequest("POST", endpoint, token, body, run);
        posted = co_await posting;
    } catch (const HostingDeployError &) {
        co_return QStringLiteral("Couldn't reach GitHub to turn Pages on. Enable it at %1.").arg(settingsPage);
    }
    if (ok(posted.status)) {
        run.append(QStringLiteral("GitHub Pages is now enabled."));
        co_return std::nullopt;
    }
    // Both codes are taken to mean that a Pages site exists already, which PUT can change and POST
    // can't.
    if (posted.status == 409 || posted.status == 422) {
        HostingReply updated;
        try {
            auto putting = gitHubRequest("PUT", endpoint, token, body, run);
            updated = co_await putting;
        } catch (const HostingDeployError &) {
            co_return QStringLiteral("Couldn't reach GitHub to update Pages. Check %1.").arg(settingsPage);
        }
        // Returns none either way: Pages is already set up, so a build may still come, and a
        // refused change is only logged.
        if (ok(updated.status))
            run.append(QStringLiteral("GitHub Pages was already on; pointed it at %1.").arg(branch));
        else
            run.append(QStringLiteral("Pages is already configured and Tamvel couldn't change it. ") + readHostingErrorBody(updated.body));
        co_return std::nullopt;
    }
    const QString detail = readHostingErrorBody(posted.body);
    // Reads the repository to find out whether being private explains the refusal. If the record
    // can't be had, it isn't assumed to be private and the answer falls to the token or to
    // GitHub's own words.
    if (posted.status == 403 || posted.status == 404) {
        auto fetchingRepository = fetchRecord({QStringLiteral("repos"), owner, repository}, token, run);
        const std::optional<QJsonObject> repositoryRecord = co_await fetchingRepository;
        const QString full = owner + u'/' + repository;
        if (repositoryRecord && repositoryRecord->value(QStringLiteral("private")).toBool(false)) {
            run.append(QStringLiteral("%1 is private, so GitHub Pages needs a paid plan.").arg(full));
            // webBase() ends in "/", so %2%1 joins into the address of the repository, followed by
            // "/settings".
            co_return QStringLiteral("Your files were pushed successfully, but %1 is private and GitHub only runs Pages from "
                                     "private repositories on a paid plan. Either make the repository public at %2%1/settings, "
                                     "or publish this project to Netlify, Vercel or Cloudflare Pages instead — those upload your "
                                     "files directly, so your source is never published anywhere.")
                .arg(full, webBase());
        }
        run.append(QStringLiteral("GitHub wouldn't let this token turn Pages on (HTTP %1): ").arg(posted.status) + detail);
        // GitHub uses this wording for a token that lacks a permission, so the note can name the
        // ones to grant.
        if (detail.contains(QStringLiteral("not accessible by"), Qt::CaseInsensitive))
            co_return QStringLiteral("Your files were pushed successfully, but this token can't turn Pages on. Pushing only needs "
                                     "Contents, which it has. Enabling Pages also needs Pages and Deployments — Deployments is the "
                                     "one that catches everyone out, because Pages builds are created as deployments. On a "
                                     "fine-grained token, set Repository access to include %1, then set Contents, Pages and "
                                     "Deployments to Read and write and regenerate it. A classic token with the “repo” scope "
                                     "covers all three. Or turn Pages on once at %2 — pick the %3 branch and the / (root) "
                                     "folder — and every future publish works without any of this.")
                .arg(repository, settingsPage, branch);
        // The arguments fill only the last literal, so a "%1" in GitHub's own text would stay as
        // it is.
        co_return QStringLiteral("Your files were pushed successfully, but Tamvel couldn't switch GitHub Pages on. GitHub said: ")
            + detail
            + QStringLiteral(" Turn it on once at %1 — pick the %2 branch and the / (root) folder. Every future publish will just work.")
                  .arg(settingsPage, branch);
    }
    // Statuses not handled above, such as 500, end here with GitHub's message and the page for
    // doing it by hand.
    run.append(QStringLiteral("Couldn't enable GitHub Pages (HTTP %1). ").arg(posted.status) + detail);
    co_return QStringLiteral("Your files were pushed successfully, but enabling GitHub Pages failed (HTTP %1). ").arg(posted.status)
        + detail + QStringLiteral(" You can turn it on at %1.").arg(settingsPage);
}

// Asks for the latest build until it belongs to the pushed commit and has ended. Unusable replies
// and builds of other commits just lead to the next try. When the poll gives no more replies the
// outcome is stillBuilding, which isn't an error. With an empty `commit`, whichever build is
// latest gives the answer.
QCoro::Task<BuildOutcome> pollGitHubPagesBuild(QString owner, QString repository, QString commit, QString token, HostingRun run)
{
    run.append(QStringLiteral("Waiting for GitHub to build the site…"));
    DeployPoll poll(QStringLiteral("GitHub"), run, 30, std::chrono::milliseconds(4000));
    const HostingRequest latest{"GET",
                                HostingEndpoints::appendingSegments(apiBase(), {QStringLiteral("repos"), owner, repository, QStringLiteral("pages"),
                                                                               QStringLiteral("builds"), QStringLiteral("latest")}),
                                token, {}, {{"Accept", "application/vnd.github+json"}}};
    bool saidEarlier = false;
    for (;;) {
        auto fetching = poll.next(latest);
        const std::optional<HostingReply> reply = co_await fetching;
        if (!reply)
            break;
        const QJsonDocument document = QJsonDocument::fromJson(reply->body);
        if (!ok(reply->status) || !document.isObject())
            continue;
        const QJsonObject build = document.object();
        // Only a build of the commit just pushed says whether that is live; an earlier one's "built" says nothing of it.
        if (!commit.isEmpty() && stringMember(build, QStringLiteral("commit")) != commit) {
            // std::exchange returns the old flag and sets it, so this line is logged once however
            // many replies show another commit. A build that names no commit counts as another one
            // too.
            if (!std::exchange(saidEarlier, true))
                run.append(QStringLiteral("GitHub's latest build is of an earlier commit; waiting for the one just pushed…"));
            continue;
        }
        // A missing status becomes empty text and, like words other than "built" and "errored",
        // means another round.
        const QString status = stringMember(build, QStringLiteral("status")).value_or(QString());
        if (status == u"built") {
            run.append(QStringLiteral("GitHub finished building. The site is live."));
            co_return BuildOutcome{BuildOutcome::Kind::built, {}};
        }
        if (status == u"errored") {
            run.append(QStringLiteral("GitHub's Pages build failed. Check the Actions tab on the repository."));
            co_return BuildOutcome{BuildOutcome::Kind::failed,
                                   QStringLiteral("Check the build log at ") + webBase() + owner + u'/' + repository + QStringLiteral("/actions")};
        }
        // Holds at attempts 1, 4 and 7, where the difference is 0, 3 and 6, so the log gets a line
        // at every third attempt at most. Rounds that ended in `continue` don't come here.
        if ((poll.attempt() - 1) % 3 == 0)
            run.append(QStringLiteral("Still building…"));
    }
    co_return BuildOutcome{BuildOutcome::Kind::stillBuilding, {}};
}

// The order has reasons: the repository has to exist before the push, and GitHub turns Pages on
// only for a branch that exists, so that step follows the push. A blank repository name is refused
// before the first request.
QCoro::Task<HostingDeployResult> deploy(ProjectDeployBundle bundle, QString token, HostingDeploySettings settings, HostingRun run)
{
    const QString target = TextUtil::trimmedWhitespaceAndNewlines(settings.repositoryURL);
    if (target.isEmpty())
        throw HostingDeployError::missingField(QStringLiteral("repository name"));
    QString branch = TextUtil::trimmedWhitespaceAndNewlines(settings.branch);
    if (branch.isEmpty())
        branch = QStringLiteral("main");
    run.append(QStringLiteral("Checking your GitHub account…"));
    auto looking = lookUpGitHubPagesUser(token, run);
    const QString login = co_await looking;
    run.append(QStringLiteral("Signed in as %1, using %2.").arg(login, describeGitHubToken(token)));
    // Waits for the login because a target like my-site names no owner of its own.
    const std::optional<GitHubHosts::RepositoryTarget> parsed = GitHubHosts::parseRepositoryTarget(target, login);
    if (!parsed)
        throw HostingDeployError::api(QStringLiteral("Couldn't read a repository from “%1”. Use a name like my-site, owner/repo, "
                                                     "or a full GitHub URL.")
                                          .arg(target));
    const auto [owner, repository] = *parsed;
    run.append(QStringLiteral("Making sure %1/%2 exists…").arg(owner, repository));
    auto ensuring = ensureGitHubRepository(owner, repository, login, token, run);
    co_await ensuring;
    auto pushing = pushGitHubPagesFiles(owner, repository, login, token, bundle, run);
    const QString commit = co_await pushing;
    run.append(QStringLiteral("Turning on GitHub Pages…"));
    auto enabling = enableGitHubPages(owner, repository, branch, token, run);
    const std::optional<QString> note = co_await enabling;
    run.append(QStringLiteral("Asking GitHub for the site URL…"));
    auto fetching = fetchGitHubPagesSiteURL(owner, repository, token, run);
    std::optional<QUrl> site = co_await fetching;
    // The record may be missing, for instance when Pages couldn't be turned on. The worked-out
    // address can still be none if the names don't form a valid URL.
    if (!site)
        site = defaultGitHubPagesSiteURL(owner, repository);
    // A note means that Pages needs the user's attention first, so no build is waited for. The
    // result still carries the address the site should get.
    if (note)
        co_return HostingDeployResult{site, *note};
    auto polling = pollGitHubPagesBuild(owner, repository, commit, token, run);
    const BuildOutcome outcome = co_await polling;
    // The last value is true only when the poll saw the build finish; a build still running leaves
    // it false although the push succeeded.
    co_return HostingDeployResult{site, gitHubPagesSummary(bundle.files.size(), branch, outcome),
                                  outcome.kind == BuildOutcome::Kind::built};
}

// The full name, "owner/repository", fills both of the first two values and is a form that
// `deploy` accepts as its target. Pages being on is looked at before privacy, so a private
// repository that already has Pages gets no warning about a paid plan. An object without a full
// name gives none.
std::optional<HostingSite> gitHubRepositorySite(const QJsonObject &repository)
{
    const std::optional<QString> full = stringMember(repository, QStringLiteral("full_name"));
    if (!full)
        return std::nullopt;
    std::optional<QString> detail;
    if (repository.value(QStringLiteral("has_pages")).toBool(false))
        detail = QStringLiteral("Pages is already on");
    else if (repository.value(QStringLiteral("private")).toBool(false))
        detail = QStringLiteral("Private — Pages needs a paid plan");
    return HostingSite{*full, *full, detail};
}

// Returns one page of at most 100 repositories that the account owns, the latest updated first.
// Unlike the lookups made with fetchRecord, an error status throws here, so a refusal doesn't pass
// for an empty account.
QCoro::Task<QList<HostingSite>> listGitHubRepositories(QString token, CancelToken cancel)
{
    HostingRequest request{"GET", HostingEndpoints::appendingSegments(apiBase(), {QStringLiteral("user"), QStringLiteral("repos")}),
                           token, {}, {{"Accept", "application/vnd.github+json"}}};
    request.url.setQuery(QStringLiteral("per_page=100&sort=updated&affiliation=owner"));
    auto listing = sendHostingRequest(request, std::nullopt, cancel);
    const HostingReply reply = co_await listing;
    if (!ok(reply.status))
        throw HostingDeployError::api(QStringLiteral("Couldn't list your GitHub repositories (HTTP %1). ").arg(reply.status)
                                      + readHostingErrorBody(reply.body));
    QList<HostingSite> sites;
    // A body that isn't an array gives an empty list rather than an error. value_or returns a list
    // by value, which the loop keeps alive; a reference into the temporary optional wouldn't last.
    for (const QJsonObject &object : jsonObjectArray(QJsonDocument::fromJson(reply.body).array()).value_or(QList<QJsonObject>{}))
        if (std::optional<HostingSite> site = gitHubRepositorySite(object))
            sites << *site;
    co_return sites;
}

} // namespace GitHubPagesDeployClient
