/*
 * Finds the Ollama server, asks which models it has and which are running, and loads or unloads a
 * model. Requests other than chats are built by makeRequest or makePost on the address read from
 * the settings at that moment. The probes and lists turn transport failures into false or an empty
 * list, while the warm-up lets its errors through. The one lasting state is the map of session
 * windows: warm-ups and chats raise a model's entry, and unloading removes it. During a warm-up a
 * second coroutine logs progress until its stop token is cancelled.
 */
#include "models/OllamaClient.h"

#include "models/OrderedJson.h"
#include "models/PromptClassification.h"
#include "platform/AppLog.h"
#include "platform/HttpClient.h"
#include "platform/Settings.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <algorithm>
#include <coroutine>

// Gives a fixed text for each kind; the server's own words stay in `message`. With no default
// case, a compiler can warn about a kind that is added but not handled here.
const char *OllamaClientError::what() const noexcept
{
    switch (kind) {
    case requestFailed: return "Ollama request failed";
    case emptyResponse: return "Ollama returned an empty response";
    case streamFailed: return "Ollama reported an error";
    case cutOff: return "Ollama's reply stopped at its length limit";
    }
    return "Ollama request failed";
}

namespace OllamaClient {

namespace {

// The base of every request in this file. The body limit of 8 << 20 is 8388608 bytes, or 8 MiB.
HttpRequest makeRequest(const QString &path, double timeoutSeconds)
{
    // Lists and the warm-up's answer are small; a server that says more is refused.
    HttpRequest request(ollamaEndpoint(path), 8 << 20);
    request.purpose = QStringLiteral("ollama");
    request.setInactivityTimeout(timeoutSeconds);
    // The answer is short once it comes (a warm-up's comes when the model
    // is loaded): its wait bounds the whole exchange, not only silence.
    request.totalTimeout = request.inactivityTimeout;
    return request;
}

HttpRequest makePost(const QString &path, const QByteArray &body, double timeoutSeconds)
{
    HttpRequest request = makeRequest(path, timeoutSeconds);
    request.method = "POST";
    request.body = body;
    request.setHeader("Content-Type", "application/json");
    return request;
}

// Only a JSON object at the top level is accepted; an array, though valid JSON, gives nullopt just
// like a parse error.
std::optional<QJsonObject> decodeObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// An optional text field: absent or null is none; another type fails.
bool readOptionalString(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// JSON has one number type, read as double, so an integer is recognised by surviving the trip
// through qint64: 7 comes back as 7, but 7.5 comes back as 7 and fails.
bool isInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toDouble() == double(qint64(value.toDouble()));
}

// "models": [{ "name", "size"?, "details"?: { "parameter_size"?, "family"? } }]
std::optional<QList<LocalAIModel>> decodeTags(const QByteArray &body)
{
    const std::optional<QJsonObject> root = decodeObject(body);
    if (!root || !root->value(QStringLiteral("models")).isArray())
        return std::nullopt;
    QList<LocalAIModel> models;
    for (const QJsonValue &entryValue : root->value(QStringLiteral("models")).toArray()) {
        if (!entryValue.isObject())
            return std::nullopt;
        const QJsonObject entry = entryValue.toObject();
        const QJsonValue name = entry.value(QStringLiteral("name"));
        if (!name.isString())
            return std::nullopt;
        const QJsonValue size = entry.value(QStringLiteral("size"));
        // The size and, below, the family are checked for type but not stored in the model.
        if (!size.isUndefined() && !size.isNull() && !isInteger(size))
            return std::nullopt;
        std::optional<QString> parameterSize;
        const QJsonValue details = entry.value(QStringLiteral("details"));
        if (!details.isUndefined() && !details.isNull()) {
            std::optional<QString> family;
            if (!details.isObject()
                || !readOptionalString(details.toObject(), QStringLiteral("parameter_size"), parameterSize)
                || !readOptionalString(details.toObject(), QStringLiteral("family"), family))
                return std::nullopt;
        }
        LocalAIModel model;
        // The prefix marks the source in the id; displayName keeps the bare name.
        model.id = QStringLiteral("ollama:") + name.toString();
        model.displayName = name.toString();
        model.source = LocalAIModelSource::ollama;
        model.parameterSizeLabel = parameterSize;
        model.tier = inferLocalModelTier(name.toString(), parameterSize);
        models.append(model);
    }
    return models;
}

std::optional<QStringList> decodeRunningModels(const QByteArray &body)
{
    const std::optional<QJsonObject> root = decodeObject(body);
    if (!root || !root->value(QStringLiteral("models")).isArray())
        return std::nullopt;
    QStringList names;
    for (const QJsonValue &entry : root->value(QStringLiteral("models")).toArray()) {
        // toObject on an entry that isn't an object gives an empty one, so the lookup is harmless
        // before the entry's type is tested.
        const QJsonValue name = entry.toObject().value(QStringLiteral("name"));
        if (!entry.isObject() || !name.isString())
            return std::nullopt;
        names.append(name.toString());
    }
    return names;
}

// Waits for the duration, or less when the token is cancelled first.
class CancellableSleep
{
public:
    CancellableSleep(std::chrono::milliseconds duration, CancelToken token)
        : m_state(std::make_unique<State>(duration, std::move(token)))
    {
    }
    // A token that is already cancelled skips the suspension altogether, so no timer is started.
    bool await_ready() const { return m_state->token.isCancelled(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        // The callbacks hold the State's own address. Since the State is on the heap, that address
        // stays the same even if the awaiter object is moved.
        State *state = m_state.get();
        // Stored before the timer and the subscription are set up, because either of them may call
        // resume.
        state->handle = handle;
        state->timer.setSingleShot(true);
        QObject::connect(&state->timer, &QTimer::timeout, [state] { state->resume(); });
        state->timer.start(state->duration);
        state->subscription = state->token.onCancel([state] { state->resume(); });
    }
    void await_resume() {}

private:
    struct State
    {
        State(std::chrono::milliseconds duration, CancelToken token)
            : duration(duration)
            , token(std::move(token))
        {
        }
        // Reached from the timer or from the token, whichever fires first. Exchanging the handle
        // for null makes a second call do nothing, as a coroutine must not be resumed twice from
        // one suspension. Resuming can end the awaiter's life, so nothing here touches the State
        // afterwards.
        void resume()
        {
            timer.stop();
            if (auto waiting = std::exchange(handle, nullptr))
                waiting.resume();
        }
        std::chrono::milliseconds duration;
        CancelToken token;
        QTimer timer;
        CancelToken::Subscription subscription;
        std::coroutine_handle<> handle;
    };
    std::unique_ptr<State> m_state;
};

// Loops until `stop` is cancelled, which is its only regular way out. It takes its arguments by
// value because warmUpOllamaModel doesn't await it, and they must live in its own frame.
QCoro::Task<void> monitorOllamaWarmUp(QString modelName, std::chrono::milliseconds interval, CancelToken stop)
{
    std::chrono::milliseconds waited{0};
    for (;;) {
        if (stop.isCancelled())
            co_return;
        co_await CancellableSleep(interval, stop);
        // The sleep ends the same way for a timeout and a cancel, so the token has to be asked
        // which it was.
        if (stop.isCancelled())
            co_return;
        // Adds up the intervals only, not the time the probes take: with 15 second intervals the
        // lines say 15, 30, 45.
        waited += interval;
        // A busy server and an unreachable one look alike from the warm-up request; this separate
        // probe of at most 3 seconds tells them apart in the log.
        const bool reachable = co_await fetchOllamaVersion(3.0);
        // The warm-up may have ended while the probe was out.
        if (stop.isCancelled())
            co_return;
        qCInfo(logNetwork).noquote() << QStringLiteral("Still waiting on warm-up for %1 at %2s, Ollama API reachable: %3")
                                            .arg(modelName)
                                            .arg(std::chrono::duration_cast<std::chrono::seconds>(waited).count())
                                            .arg(reachable ? QStringLiteral("true") : QStringLiteral("false"));
    }
}

} // namespace

QUrl ollamaBaseURL()
{
    // Read anew on each call, so a changed setting applies from the next request. Text without a
    // scheme parses as a path with no host, and the default is used.
    const QUrl set(Settings::value(baseURLKey).toString().trimmed(), QUrl::StrictMode);
    // A password in the address would reach the log with every request line.
    const bool usable = set.isValid() && !set.host().isEmpty() && set.userInfo().isEmpty()
                        && (set.scheme() == QLatin1String("http") || set.scheme() == QLatin1String("https"));
    return usable ? set : QUrl(defaultBaseURL);
}

QUrl ollamaEndpoint(const QString &path)
{
    QUrl url = ollamaBaseURL();
    QString basePath = url.path();
    // The slash is added only where it is missing. A base path of "/proxy" gives
    // "/proxy/api/tags", and a base without a path gives "/api/tags".
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    url.setPath(basePath + path);
    return url;
}

// The status is known once the stream is open, so the body is not read. Transport errors,
// time-outs included, count as not reachable.
QCoro::Task<bool> fetchOllamaVersion(double timeoutSeconds)
{
    try {
        HttpStream stream = co_await Http::openStream(makeRequest(QStringLiteral("api/version"), timeoutSeconds));
        co_return stream.status() == 200;
    } catch (const HttpError &) {
        co_return false;
    }
}

// An empty list can mean no models, an unreachable server or an answer decodeTags refused; the
// caller can't tell these apart.
QCoro::Task<QList<LocalAIModel>> fetchOllamaTags(double timeoutSeconds)
{
    try {
        const HttpResponse response = co_await Http::send(makeRequest(QStringLiteral("api/tags"), timeoutSeconds));
        co_return decodeTags(response.body).value_or(QList<LocalAIModel>{});
    } catch (const HttpError &) {
        co_return QList<LocalAIModel>{};
    }
}

// Fails softly like fetchOllamaTags: transport errors and unreadable answers both give an empty
// list.
QCoro::Task<QStringList> fetchOllamaRunningModels(double timeoutSeconds)
{
    try {
        const HttpResponse response = co_await Http::send(makeRequest(QStringLiteral("api/ps"), timeoutSeconds));
        co_return decodeRunningModels(response.body).value_or(QStringList{});
    } catch (const HttpError &) {
        co_return QStringList{};
    }
}

// There is no prompt in the body, which Ollama takes as a request just to load the model.
QByteArray warmUpRequestBody(const QString &modelName, qint64 numCtx)
{
    // Ollama loads a model again when a request asks for another context
    // window, so the warm-up asks for the one the chat will use.
    return OrderedJson::object({
        {QStringLiteral("model"), OrderedJson::value(modelName)},
        {QStringLiteral("stream"), "false"},
        {QStringLiteral("options"), OrderedJson::object({{QStringLiteral("num_ctx"), QByteArray::number(numCtx)}})},
    });
}

namespace {

// Built on first use and kept for the life of the process. There is no lock, so it relies on being
// used from the main thread alone.
QHash<QString, qint64> &sessionWindows()
{
    static QHash<QString, qint64> windows;
    return windows;
}

} // namespace

qint64 sessionContextWindow(const QString &modelName, qint64 numCtx)
{
    // For a new model operator[] inserts 0, so the first request sets the window. Needs of 16384,
    // 65536 and 32768 in turn give 16384, 65536 and 65536: the window never shrinks until
    // unloadOllamaModel removes the entry.
    qint64 &window = sessionWindows()[modelName];
    window = std::max(window, numCtx);
    return window;
}

QCoro::Task<void> warmUpOllamaModel(QString modelName, qint64 numCtx, double timeoutSeconds, CancelToken cancel,
                                    std::chrono::milliseconds monitorInterval)
{
    // The window is recorded before the request goes out, so a chat started during the load
    // already asks for the same one.
    HttpRequest request = makePost(QStringLiteral("api/generate"),
                                   warmUpRequestBody(modelName, sessionContextWindow(modelName, numCtx)), timeoutSeconds);
    request.cancel = cancel;
    CancelToken stopMonitor;
    // Started without co_await, so it runs beside the request below. From here on each way out
    // must cancel stopMonitor, or the monitor would go on logging.
    monitorOllamaWarmUp(modelName, monitorInterval, stopMonitor);
    int status = 0;
    try {
        HttpStream stream = co_await Http::openStream(request);
        status = stream.status();
        // Waiting for the full body, not just the status, keeps the warm-up from ending before the
        // server has finished its answer.
        co_await stream.readAll();
    } catch (...) {
        // Catches every exception type, since the monitor has to stop for any failure; the error
        // then goes on to the caller unchanged.
        stopMonitor.cancel();
        throw;
    }
    stopMonitor.cancel();
    if (status != 200)
        throw OllamaClientError(OllamaClientError::requestFailed);
}

// Sends a generate request with keep_alive 0, which tells Ollama to drop the model at once. The
// window is removed before the first suspension, so it is forgotten even when the request fails,
// and a window recorded by a chat that starts meanwhile is not erased.
QCoro::Task<void> unloadOllamaModel(QString modelName)
{
    // Loaded again later, it may start with a smaller window.
    sessionWindows().remove(modelName);
    const QByteArray body = OrderedJson::object({
        {QStringLiteral("model"), OrderedJson::value(modelName)},
        {QStringLiteral("keep_alive"), "0"},
        {QStringLiteral("stream"), "false"},
    });
    // Unloading is best effort: a transport error is logged and goes no further.
    try {
        co_await Http::send(makePost(QStringLiteral("api/generate"), body, 5.0));
        qCInfo(logNetwork).noquote() << QStringLiteral("Requested Ollama unload %1").arg(modelName);
    } catch (const HttpError &error) {
        qCWarning(logNetwork).noquote()
            << QStringLiteral("Couldn't request Ollama unload %1: %2").arg(modelName, error.description());
    }
}

} // namespace OllamaClient
