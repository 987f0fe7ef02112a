#pragma once

#include "platform/Clock.h"
#include "platform/HttpCancelToken.h"
#include "platform/HttpClient.h"
#include "publish/PublishActivity.h"
#include "publish/hosting/HostingModel.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

class HttpConnectivity;
struct HttpResponse;

// The providers' addresses, as the build names them. A setting may point one
// at a local server for a test; any other address there is ignored, so a
// token never travels to a host that merely claims to be the provider.
namespace HostingEndpoints {
QUrl netlifyAPIBaseURL();          // ends in "/api/v1/"
QString netlifySiteDomain();       // ".netlify.app"
QUrl vercelAPIBase();              // ends in "/"
QUrl cloudflareAPIBaseURL();       // ends in "/client/v4/"
QString cloudflarePagesDomain();   // ".pages.dev"
QString cloudflareDashboardHost(); // "dash.cloudflare.com"
// Whose address it is, as a sentence names the provider ("Netlify", "GitHub"),
// or "The hosting provider".
QString providerName(const QUrl &url);
// The address with path segments appended, each one percent-encoded whole (a
// "/" inside a segment never starts another).
QUrl appendingSegments(const QUrl &base, const QStringList &segments);
// The same for a fixed "/"-separated path.
QUrl appending(const QUrl &base, const QString &path);
} // namespace HostingEndpoints

// What a running publish carries besides its inputs.
struct HostingRun
{
    QPointer<PublishLogModel> log;
    CancelToken cancel;
    Clock *clock = nullptr; // the waits between polls
    // Cancelled once the pane shows another project: the publish goes on, unseen.
    CancelToken hidden;
    // How long one poll of a deploy's state may take, from its start to its end.
    std::chrono::milliseconds pollRequestLimit{20'000};
    // A deploy reads and hashes its files on a worker thread, never on the
    // window's. When set, sees each file once it is hashed, on the thread
    // that hashed it: its relative path, or the path of an archive the deploy
    // built from the site.
    std::function<void(const QString &name)> hashed;

    // Hands one line to the log (from another thread without waiting). Once
    // the publish is stopped or hidden, or the log is gone, its lines go
    // nowhere: the log may already be the next run's.
    void append(const QString &line) const;
    // Throws the cancellation when the publish was stopped.
    void throwIfCancelled() const;
};

// What a provider request takes of its publish: the stop, and the clock of
// the wait before one more try after a passing fault on the provider's side
// (HTTP 500, 502, 503 or 504). Made from a bare token, a request is tried once.
struct HostingCall
{
    HostingCall() = default;
    HostingCall(CancelToken cancel)
        : cancel(std::move(cancel))
    {
    }
    HostingCall(const HostingRun &run)
        : cancel(run.cancel)
        , run(run)
    {
    }

    CancelToken cancel;
    std::optional<HostingRun> run; // its clock waits, its log says why
};

struct HostingReply
{
    QByteArray body;
    int status = 0;
    std::optional<std::chrono::seconds> retryAfter; // what its Retry-After asks, when it says
};

// How long a rate-limited reply asks to wait: Retry-After in seconds, or as a
// date against the reply's own Date; GitHub's X-RateLimit-Reset likewise.
std::optional<std::chrono::seconds> retryAfter(const HttpResponse &response);

// Every provider request runs within one limit on the whole request, upload
// included, and waits for the system's network while it is offline (within
// that same limit) instead of failing at once. Whatever the provider sends,
// a reply holds at most replyBytes and nests at most replyDepth deep; past
// either it ends in refusedReply with a sentence.
struct HostingTransferLimits
{
    std::chrono::milliseconds wholeRequest{120'000}; // a request that sends little
    HttpConnectivity *connectivity = nullptr;        // none: the system's reachability
    std::chrono::milliseconds wholeUpload{900'000};  // one that sends more than a megabyte
    qsizetype replyBytes = 16'000'000;
    int replyDepth = 64;
};

// Whether the JSON text nests arrays and objects deeper than `depth`
// (strings read as JSON writes them; anything else is no JSON).
bool nestsDeeperThan(const QByteArray &json, int depth);

// A provider request: the method, the address, the bearer token, the agent and
// the 60-second limit; a "Content-Type" is set only with a body.
struct HostingRequest
{
    QByteArray method = "GET";
    QUrl url;
    QString token;
    QByteArray contentType;
    QList<std::pair<QByteArray, QByteArray>> extraHeaders;
    HostingTransferLimits limits;
    // A body sent from disk as the connection takes it (instead of one in
    // memory), and what the person knows it as: a file that changed since it
    // was hashed isn't sent, and the deploy ends naming it.
    std::optional<HttpFileBody> fileBody;
    QString fileBodyName;
};

// A rate limit (429, or GitHub's 403 with no requests left) ends in
// HostingDeployError rateLimited, with the wait it asks for. With a clock, a
// passing fault is asked again once, after the wait its Retry-After names
// (DeployPoll::longestWait at most) or retryPause; the second answer stands.
QCoro::Task<HostingReply> sendHostingRequest(HostingRequest request, std::optional<QByteArray> body, HostingCall call);
QCoro::Task<QJsonObject> sendHostingJSONRequest(HostingRequest request, std::optional<QByteArray> body,
                                                QString operation, HostingCall call);
inline constexpr std::chrono::seconds retryPause{3};
// Whether the status is a fault of the provider's that may pass: 500, 502, 503, 504.
bool isPassingFault(int status);
// The "result" of a {"success", "result"} envelope.
QJsonValue hostingResultObject(const QByteArray &body, int status, const QString &operation);
// One line of detail from a failed reply's body.
QString readHostingErrorBody(const QByteArray &body);

// "<operation> failed (HTTP <status>). <detail>"
QString hostingHTTPFailure(const QString &operation, int status, const QByteArray &body);

// Helpers the provider clients share.
namespace HostingText {
// Trimmed, lower-cased, every run of non-letters and non-digits one "-", no "-" at either end.
QString siteSlug(const QString &projectName);
// Decimal units, KB at least: "12 KB", "3.4 MB".
QString fileSize(qint64 bytes);
// The first candidate that, trimmed, parses as an address whose host has a
// dot and that isOpenableSiteURL allows.
std::optional<QUrl> firstUsableURL(const QList<std::optional<QString>> &candidates);
// Whether an address from a provider's reply may be shown, opened, copied and
// kept as a published site: https with a host, or http on this computer (a
// local stand-in). Never a file, script, share or other scheme.
bool isOpenableSiteURL(const QUrl &url);
std::optional<QString> stringMember(const QJsonObject &object, const QString &key);
} // namespace HostingText

// The same elements as objects, or nothing when any one is not an object.
std::optional<QList<QJsonObject>> jsonObjectArray(const QJsonArray &array);
// By name, case-insensitively and as the user's language orders; stable.
void sortHostingSites(QList<HostingSite> &sites);

// The polls of a deploy's state, alike for every provider: a pause before
// each, the run's poll limit on each request, a rate limit waited out when
// it asks for a minute or less. The poll is given up, and why said in the log,
// when the provider sends it elsewhere or past its bounds, stops answering
// three times in a row, or asks to wait longer; a stop of the publish ends it
// as one. A refused token (HTTP 401) will be refused again: it ends the
// publish with HostingDeployError api, saying so.
class DeployPoll
{
public:
    DeployPoll(QString provider, HostingRun run, int limit, std::chrono::milliseconds pause);
    // The next reply to look at; none once the poll is over.
    QCoro::Task<std::optional<HostingReply>> next(HostingRequest request);
    // The next answer about the deploy `id`: a 2xx reply's object (its
    // "result" when `enveloped`) whose "id" is that one. Other replies are
    // passed over; one about another deploy says nothing of this one, which
    // is said once, in words of `noun` ("deploy", "deployment").
    QCoro::Task<std::optional<QJsonObject>> nextAbout(HostingRequest request, QString id, QString noun, bool enveloped = false);
    int attempt() const { return m_attempt; }

    inline static constexpr std::chrono::seconds longestWait{60};
    inline static constexpr int silencesInARow = 3;

private:
    QString m_provider;
    HostingRun m_run;
    int m_limit;
    std::chrono::milliseconds m_pause;
    std::chrono::milliseconds m_nextPause;
    int m_attempt = 0;
    int m_silences = 0;
    bool m_saidOther = false;
};
