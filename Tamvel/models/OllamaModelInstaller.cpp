#include "models/OllamaModelInstaller.h"

#include "models/OllamaClient.h"
#include "models/OrderedJson.h"
#include "platform/HttpClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

OllamaModelInstallerError::OllamaModelInstallerError(Kind kind, QString message)
    : kind(kind)
    , message(std::move(message))
    , m_what(this->message.toUtf8())
{
}

namespace OllamaModelInstaller {

namespace {

constexpr double installerTimeoutSeconds = 60;
// A pull's progress comes as short lines, however long the pull takes: far
// below this for the largest model.
constexpr qsizetype pullProgressBytes = qsizetype(256) << 20;
// One progress line is a status and two counts; a longer one is no progress.
constexpr qsizetype progressLineBytes = 16 * 1024;
// The largest catalogue model over a slow line; past this the pull ends,
// and Stop ends it at any time before.
constexpr std::chrono::hours wholePullTime{8};
constexpr std::chrono::seconds wholeDeleteTime{60};

HttpRequest makeRequest(const QByteArray &method, const QString &path, QByteArray body, const CancelToken &cancel,
                        qsizetype maxReplyBytes, std::chrono::milliseconds wholeTime)
{
    HttpRequest request(OllamaClient::ollamaEndpoint(path), maxReplyBytes);
    request.totalTimeout = wholeTime;
    request.method = method;
    request.purpose = QStringLiteral("ollama");
    request.setInactivityTimeout(installerTimeoutSeconds);
    request.body = std::move(body);
    request.setHeader("Content-Type", "application/json");
    request.cancel = cancel;
    return request;
}

std::optional<qint64> integerValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number != double(qint64(number)))
        return std::nullopt;
    return qint64(number);
}

} // namespace

namespace {

QCoro::Task<void> pullModel(QString modelName, ProgressCallback progress, CancelToken cancel)
{
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("name"), modelName}}).toJson(QJsonDocument::Compact);
    HttpStream stream = co_await Http::openStream(
        makeRequest("POST", QStringLiteral("api/pull"), body, cancel, pullProgressBytes, wholePullTime));
    if (stream.status() != 200) {
        throw OllamaModelInstallerError(
            OllamaModelInstallerError::requestFailed,
            QStringLiteral("Ollama returned an unexpected response while pulling %1.").arg(modelName));
    }
    std::optional<QString> serverError;
    bool succeeded = false;
    bool lineTooLong = false;
    const HttpLineReader::LineHandler onLine = [&](QByteArrayView line) {
        const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray());
        if (!document.isObject())
            return true;
        const QJsonObject object = document.object();
        // The server reports a failed pull as a line with "error" and then
        // closes the stream; that is no success.
        if (object.value(QStringLiteral("error")).isString()) {
            serverError = object.value(QStringLiteral("error")).toString();
            return false;
        }
        const QJsonValue status = object.value(QStringLiteral("status"));
        if (!status.isString())
            return true;
        // Only the server's own last word says the model is there; a
        // stream cut before it leaves none, or half of one.
        succeeded = status.toString() == QLatin1String("success");
        if (progress) {
            progress(status.toString(), integerValue(object.value(QStringLiteral("completed"))),
                     integerValue(object.value(QStringLiteral("total"))));
        }
        return true;
    };
    HttpLineReader lines;
    bool stopped = false;
    co_await stream.readChunks([&](QByteArrayView chunk) {
        stopped = !lines.feed(chunk, onLine);
        if (!stopped && lines.pendingSize() > progressLineBytes) {
            lineTooLong = true;
            stopped = true;
        }
        return !stopped;
    });
    if (!stopped)
        lines.finish(onLine);
    if (serverError)
        throw OllamaModelInstallerError(OllamaModelInstallerError::requestFailed, *serverError);
    if (lineTooLong) {
        throw OllamaModelInstallerError(
            OllamaModelInstallerError::requestFailed,
            QStringLiteral("Ollama sent a progress line longer than Tamvel reads (16 KB) while pulling %1, so the "
                           "download stopped and the model isn't installed.")
                .arg(modelName));
    }
    if (!succeeded) {
        throw OllamaModelInstallerError(
            OllamaModelInstallerError::requestFailed,
            QStringLiteral("Ollama ended the download of %1 before saying it succeeded, so the model isn't installed.")
                .arg(modelName));
    }
}

} // namespace

QCoro::Task<void> pullOllamaModel(QString modelName, ProgressCallback progress, CancelToken cancel)
{
    try {
        auto pulling = pullModel(modelName, std::move(progress), std::move(cancel));
        co_await pulling;
    } catch (const HttpError &error) {
        // Ollama answered but too long or too much: said as what it is. A
        // Stop, or no answer at all, goes on as it came.
        if (!error.isRefusedReply())
            throw;
        throw OllamaModelInstallerError(OllamaModelInstallerError::requestFailed,
                                        error.describedFor(QStringLiteral("Ollama"))
                                            + QStringLiteral(" The model isn't installed."));
    }
}

QCoro::Task<void> deleteOllamaModel(QString modelName)
{
    const QByteArray body = OrderedJson::object({
        {QStringLiteral("name"), OrderedJson::value(modelName)},
        {QStringLiteral("model"), OrderedJson::value(modelName)},
    });
    const HttpResponse response = co_await Http::send(makeRequest("DELETE", QStringLiteral("api/delete"), body, {}, 1 << 20, wholeDeleteTime));
    if (response.status == 200)
        co_return;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(response.body);
    if (decoder.hasError())
        text = QStringLiteral("no response body");
    throw OllamaModelInstallerError(OllamaModelInstallerError::requestFailed,
                                    QStringLiteral("Ollama couldn't delete %1: %2").arg(modelName, text));
}

} // namespace OllamaModelInstaller
