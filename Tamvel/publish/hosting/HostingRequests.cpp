/*
 * Sends requests to the hosting providers and turns what comes back into a reply, a JSON value or
 * a HostingDeployError worded for the user. sendHostingRequestOnce makes one exchange,
 * sendHostingRequest adds a single second try after a passing fault, and sendHostingJSONRequest
 * and DeployPoll build on that. A DeployPoll keeps its attempts, silences and next pause between
 * calls, so one object stands for the wait on one deploy. The endpoint bases serve twice: to build
 * addresses and to tell from an address which provider to name in a message. The remaining helpers
 * read error bodies and JSON, and form the names, sizes and addresses shown to the user.
 */
#include "publish/hosting/HostingRequests.h"

#include "platform/HttpClient.h"
#include "platform/HttpConnectivity.h"
#include "platform/ServiceAddress.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"
#include "publish/git/GitHubHosts.h"

#include <QCollator>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <QJsonDocument>
#include <QMetaObject>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <algorithm>

#include <QNetworkReply>

namespace {

// The provider's address, which a setting may replace only with one on this
// computer: the bearer token goes nowhere else.
QUrl addressSetting(const QString &key, const QString &defaultValue)
{
    QUrl url = ServiceAddress::withLoopbackOverride(defaultValue, QUrl(Settings::value(key).toString(), QUrl::StrictMode));
    // The closing slash matters twice: appendingSegments joins its pieces straight onto this path,
    // so "/api/v1" and "sites" would become "/api/v1sites", and providerName's prefix test would
    // take "/api/v10" for a part of "/api/v1".
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
}

QString textSetting(const QString &key, const QString &defaultValue)
{
    // A setting that is missing and one that is set to an empty text both give the default.
    const QString value = Settings::value(key).toString();
    return value.isEmpty() ? defaultValue : value;
}

} // namespace

namespace HostingEndpoints {

QUrl netlifyAPIBaseURL()
{
    return addressSetting(QStringLiteral("TamvelHostingNetlifyAPIURL"), QStringLiteral("https://api.netlify.com/api/v1/"));
}

QString netlifySiteDomain()
{
    return textSetting(QStringLiteral("TamvelHostingNetlifySiteDomain"), QStringLiteral(".netlify.app"));
}

QUrl vercelAPIBase()
{
    return addressSetting(QStringLiteral("TamvelHostingVercelAPIURL"), QStringLiteral("https://api.vercel.com/"));
}

QUrl cloudflareAPIBaseURL()
{
    return addressSetting(QStringLiteral("TamvelHostingCloudflareAPIURL"),
                          QStringLiteral("https://api.cloudflare.com/client/v4/"));
}

QString cloudflarePagesDomain()
{
    return textSetting(QStringLiteral("TamvelHostingCloudflarePagesDomain"), QStringLiteral(".pages.dev"));
}

QString cloudflareDashboardHost()
{
    return textSetting(QStringLiteral("TamvelHostingCloudflareDashboardHost"), QStringLiteral("dash.cloudflare.com"));
}

QString providerName(const QUrl &url)
{
    // The base the address lies under; of two that both hold it, the longer.
    const std::pair<QUrl, QString> bases[] = {{netlifyAPIBaseURL(), QStringLiteral("Netlify")},
                                              {vercelAPIBase(), QStringLiteral("Vercel")},
                                              {cloudflareAPIBaseURL(), QStringLiteral("Cloudflare")},
                                              {GitHubHosts::apiURL(), QStringLiteral("GitHub")}};
    // Stands when no base matches, so a message still has a subject.
    QString name = QStringLiteral("The hosting provider");
    qsizetype longest = -1;
    for (const auto &[base, provider] : bases) {
        // port() is -1 when an address doesn't write its port, so both must write it or both leave
        // it out. The path decides between providers whose bases share a host and port.
        const bool under = url.scheme() == base.scheme() && url.host() == base.host() && url.port() == base.port()
            && url.path().startsWith(base.path());
        // Strictly longer, so of two equal bases the earlier one in the list keeps the name.
        if (under && base.path().size() > longest) {
            longest = base.path().size();
            name = provider;
        }
    }
    return name;
}

// Each slash in the path parts two segments, so "sites/a b" becomes "sites/a%20b". A name that may
// itself hold a slash has to go through appendingSegments as one piece, where the slash turns into
// %2F.
QUrl appending(const QUrl &base, const QString &path)
{
    return appendingSegments(base, path.split(u'/'));
}

QUrl appendingSegments(const QUrl &base, const QStringList &segments)
{
    QStringList pieces;
    for (const QString &piece : segments)
        pieces << QString::fromLatin1(QUrl::toPercentEncoding(piece));
    QUrl url = base;
    // The pieces are already percent-encoded, so the base path is taken encoded too and the whole
    // is set in TolerantMode. The default decoded mode would encode the percent signs again and
    // make %2F into %252F.
    url.setPath(base.path(QUrl::FullyEncoded) + pieces.join(u'/'), QUrl::TolerantMode);
    return url;
}

} // namespace HostingEndpoints

void HostingRun::append(const QString &line) const
{
    if (!log || cancel.isCancelled() || hidden.isCancelled())
        return;
    // On the log's own thread at once, so the clients' lines and the service's keep their order.
    if (QThread::currentThread() == log->thread()) {
        log->append(line);
        return;
    }
    // The call waits in the queue of the log's thread, so the lambda holds its own copies and
    // tests them again when it runs: a line queued before the user cancelled or hid the run is
    // then dropped.
    QMetaObject::invokeMethod(
        log.data(),
        [log = log, cancel = cancel, hidden = hidden, line] {
            if (log && !cancel.isCancelled() && !hidden.isCancelled())
                log->append(line);
        },
        Qt::QueuedConnection);
}

void HostingRun::throwIfCancelled() const
{
    if (cancel.isCancelled())
        throw HostingDeployError::cancelled();
}

namespace {

// Makes one exchange and sorts its outcome. Failures of the transport, rate limits and replies
// nested too deep are thrown as HostingDeployError; any other status, 404 and 500 included, comes
// back as a reply for the caller to judge.
QCoro::Task<HostingReply> sendHostingRequestOnce(HostingRequest request, std::optional<QByteArray> body, CancelToken cancel)
{
    // Refers to the coroutine's own copy of the request, so it stays valid across the co_await
    // below.
    const HostingTransferLimits &limits = request.limits;
    HttpRequest http(request.url, limits.replyBytes);
    http.method = request.method;
    http.purpose = QStringLiteral("hosting");
    http.cancel = cancel;
    http.setInactivityTimeout(60);
    // A site's archive or files may take long to go up; an answer to a question doesn't.
    const bool uploads = (body && body->size() > (1 << 20)) || (request.fileBody && request.fileBody->size > (1 << 20));
    // More than 1,048,576 bytes counts as an upload. The larger of the two limits is taken, so an
    // upload never gets less time than a plain request.
    http.totalTimeout = uploads ? std::max(limits.wholeRequest, limits.wholeUpload) : limits.wholeRequest;
    http.connectivity = limits.connectivity ? limits.connectivity : &systemConnectivity();
    http.setHeader("Authorization", "Bearer " + request.token.toUtf8());
    http.setHeader("User-Agent", "Tamvel/1.0 (Linux)");
    if (body || request.fileBody) {
        // When both are set, the body in memory wins and the file is not sent.
        if (body)
            http.body = *body;
        else
            http.fileBody = request.fileBody;
        if (!request.contentType.isEmpty())
            http.setHeader("Content-Type", request.contentType);
    }
    for (const auto &[name, value] : std::as_const(request.extraHeaders))
        http.setHeader(name, value);
    HttpResponse response;
    try {
        auto sending = Http::send(std::move(http));
        response = co_await sending;
    } catch (const HttpError &error) {
        // The specific causes are tested first, because whatever is left at the end is called
        // unreachable, and DeployPoll treats that kind as a silence worth asking through.
        if (error.isCancelled())
            throw HostingDeployError::cancelled();
        if (error.isBodyChanged())
            throw HostingDeployError::changedWhilePublishing(request.fileBodyName.isEmpty() ? QStringLiteral("A file")
                                                                                            : request.fileBodyName);
        // The provider answered, but not with anything Tamvel reads: said as what happened.
        if (error.isTooLarge())
            throw HostingDeployError::refusedReply(
                QStringLiteral("The hosting provider sent a reply larger than Tamvel reads (%1), so it stopped. Try again later; "
                               "if it keeps happening, the provider's service may be having trouble.")
                    .arg(HostingText::fileSize(limits.replyBytes)));
        if (error.networkError() == QNetworkReply::InsecureRedirectError)
            throw HostingDeployError::refusedReply(
                QStringLiteral("The hosting provider sent the request on to another address, where Tamvel doesn't send your "
                               "token, so it stopped. Try again later; if it keeps happening, the provider's service may have "
                               "moved."));
        throw HostingDeployError::unreachable(QStringLiteral("the hosting provider"), error);
    }
    // GitHub reports a used-up quota as 403 with no requests remaining, not only as 429. A 403
    // without that header is a plain refusal and goes back as a reply.
    const bool outOfRequests = response.status == 403 && response.header("X-RateLimit-Remaining") == "0";
    if (response.status == 429 || outOfRequests)
        throw HostingDeployError::rateLimited(HostingEndpoints::providerName(request.url), retryAfter(response));
    // Done on the raw bytes before any caller parses them, and for error replies as well, since
    // their bodies are parsed for a message.
    if (nestsDeeperThan(response.body, limits.replyDepth))
        throw HostingDeployError::refusedReply(
            QStringLiteral("The hosting provider sent a reply nested deeper than Tamvel reads, so it stopped. Try again later; if "
                           "it keeps happening, the provider's service may be having trouble."));
    // The body is moved out first; retryAfter reads only the headers, which are still in place.
    co_return HostingReply{std::move(response.body), response.status, retryAfter(response)};
}

} // namespace

// Picks the answers sendHostingRequest asks about a second time. Others in the 5xx range, such as
// 501, go back to the caller at once.
bool isPassingFault(int status)
{
    return status == 500 || status == 502 || status == 503 || status == 504;
}

// Sends at most twice. The second answer is returned whatever its status, and an error thrown by
// either send goes straight to the caller. Without a run that has a clock there is no way to wait,
// so the first answer stands.
QCoro::Task<HostingReply> sendHostingRequest(HostingRequest request, std::optional<QByteArray> body, HostingCall call)
{
    // Gets copies of the request and body, because the second try needs them again; that one may
    // move them.
    auto sending = sendHostingRequestOnce(request, body, call.cancel);
    HostingReply reply = co_await sending;
    if (!call.run || !call.run->clock || !isPassingFault(reply.status))
        co_return reply;
    // A wait longer than a poll would wait out leaves the answer as it is.
    const std::chrono::seconds wait = reply.retryAfter.value_or(retryPause);
    // The provider's own Retry-After comes before retryPause, and a wait of exactly longestWait is
    // still waited out.
    if (wait > DeployPoll::longestWait)
        co_return reply;
    call.run->append(QStringLiteral("%1 answered with a fault on its side (HTTP %2); Tamvel asks once more in %L3 s…")
                         .arg(HostingEndpoints::providerName(request.url))
                         .arg(reply.status)
                         .arg(wait.count()));
    auto pausing = call.run->clock->pause(wait, call.cancel);
    co_await pausing;
    // Tested between the pause and the second send, so that a run cancelled during the wait sends
    // nothing more.
    if (call.cancel.isCancelled())
        throw HostingDeployError::cancelled();
    auto again = sendHostingRequestOnce(std::move(request), std::move(body), call.cancel);
    co_return co_await again;
}

// Finds how long the server wants to be left alone: a count of seconds, else a date in
// Retry-After, else the epoch seconds in X-RateLimit-Reset. The last two are measured against the
// reply's Date header, so a wrong clock on this computer doesn't matter. With Date at 12:00:00 and
// Retry-After at 12:00:30 the result is 30 seconds.
std::optional<std::chrono::seconds> retryAfter(const HttpResponse &response)
{
    const QByteArray after = response.header("Retry-After").trimmed();
    bool isNumber = false;
    const qint64 seconds = after.toLongLong(&isNumber);
    if (isNumber && seconds >= 0)
        return std::chrono::seconds(seconds);
    // A date means nothing without the server's own idea of now.
    const auto httpDate = [](const QByteArray &text) {
        // HTTP dates have English day and month names, hence the C locale. The quoted GMT is
        // matched as mere text and sets no zone, so the next line has to declare the time as UTC.
        QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(text.trimmed()), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
        date.setTimeZone(QTimeZone::utc());
        return date;
    };
    const QDateTime now = httpDate(response.header("Date"));
    if (!now.isValid())
        return std::nullopt;
    QDateTime then = httpDate(after);
    // isNumber is reused here: from now on it tells whether the reset header could be read, no
    // longer Retry-After.
    const qint64 reset = response.header("X-RateLimit-Reset").trimmed().toLongLong(&isNumber);
    if (!then.isValid() && isNumber)
        then = QDateTime::fromSecsSinceEpoch(reset, QTimeZone::utc());
    if (!then.isValid())
        return std::nullopt;
    // A moment already past gives 0, not a negative wait.
    return std::chrono::seconds(std::max<qint64>(0, now.secsTo(then)));
}

// Counts open brackets without parsing, and stops at the first one too deep. With a depth of 2,
// {"a":[1]} passes and {"a":[[1]]} does not. Brackets inside strings don't count.
bool nestsDeeperThan(const QByteArray &json, int depth)
{
    int level = 0;
    bool inString = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++level > depth)
                return true;
        } else if (c == ']' || c == '}') {
            --level;
        }
    }
    return false;
}

// For calls whose answer must be a JSON object. A status outside 200 to 299 becomes an error with
// the provider's own words; a good status with an empty body, an array or broken JSON becomes
// unexpectedResponse.
QCoro::Task<QJsonObject> sendHostingJSONRequest(HostingRequest request, std::optional<QByteArray> body,
                                                QString operation, HostingCall call)
{
    auto sending = sendHostingRequest(std::move(request), std::move(body), std::move(call));
    const HostingReply reply = co_await sending;
    if (reply.status < 200 || reply.status > 299)
        throw HostingDeployError::api(hostingHTTPFailure(operation, reply.status, reply.body));
    const QJsonDocument document = QJsonDocument::fromJson(reply.body);
    if (!document.isObject())
        throw HostingDeployError::unexpectedResponse(operation);
    co_return document.object();
}

QString hostingHTTPFailure(const QString &operation, int status, const QByteArray &body)
{
    return operation + QStringLiteral(" failed (HTTP ") + QString::number(status) + QStringLiteral("). ")
        + readHostingErrorBody(body);
}

// Unwraps a reply of the form {"success": true, "result": …}. The HTTP status is not tested, only
// quoted when the body is no object. The result comes back as it is, be it an array, an object or
// null, so the caller has to check its type.
QJsonValue hostingResultObject(const QByteArray &body, int status, const QString &operation)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        throw HostingDeployError::api(hostingHTTPFailure(operation, status, body));
    const QJsonObject object = document.object();
    const QJsonValue success = object.value(QStringLiteral("success"));
    if (object.isEmpty() || !success.isBool() || !success.toBool())
        throw HostingDeployError::api(operation + QStringLiteral(" failed. ") + readHostingErrorBody(body));
    if (!object.contains(QStringLiteral("result")))
        throw HostingDeployError::unexpectedResponse(operation);
    return object.value(QStringLiteral("result"));
}

// Looks for the most telling text first: error.message, then a plain string under one of four
// keys, then the messages of the errors list, then the start of the raw body.
// {"errors":[{"message":"A"},{"message":"B"}]} gives "A B".
QString readHostingErrorBody(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        const QJsonValue error = object.value(QStringLiteral("error"));
        if (error.isObject() && error.toObject().value(QStringLiteral("message")).isString())
            return error.toObject().value(QStringLiteral("message")).toString();
        for (const char *key : {"error", "message", "error_description", "detail"}) {
            const QJsonValue value = object.value(QLatin1String(key));
            if (value.isString() && !value.toString().isEmpty())
                return value.toString();
        }
        const QJsonValue errors = object.value(QStringLiteral("errors"));
        if (errors.isArray()) {
            // One entry that isn't an object voids the whole list, and the raw body is shown
            // instead.
            if (const std::optional<QList<QJsonObject>> items = jsonObjectArray(errors.toArray())) {
                QStringList messages;
                for (const QJsonObject &item : *items)
                    if (item.value(QStringLiteral("message")).isString())
                        messages << item.value(QStringLiteral("message")).toString();
                if (!messages.isEmpty())
                    return messages.join(u' ');
            }
        }
    }
    const QByteArray head = body.left(300);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() works only when its result is converted, so the QString type here is needed: with
    // auto, hasError() below would be asked before anything was decoded.
    const QString text = decoder.decode(head);
    if (!decoder.hasError()) {
        const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text);
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return QStringLiteral("No further detail was returned.");
}

namespace HostingText {

// Keeps letters and digits of any script and turns each run of other characters into one dash: "My
// Site! 2" becomes "my-site-2". A name with no letter or digit, such as "!!!", gives an empty
// slug, which callers must expect.
QString siteSlug(const QString &projectName)
{
    const QString lowered = TextUtil::trimmedWhitespaceAndNewlines(projectName).toLower();
    QString slug;
    slug.reserve(lowered.size());
    for (qsizetype i = 0; i < lowered.size(); ++i) {
        const char32_t c = lowered.at(i).isHighSurrogate() && i + 1 < lowered.size()
            ? QChar::surrogateToUcs4(lowered.at(i), lowered.at(i + 1))
            : char32_t(lowered.at(i).unicode());
        // A character beyond U+FFFF takes two UTF-16 units; both are copied together, and the loop
        // then skips the second one.
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (QChar::isLetterOrNumber(c))
            slug += lowered.mid(i, width);
        else if (!slug.endsWith(u'-'))
            slug += u'-';
        i += width - 1;
    }
    while (slug.startsWith(u'-'))
        slug.remove(0, 1);
    while (slug.endsWith(u'-'))
        slug.chop(1);
    return slug;
}

// Counts in thousands, not in 1024s: 1,234,567 bytes are "1.2 MB". Anything above zero shows as at
// least "1 KB", so a tiny file doesn't look empty.
QString fileSize(qint64 bytes)
{
    const double kb = double(bytes) / 1000.0;
    if (kb < 1000.0)
        return QStringLiteral("%1 KB").arg(bytes > 0 ? std::max<qint64>(1, qint64(kb + 0.5)) : 0);
    const double mb = kb / 1000.0;
    if (mb < 1000.0)
        return QStringLiteral("%1 MB").arg(QString::number(mb, 'f', 1));
    return QStringLiteral("%1 GB").arg(QString::number(mb / 1000.0, 'f', 2));
}

// The candidates come in order of preference, and unusable ones are passed over without an error.
// A bare "my-site.netlify.app" is one of these: without a scheme it parses as a path and has no
// host.
std::optional<QUrl> firstUsableURL(const QList<std::optional<QString>> &candidates)
{
    for (const std::optional<QString> &candidate : candidates) {
        if (!candidate)
            continue;
        const QString text = TextUtil::trimmedWhitespaceAndNewlines(*candidate);
        if (text.isEmpty())
            continue;
        const QUrl url(text, QUrl::StrictMode);
        if (url.isValid() && url.host().contains(u'.') && isOpenableSiteURL(url))
            return url;
    }
    return std::nullopt;
}

// Takes https with any host, but plain http only for this computer. An address carrying a user
// name or password is refused under either scheme.
bool isOpenableSiteURL(const QUrl &url)
{
    if (!url.isValid() || !url.userInfo().isEmpty())
        return false;
    if (url.scheme() == u"https")
        return !url.host().isEmpty();
    return url.scheme() == u"http" && ServiceAddress::isLoopback(url);
}

// A missing key, null and a number all give none, while an empty string is still a value.
std::optional<QString> stringMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? std::optional(value.toString()) : std::nullopt;
}

} // namespace HostingText

// All or nothing: one member that isn't an object gives none, whereas an empty array gives an
// empty list.
std::optional<QList<QJsonObject>> jsonObjectArray(const QJsonArray &array)
{
    QList<QJsonObject> objects;
    objects.reserve(array.size());
    for (const QJsonValue &value : array) {
        if (!value.isObject())
            return std::nullopt;
        objects << value.toObject();
    }
    return objects;
}

void sortHostingSites(QList<HostingSite> &sites)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Names the collator finds equal, such as those differing only in case, stay in the order the
    // provider sent them.
    std::stable_sort(sites.begin(), sites.end(),
                     [&collator](const HostingSite &a, const HostingSite &b) { return collator.compare(a.name, b.name) < 0; });
}

DeployPoll::DeployPoll(QString provider, HostingRun run, int limit, std::chrono::milliseconds pause)
    : m_provider(std::move(provider))
    , m_run(std::move(run))
    , m_limit(limit)
    , m_pause(pause)
    , m_nextPause(pause)
{
}

// Asks until there is a reply to hand over, and returns it whatever its status, except 401, which
// throws. None means the asking is over: the attempts ran out or the provider stopped answering
// usefully, which doesn't say the deploy failed. The run must have a clock. Attempts add up over
// calls, so m_limit bounds the whole wait.
QCoro::Task<std::optional<HostingReply>> DeployPoll::next(HostingRequest request)
{
    request.limits.wholeRequest = m_run.pollRequestLimit;
    while (m_attempt < m_limit) {
        ++m_attempt;
        // Taking the pause also puts the usual one back, so a wait the provider asked for holds
        // for one round only.
        auto pausing = m_run.clock->pause(std::exchange(m_nextPause, m_pause), m_run.cancel);
        co_await pausing;
        m_run.throwIfCancelled();
        std::optional<HostingDeployError> failed;
        std::optional<HostingReply> reply;
        try {
            auto fetching = sendHostingRequest(request, std::nullopt, m_run.cancel);
            reply = co_await fetching;
        } catch (const HostingDeployError &error) {
            failed = error;
        }
        if (reply) {
            // Only silences in a row count; any reply starts the count anew.
            m_silences = 0;
            if (reply->status == 401)
                throw HostingDeployError::api(
                    QStringLiteral("%1 refused the access token when Tamvel asked how the deploy is going (HTTP 401), so "
                                   "Tamvel can't say whether the site is live. Reconnect the account or paste a new token, "
                                   "then publish again.")
                        .arg(m_provider));
            co_return std::move(*reply);
        }
        using Kind = HostingDeployError::Kind;
        // A rate limit with an acceptable wait is obeyed and asked again, though it still uses up
        // an attempt. One without a wait, or with too long a wait, ends the polling below.
        if (failed->kind() == Kind::rateLimited && failed->retryAfter() && *failed->retryAfter() <= longestWait) {
            m_nextPause = *failed->retryAfter();
            continue;
        }
        // The count rises only for an unreachable provider, as the first test guards it. If
        // silencesInARow were 3, two would be passed over and the third would end the polling.
        if (failed->kind() == Kind::unreachable && ++m_silences < silencesInARow)
            continue;
        // Cancelling and the other kinds end the publish as errors. The three named here only mean
        // the outcome can't be learned, so they are logged and give none.
        if (failed->kind() != Kind::rateLimited && failed->kind() != Kind::unreachable && failed->kind() != Kind::refusedReply)
            throw *failed;
        m_run.append(QStringLiteral("Tamvel stopped asking %1 how the deploy is going: ").arg(m_provider) + failed->message());
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

// Polls until a reply describes the deploy with this id. Replies with an error status, without an
// object or about another deploy are passed over. Each of them has used one of next()'s attempts,
// which is what ends this loop.
QCoro::Task<std::optional<QJsonObject>> DeployPoll::nextAbout(HostingRequest request, QString id, QString noun, bool enveloped)
{
    for (;;) {
        auto fetching = next(request);
        const std::optional<HostingReply> reply = co_await fetching;
        if (!reply)
            co_return std::nullopt;
        const QJsonDocument document = QJsonDocument::fromJson(reply->body);
        if (reply->status < 200 || reply->status > 299 || !document.isObject())
            continue;
        // toObject() turns a missing or null result into an empty object, which the next test
        // passes over.
        const QJsonObject object = enveloped ? document.object().value(QStringLiteral("result")).toObject() : document.object();
        if (object.isEmpty())
            continue;
        // Nor is its address this one's.
        if (HostingText::stringMember(object, QStringLiteral("id")) != id) {
            // The flag belongs to the poll, so the log gets this line once, however many such
            // answers come.
            if (!std::exchange(m_saidOther, true))
                m_run.append(QStringLiteral("%1 answered about another %2; Tamvel keeps waiting for this one.").arg(m_provider, noun));
            continue;
        }
        co_return object;
    }
}
