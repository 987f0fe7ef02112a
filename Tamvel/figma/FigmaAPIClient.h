#pragma once

#include "account/ErrorDescription.h"
#include "platform/Clock.h"
#include "figma/FigmaModel.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

// The read-only client of Figma's REST API. It keeps no state and no token:
// every call is handed the access token by its caller.

class FigmaAPIError : public std::runtime_error, public DescribedError
{
public:
    enum class Kind { rateLimited, requestFailed, exportFailed, invalidURL, unauthorized, fileNotAccessible, noFramesFound,
                      refusedReply };

    static FigmaAPIError rateLimited(std::optional<qint64> retryAfterSeconds, std::optional<QString> planTier);
    static FigmaAPIError requestFailed(const QString &detail);
    static FigmaAPIError exportFailed(const QString &detail);
    static FigmaAPIError invalidURL();
    static FigmaAPIError unauthorized();
    static FigmaAPIError fileNotAccessible();
    static FigmaAPIError noFramesFound();
    // Figma's reply was past what Tamvel reads, or went on to another
    // address: the sentence says which.
    static FigmaAPIError refusedReply(const QString &sentence);

    Kind kind() const { return m_kind; }
    std::optional<qint64> retryAfterSeconds() const { return m_retryAfterSeconds; }
    std::optional<QString> planTier() const { return m_planTier; }
    QString detail() const { return m_detail; }
    // The sentence the user reads.
    QString description() const override;

private:
    explicit FigmaAPIError(Kind kind);
    Kind m_kind;
    std::optional<qint64> m_retryAfterSeconds;
    std::optional<QString> m_planTier;
    QString m_detail;
};

namespace FigmaEndpoints {
// Figma's REST API, version 1, ending in "/". A setting may point it at a
// local server for a test; any other address there is ignored, so the token
// goes to Figma alone.
QUrl figmaAPIBaseURL();
// The base with each segment appended whole and percent-encoded (a "/" or "?"
// inside a file key never reaches another path), and the query, already encoded.
QUrl figmaRequestURL(const QStringList &segments, const QString &encodedQuery = QString());
// "ids=" the ids percent-encoded one by one and joined with ",".
QString encodedIdsQuery(const QStringList &ids);
} // namespace FigmaEndpoints

// The wait before the next try: Retry-After (1 to 30 s) or 2, 4, … up to 8 s.
double figmaRetryDelay(const QByteArray &retryAfterHeader, int attempt);
// "1 minute", "2 hours", "3 days".
QString figmaRetryWaitText(qint64 seconds);

// The most of a reply Tamvel reads: a file's overview or a few frames'
// trees (a file of ten thousand frames included), and a list of picture
// addresses.
inline constexpr qsizetype figmaStructureReplyBytes = qsizetype(64) << 20;
inline constexpr qsizetype figmaAddressesReplyBytes = qsizetype(1) << 20;

// The body of a 2xx reply of at most maxReplyBytes. Throws FigmaAPIError. A
// rate-limited request waits its whole pause (nothing cancels it) before it
// is sent again.
QCoro::Task<QByteArray> sendFigmaRequest(QUrl url, QString accessToken, qsizetype maxReplyBytes, bool allowRetry,
                                         int attempt, Clock *clock);
// Throws FigmaAPIError or FigmaDecodingError.
QCoro::Task<FigmaFileResponse> fetchFigmaFile(QString fileKey, QString accessToken, std::optional<int> depth,
                                              Clock *clock);
QCoro::Task<QHash<QString, FigmaNode>> fetchFigmaNodes(QString fileKey, QStringList ids, QString accessToken,
                                                       Clock *clock);
