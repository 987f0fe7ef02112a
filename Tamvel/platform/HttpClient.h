#pragma once

#include "platform/HttpCancelToken.h"
#include "platform/HttpError.h"
#include "platform/HttpLineReader.h"

#include "platform/FileHandle.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class HttpConnectivity;
class QJsonDocument;

// Awaitable HTTP/1.1 over the calling thread's own connections (kept open
// for the next request to the same origin). Every function runs on the
// thread that calls it (the main thread in the application) and throws
// HttpError when no response comes back; an HTTP status of any value is a
// response, not an error. Nothing is cached and no cookie is kept.

using HttpHeaderList = QList<std::pair<QByteArray, QByteArray>>;
class HttpStream;
struct HttpRequest;
namespace Http {
QCoro::Task<HttpStream> openStream(HttpRequest request);
}

// A body sent from an open file as the socket takes it, a piece at a time,
// never whole in memory: what a deploy read and hashed earlier. The file is
// looked at again right before it is sent and as it goes: one whose size is
// no longer `size`, or whose bytes no longer give `digest`, ends the exchange
// with HttpError::bodyChanged before its last piece leaves, so the server
// never gets a whole body other than the one named.
struct HttpFileBody
{
    std::shared_ptr<const FileHandle> file;
    qint64 size = 0;
    QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha256;
    QByteArray digest; // raw bytes; empty: only the size is held to
};

struct HttpRequest
{
    // Every request says how much of an answer it takes, sized for what it
    // carries: there is no request without a bound.
    HttpRequest(QUrl address, qsizetype maxResponseBytes);

    QByteArray method = "GET";
    QUrl url;
    HttpHeaderList headers;
    // Small bodies travel in memory; a large one is `fileBody` instead (a
    // request has one or the other).
    QByteArray body;
    std::optional<HttpFileBody> fileBody;
    // The exchange fails with HttpError::timedOut when nothing is sent or
    // received for this long; zero means never.
    std::chrono::milliseconds inactivityTimeout{60'000};
    // The whole exchange, from any wait for the network to the body's last
    // byte, upload included, fails with HttpError::timedOut after this long.
    // One timer, however the time is spent. A server that sends a byte now
    // and then never falls silent, so no request goes without one: each
    // client chooses its own for what it carries, and one that doesn't gets
    // this. Zero means never (a test's own exchanges).
    std::chrono::milliseconds totalTimeout{std::chrono::minutes(2)};
    // The response body may hold at most this many bytes (at least one); a
    // longer one, or one whose head announces more, fails with
    // HttpError::tooLarge, and the transfer is aborted before more than
    // about this much is held anywhere, however the body is cut.
    qsizetype maxResponseBytes;
    // When given, a request made while it says the destination is unreachable
    // waits for the network, within totalTimeout, instead of failing at once.
    HttpConnectivity *connectivity = nullptr;
    // False: a redirect is not followed; its 3xx reply is the response.
    // Followed, at most twenty in a row, never from https to http.
    bool followRedirects = true;
    // True: only an answer from the origin asked counts (a sign-in's): a
    // redirect to another origin fails, whether or not the request carries
    // a secret or a body (one that does never follows one anyway).
    bool staysWithinOrigin = false;
    CancelToken cancel;
    // Requests of one purpose share their kept connections ("ollama", "cloud", …).
    QString purpose = QStringLiteral("default");
    // For addresses that come from a page rather than from the user: kept
    // as a mark, since no request sends or keeps cookies, credentials or
    // cached copies.
    bool stateless = false;

    void setHeader(const QByteArray &name, const QByteArray &value);
    // Sets the body and "Content-Type: application/json".
    void setJsonBody(const QJsonDocument &document);
    void setInactivityTimeout(double seconds);
};

struct HttpResponse
{
    int status = 0; // 0 when the answer was not an HTTP response
    HttpHeaderList headers;
    // Small bodies travel in memory; a large one is `fileBody` instead (a
    // request has one or the other).
    QByteArray body;
    std::optional<HttpFileBody> fileBody;

    // Case-insensitive; empty when absent.
    QByteArray header(QByteArrayView name) const;
};

// An exchange whose response head has arrived and whose body is read as it
// comes. Destroying it aborts a transfer still running.
class HttpStream
{
public:
    HttpStream(); // an empty stream with nothing to read
    HttpStream(HttpStream &&other) noexcept;
    HttpStream &operator=(HttpStream &&other) noexcept;
    ~HttpStream();

    int status() const;
    HttpHeaderList headers() const;
    QByteArray header(QByteArrayView name) const;

    // Every piece of the body as it arrives; return false to stop reading.
    // Past the request's maxResponseBytes, throws HttpError::tooLarge
    // without handing the piece that crosses it.
    QCoro::Task<void> readChunks(std::function<bool(QByteArrayView chunk)> onChunk);
    // Every line of the body as it arrives (see HttpLineReader); return
    // false to stop reading.
    QCoro::Task<void> readLines(HttpLineReader::LineHandler onLine);
    // The rest of the body; at most about maxBytes when maxBytes > 0.
    QCoro::Task<QByteArray> readAll(qsizetype maxBytes = 0);

    struct Driver;
    struct DriverDeleter
    {
        void operator()(Driver *driver) const;
    };

private:
    friend QCoro::Task<HttpStream> Http::openStream(HttpRequest request);
    explicit HttpStream(std::unique_ptr<Driver, DriverDeleter> driver);
    std::unique_ptr<Driver, DriverDeleter> d;
};

namespace Http {

// Sends the request and waits for the response head.
QCoro::Task<HttpStream> openStream(HttpRequest request);
// Sends the request and waits for the whole body.
QCoro::Task<HttpResponse> send(HttpRequest request);

// Sees every request of the process as it starts, on the thread that makes
// it, and may change it: a test reads the bounds each client chose and
// shrinks them. Empty (the default): none.
using RequestWatcher = std::function<void(HttpRequest &request)>;
void setRequestWatcher(RequestWatcher watcher);

} // namespace Http
