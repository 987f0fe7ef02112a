#include "platform/HttpClient.h"
#include "platform/HttpConnectivity.h"
#include "platform/HttpSecrets.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <coroutine>
#include <utility>

HttpRequest::HttpRequest(QUrl address, qsizetype maxResponseBytes)
    : url(std::move(address))
    , maxResponseBytes(maxResponseBytes)
{
}

void HttpRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

void HttpRequest::setJsonBody(const QJsonDocument &document)
{
    body = document.toJson(QJsonDocument::Compact);
    setHeader("Content-Type", "application/json");
}

void HttpRequest::setInactivityTimeout(double seconds)
{
    inactivityTimeout = std::chrono::milliseconds(qMax<qint64>(1, qRound64(seconds * 1000.0)));
}

static QByteArray findHeader(const HttpHeaderList &headers, QByteArrayView name)
{
    for (const auto &header : headers) {
        if (QByteArrayView(header.first).compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

QByteArray HttpResponse::header(QByteArrayView name) const
{
    return findHeader(headers, name);
}

namespace {

// Qt's own text for the failure ("Connection refused", "Host example.com
// not found"); it can carry the full address, so the query, user and
// fragment are cut from it.
QString describeTransportError(QNetworkReply *reply)
{
    // Our own refusal to carry a key to another origin, not a transport fault.
    if (reply->error() == QNetworkReply::InsecureRedirectError)
        return QStringLiteral("The server redirected the request to another address, where Tamvel doesn't send keys.");
    QString text = reply->errorString();
    const QUrl url = reply->url();
    const QString safe = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
    for (const QString &form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()})
        text.replace(form, safe);
    return text;
}

} // namespace

struct HttpStream::Driver : QObject
{
    static constexpr qint64 readBufferBytes = 256 * 1024;

    QPointer<QNetworkReply> reply;
    QTimer inactivity;
    QTimer total;
    CancelToken::Subscription cancelSubscription;
    bool headSeen = false;
    int headStatus = 0;
    HttpHeaderList headHeaders;
    bool timedOut = false;
    bool cancelled = false;
    bool overBound = false; // stopped at the bound, before it was read
    std::chrono::milliseconds totalLimit{0}; // set when the total time ran out
    qsizetype maxBytes;
    bool announcesNoBody; // a HEAD's length is the body it doesn't send
    qsizetype received = 0;
    std::coroutine_handle<> waiter;
    bool wakeQueued = false;

    Driver(QNetworkReply *networkReply, const HttpRequest &request, const QDeadlineTimer &deadline)
        : reply(networkReply)
        , maxBytes(std::max<qsizetype>(1, request.maxResponseBytes))
        , announcesNoBody(request.method == "HEAD")
    {
        // The reply stops taking bytes from the socket while this much waits
        // unread, so a body past the bound is never buffered behind our back.
        // Qt hands the cap to its network thread only once that thread holds
        // the request: a request with a body (or one redirected) starts there
        // a turn later and would take the cap given now as none, and read
        // whatever comes. So it is given again then, and at each redirect.
        applyReadCap();
        QMetaObject::invokeMethod(this, [this] { applyReadCap(); }, Qt::QueuedConnection);
        connect(reply, &QNetworkReply::redirected, this, [this] {
            applyReadCap();
            QMetaObject::invokeMethod(this, [this] { applyReadCap(); }, Qt::QueuedConnection);
        });
        connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            applyReadCap();
            headSeen = !isBeingRedirected();
            if (headSeen)
                stopIfPastBound(0, reply->header(QNetworkRequest::ContentLengthHeader));
            activity();
        });
        // Held bytes are counted where they arrive, in this thread, not when
        // the reader next runs: a body past the bound is stopped at once,
        // whatever else the thread is doing before the reader's turn.
        connect(reply, &QNetworkReply::readyRead, this, [this] {
            headSeen = !isBeingRedirected();
            if (headSeen)
                stopIfPastBound(reply->bytesAvailable(), {});
            activity();
        });
        connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 arrived, qint64 announced) {
            if (headSeen)
                stopIfPastBound(arrived - received, announced >= 0 ? QVariant(announced) : QVariant());
            activity();
        });
        connect(reply, &QNetworkReply::uploadProgress, this, [this] { activity(); });
        connect(reply, &QNetworkReply::finished, this, [this] {
            inactivity.stop();
            total.stop();
            wake();
        });
        if (request.inactivityTimeout.count() > 0) {
            inactivity.setSingleShot(true);
            inactivity.setInterval(request.inactivityTimeout);
            connect(&inactivity, &QTimer::timeout, this, [this] {
                if (!cancelled)
                    timedOut = true;
                abortReply();
            });
            inactivity.start();
        }
        if (!deadline.isForever()) {
            total.setSingleShot(true);
            connect(&total, &QTimer::timeout, this, [this, limit = request.totalTimeout] {
                if (!cancelled) {
                    timedOut = true;
                    totalLimit = limit;
                }
                abortReply();
            });
            total.start(std::max<qint64>(0, deadline.remainingTime()));
        }
        cancelSubscription = request.cancel.onCancel([this] {
            if (!timedOut)
                cancelled = true;
            abortReply();
        });
    }

    void applyReadCap()
    {
        if (reply && !reply->isFinished())
            reply->setReadBufferSize(std::min<qint64>(maxBytes + 1, readBufferBytes));
    }

    // Aborts the transfer once what is held unread (beyond what was read)
    // or what the head announces passes the bound.
    void stopIfPastBound(qint64 unread, const QVariant &announced)
    {
        if (!reply || reply->isFinished() || overBound)
            return;
        const bool announcedTooMuch = !announcesNoBody && announced.isValid() && announced.toLongLong() > maxBytes;
        if (!announcedTooMuch && received + unread <= maxBytes)
            return;
        overBound = true;
        reply->abort();
    }

    ~Driver() override { release(); }

    // Drops the reply: nothing more is read and no signal reaches us.
    void release()
    {
        cancelSubscription.reset();
        inactivity.stop();
        total.stop();
        if (reply) {
            disconnect(reply, nullptr, this, nullptr);
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
            reply = nullptr;
        }
    }

    // A redirect that the manager follows by itself is not the response.
    bool isBeingRedirected() const
    {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool redirectStatus = status == 301 || status == 302 || status == 303 || status == 305
            || status == 307 || status == 308;
        const QVariant requested = reply->request().attribute(QNetworkRequest::RedirectPolicyAttribute);
        const int policy = requested.isValid() ? requested.toInt() : int(reply->manager()->redirectPolicy());
        return redirectStatus && reply->hasRawHeader("Location") && policy != QNetworkRequest::ManualRedirectPolicy;
    }

    void abortReply()
    {
        if (reply && !reply->isFinished())
            reply->abort();
    }

    void activity()
    {
        if (inactivity.interval() > 0 && reply && !reply->isFinished())
            inactivity.start();
        wake();
    }

    // Resumes the waiting coroutine from the event loop, never from inside a
    // signal of the reply.
    void wake()
    {
        if (!waiter || wakeQueued)
            return;
        wakeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                wakeQueued = false;
                if (auto handle = std::exchange(waiter, nullptr))
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    struct NextEvent
    {
        Driver *driver;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { driver->waiter = handle; }
        void await_resume() const noexcept {}
    };
    NextEvent nextEvent() { return NextEvent{this}; }

    void keepHead()
    {
        headStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        headHeaders = reply->rawHeaderPairs();
    }

    // A head that announces a body past the bound is refused before any of
    // the body is read.
    void throwIfAnnouncedTooLarge()
    {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (overBound || (!announcesNoBody && length.isValid() && length.toLongLong() > maxBytes)) {
            release();
            throw HttpError::tooLarge(maxBytes);
        }
    }

    // The next piece of the body, never more than one byte past the bound;
    // throws once the bound is passed.
    QByteArray takeAvailable()
    {
        QByteArray piece = reply->read(std::min<qint64>(reply->bytesAvailable(), maxBytes - received + 1));
        received += piece.size();
        if (received > maxBytes) {
            release();
            throw HttpError::tooLarge(maxBytes);
        }
        return piece;
    }

    // After the reply finished: throws when no complete response came back.
    void throwIfBroken()
    {
        if (cancelled)
            throw HttpError::cancelled();
        if (overBound) {
            release();
            throw HttpError::tooLarge(maxBytes);
        }
        if (timedOut)
            throw totalLimit.count() > 0 ? HttpError::totalTimeExceeded(totalLimit) : HttpError::timedOut();
        const QNetworkReply::NetworkError error = reply->error();
        if (error == QNetworkReply::NoError)
            return;
        // Qt also flags 4xx and 5xx answers; those are responses, not failures.
        const bool hasStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        const bool transport = !hasStatus || error < QNetworkReply::ProxyConnectionRefusedError
            || error == QNetworkReply::ProtocolFailure;
        if (transport)
            throw HttpError(HttpError::Kind::transport, describeTransportError(reply), error);
    }
};

void HttpStream::DriverDeleter::operator()(Driver *driver) const
{
    // Deferred: the driver may be the context of the queued call that is
    // running right now.
    driver->release();
    driver->deleteLater();
}

HttpStream::HttpStream(std::unique_ptr<Driver, DriverDeleter> driver)
    : d(std::move(driver))
{
}

HttpStream::HttpStream() = default;
HttpStream::HttpStream(HttpStream &&other) noexcept = default;
HttpStream &HttpStream::operator=(HttpStream &&other) noexcept = default;
HttpStream::~HttpStream() = default;

int HttpStream::status() const
{
    return d ? d->headStatus : 0;
}

HttpHeaderList HttpStream::headers() const
{
    return d ? d->headHeaders : HttpHeaderList{};
}

QByteArray HttpStream::header(QByteArrayView name) const
{
    return findHeader(headers(), name);
}

QCoro::Task<void> HttpStream::readChunks(std::function<bool(QByteArrayView chunk)> onChunk)
{
    Driver *driver = d.get();
    for (;;) {
        QNetworkReply *reply = driver ? driver->reply.data() : nullptr;
        if (!reply)
            co_return;
        if (reply->bytesAvailable() > 0) {
            const QByteArray chunk = driver->takeAvailable();
            if (!onChunk(chunk)) {
                driver->release();
                co_return;
            }
            continue;
        }
        if (reply->isFinished()) {
            driver->throwIfBroken();
            co_return;
        }
        co_await driver->nextEvent();
    }
}

QCoro::Task<void> HttpStream::readLines(HttpLineReader::LineHandler onLine)
{
    HttpLineReader reader;
    bool stopped = false;
    co_await readChunks([&](QByteArrayView chunk) {
        stopped = !reader.feed(chunk, onLine);
        return !stopped;
    });
    if (!stopped)
        reader.finish(onLine);
}

QCoro::Task<QByteArray> HttpStream::readAll(qsizetype maxBytes)
{
    QByteArray body;
    co_await readChunks([&](QByteArrayView chunk) {
        body.append(chunk.data(), chunk.size());
        return maxBytes <= 0 || body.size() < maxBytes;
    });
    co_return body;
}

namespace Http {

namespace {

// A name that holds a key, a token, a sign-in's code or verifier, a
// password or credentials, lower-cased.
bool isSecretName(const QByteArray &lowered)
{
    for (const char *word : {"key", "token", "secret", "auth", "password", "code", "verifier"})
        if (lowered.contains(word))
            return true;
    return lowered == "cookie";
}

bool holdsSecretName(const QJsonValue &value, int depth)
{
    if (depth > 32)
        return true; // nested past any body of ours: not sent on elsewhere
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        return std::any_of(array.begin(), array.end(), [depth](const QJsonValue &item) { return holdsSecretName(item, depth + 1); });
    }
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        if (isSecretName(it.key().toLower().toUtf8()) || holdsSecretName(it.value(), depth + 1))
            return true;
    return false;
}

// Whether the body names a field that holds a secret: a JSON object's keys
// at any depth, or a form's fields. A body too large to look through
// quickly is taken to hold one.
bool bodyCarriesSecret(const HttpRequest &request)
{
    const QByteArray &body = request.body;
    if (body.isEmpty())
        return false;
    if (body.size() > (1 << 20))
        return true;
    const QByteArray type = findHeader(request.headers, "Content-Type").toLower();
    if (type.startsWith("application/x-www-form-urlencoded")) {
        const QUrlQuery form(QString::fromUtf8(body));
        const auto items = form.queryItems(QUrl::FullyDecoded);
        return std::any_of(items.begin(), items.end(),
                           [](const auto &item) { return isSecretName(item.first.toLower().toUtf8()); });
    }
    const QByteArray trimmed = body.trimmed();
    if (!trimmed.startsWith('{') && !trimmed.startsWith('['))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return true; // meant as JSON, not readable as such: kept home
    return holdsSecretName(document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array()), 0);
}

} // namespace

bool carriesSecret(const HttpRequest &request)
{
    for (const auto &header : request.headers) {
        if (isSecretName(header.first.toLower()))
            return true;
    }
    for (const auto &item : QUrlQuery(request.url).queryItems()) {
        if (isSecretName(item.first.toLower().toUtf8()))
            return true;
    }
    return !request.url.userInfo().isEmpty() || bodyCarriesSecret(request);
}

namespace {

// Managers are bound to the thread that made them.
QHash<QString, QPointer<QNetworkAccessManager>> &managersOfThisThread()
{
    thread_local QHash<QString, QPointer<QNetworkAccessManager>> managers;
    return managers;
}

// The application thread's managers go first thing when the application
// ends. As its children they went last, once the application had stopped
// the thread pool and let its event dispatcher go, with replies and their
// connections' thread maybe still at work (a test once crashed there at exit).
void deleteApplicationThreadManagers()
{
    const QHash<QString, QPointer<QNetworkAccessManager>> managers = std::exchange(managersOfThisThread(), {});
    for (const QPointer<QNetworkAccessManager> &manager : managers)
        delete manager.data();
}

} // namespace

QNetworkAccessManager &sharedManager(const QString &purpose)
{
    QHash<QString, QPointer<QNetworkAccessManager>> &managers = managersOfThisThread();
    QPointer<QNetworkAccessManager> &manager = managers[purpose];
    if (!manager) {
        QCoreApplication *app = QCoreApplication::instance();
        if (app && app->thread() == QThread::currentThread()
            && std::none_of(managers.cbegin(), managers.cend(), [](const auto &made) { return !made.isNull(); }))
            qAddPostRoutine(deleteApplicationThreadManagers);
        manager = new QNetworkAccessManager;
    }
    return *manager;
}

namespace {

// Holds the request back while the destination is unreachable; throws when
// the deadline passes or the request is cancelled first.
QCoro::Task<void> waitForConnectivity(const HttpRequest &request, const QDeadlineTimer &deadline)
{
    while (request.connectivity && request.connectivity->isUnreachable(request.url)) {
        if (request.cancel.isCancelled())
            throw HttpError::cancelled();
        if (deadline.hasExpired())
            throw HttpError::totalTimeExceeded(request.totalTimeout);
        // One wake-up for whichever comes first: the network, the user's stop, the deadline.
        QTimer wake;
        wake.setSingleShot(true);
        const QMetaObject::Connection changed =
            QObject::connect(request.connectivity, &HttpConnectivity::connectivityChanged, &wake, [&wake] { wake.start(0); });
        const CancelToken::Subscription stop = request.cancel.onCancel([&wake] { wake.start(0); });
        if (!wake.isActive())
            wake.start(deadline.isForever() ? std::chrono::milliseconds(std::chrono::hours(24))
                                            : std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
        auto woken = qCoro(&wake, &QTimer::timeout);
        co_await woken;
        QObject::disconnect(changed);
    }
}

} // namespace

QCoro::Task<HttpStream> openStream(HttpRequest request)
{
    if (request.cancel.isCancelled())
        throw HttpError::cancelled();
    const QDeadlineTimer deadline = request.totalTimeout.count() > 0 ? QDeadlineTimer(request.totalTimeout)
                                                                      : QDeadlineTimer(QDeadlineTimer::Forever);
    auto waiting = waitForConnectivity(request, deadline);
    co_await waiting;
    QNetworkRequest networkRequest(request.url);
    for (const auto &header : std::as_const(request.headers))
        networkRequest.setRawHeader(header.first, header.second);
    if (request.stateless) {
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
        networkRequest.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    }
    // Qt's HTTP/2 reads every frame the server sends, whatever the read
    // cap, so a bound would hold only for what reaches this thread: the
    // HTTP/1.1 reading stops taking bytes off the socket at the cap.
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A key or token goes only to the origin it was meant for.
    if (!request.followRedirects)
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    else if (request.staysWithinOrigin || Http::carriesSecret(request))
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    QNetworkAccessManager &manager = sharedManager(request.purpose);
    QNetworkReply *reply = nullptr;
    if (request.method == "GET" && request.body.isEmpty())
        reply = manager.get(networkRequest);
    else if (request.method == "HEAD")
        reply = manager.head(networkRequest);
    else if (request.method == "POST")
        reply = manager.post(networkRequest, request.body);
    else
        reply = manager.sendCustomRequest(networkRequest, request.method, request.body);

    std::unique_ptr<HttpStream::Driver, HttpStream::DriverDeleter> driver(new HttpStream::Driver(reply, request, deadline));
    while (!driver->headSeen && !reply->isFinished())
        co_await driver->nextEvent();
    if (reply->isFinished())
        driver->throwIfBroken();
    driver->keepHead();
    driver->throwIfAnnouncedTooLarge();
    co_return HttpStream(std::move(driver));
}

QCoro::Task<HttpResponse> send(HttpRequest request)
{
    HttpStream stream = co_await openStream(std::move(request));
    HttpResponse response;
    response.status = stream.status();
    response.headers = stream.headers();
    response.body = co_await stream.readAll();
    co_return response;
}

} // namespace Http
