#pragma once

#include "account/TamvelChatResponse.h"
#include "models/CloudAIClient.h"
#include "models/StreamedReply.h"
#include "models/StreamingChunkSink.h"
#include "platform/HttpCancelToken.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <optional>

// What the product's cloud service refused, or why its answer could not be
// used. The message of insufficientCredits and requestFailed is a whole
// sentence for the person; it never holds a token or a header.
class TamvelAIClientError : public std::exception
{
public:
    enum class Kind {
        insufficientCredits,
        requestFailed,
        notSignedIn,
        unauthorized,    // the service did not accept the session token
        invalidResponse, // not an HTTP answer, or a stream with neither text nor an end
        decodingFailed,  // a whole answer that is not the expected record; message says why
    };

    explicit TamvelAIClientError(Kind kind, QString message = {});

    Kind kind() const { return m_kind; }
    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_what.constData(); }
    bool operator==(const TamvelAIClientError &other) const
    {
        return m_kind == other.m_kind && m_message == other.m_message;
    }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_what;
};

// The body of a failing answer: an object whose "error" is a string, null or absent.
struct ErrorResponse
{
    std::optional<QString> error;

    static std::optional<ErrorResponse> decode(QByteArrayView body);
};

namespace TamvelAIClient {

inline const QString creditsUsedUpMessage =
    QStringLiteral("Your Tamvel AI credits for this billing period are used up.");
inline const QString streamErrorMessage = QStringLiteral("Tamvel AI stream error.");
// An error body is read up to this many bytes.
inline constexpr qsizetype errorBodyLimit = 4097;
// After the "done" event, a stream that stays quiet this long has ended.
inline constexpr std::chrono::milliseconds quietAfterDoneEnds{5000};

// A loopback address here replaces the product backend's (any other is ignored).
inline const QString serviceBaseURLKey = QStringLiteral("TamvelServiceBaseURL");

// The product backend's origin, fixed when the program is built. For test
// runs a loopback address in serviceBaseURLKey replaces it; any other
// address is ignored.
QUrl tamvelServiceBaseURL();
// The backend's address with a path ("api/chat", "health") appended.
QUrl endpoint(const QString &path);

// The error for a failing status, from at most the first bytes of its body.
TamvelAIClientError mapTamvelAIStatusError(int status, QByteArrayView body);

// The compact JSON body of a streamed chat request.
QByteArray chatRequestBody(const QString &system, const QList<CloudChatMessage> &messages, const QString &complexity,
                           const QList<CloudChatImage> &images);

// A streamed answer and how it ended: a stream that stops after some text
// without the service's "done" event is cut off.
struct StreamedAnswer
{
    TamvelChatResponse response;
    ReplyEnding ending = ReplyEnding::complete;
};

// Sends one chat request to "api/chat" and reads the answer as it arrives,
// as server-sent events or as one JSON object. Every text delta goes to the
// sink at once; the caller finishes its parse. Throws TamvelAIClientError for
// what the service refused, HttpError for a broken transfer.
QCoro::Task<StreamedAnswer> streamTamvelAIChat(QString token, QString system, QList<CloudChatMessage> messages,
                                               QString complexity, QList<CloudChatImage> images,
                                               StreamingChunkSink parser, CancelToken cancel = {});

} // namespace TamvelAIClient
