/*
 * Fetches file and node data from Figma's web API and turns failures into FigmaAPIError values
 * that carry sentences for the user. A fetch builds its address through FigmaEndpoints, awaits
 * sendFigmaRequest for the reply's bytes and hands these to a decoder. sendFigmaRequest maps
 * transport errors and HTTP statuses to error kinds, and after a 429 it may wait on the given
 * clock and call itself again. As the fetches are coroutines, what they throw reaches the caller
 * when it awaits the task.
 */
#include "figma/FigmaAPIClient.h"

#include "platform/AppLog.h"
#include "platform/HttpClient.h"
#include "platform/ServiceAddress.h"
#include "platform/Settings.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>

#include <QCoro/QCoroSignal>

#include <cmath>

namespace {

// The first 300 bytes as text, or none when they are not whole UTF-8.
std::optional<QString> leadingText(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString is what runs the decoding, so hasError means something only after
    // this line. The cut at 300 bytes can split a character, which then counts as an error too.
    const QString text = decoder.decode(body.left(300));
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Reads a header as a whole number of seconds. "120" gives 120, while "12.5", a date, an empty
// header or a number too large for 64 bits give none.
std::optional<qint64> wholeSeconds(const QByteArray &header)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (header.isEmpty() || !whole.match(QString::fromLatin1(header)).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = header.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

} // namespace

// The text for what() is the same for every kind; the details are kept in fields that the
// factories below fill, and description() puts them into words.
FigmaAPIError::FigmaAPIError(Kind kind) : std::runtime_error("Figma request failed"), m_kind(kind) {}

FigmaAPIError FigmaAPIError::rateLimited(std::optional<qint64> retryAfterSeconds, std::optional<QString> planTier)
{
    FigmaAPIError error(Kind::rateLimited);
    error.m_retryAfterSeconds = retryAfterSeconds;
    error.m_planTier = std::move(planTier);
    return error;
}

FigmaAPIError FigmaAPIError::requestFailed(const QString &detail)
{
    FigmaAPIError error(Kind::requestFailed);
    error.m_detail = detail;
    return error;
}

FigmaAPIError FigmaAPIError::exportFailed(const QString &detail)
{
    FigmaAPIError error(Kind::exportFailed);
    error.m_detail = detail;
    return error;
}

FigmaAPIError FigmaAPIError::invalidURL() { return FigmaAPIError(Kind::invalidURL); }
FigmaAPIError FigmaAPIError::unauthorized() { return FigmaAPIError(Kind::unauthorized); }
FigmaAPIError FigmaAPIError::fileNotAccessible() { return FigmaAPIError(Kind::fileNotAccessible); }
FigmaAPIError FigmaAPIError::noFramesFound() { return FigmaAPIError(Kind::noFramesFound); }

// Takes a finished sentence, which description() returns as it is, with no lead-in as for
// requestFailed.
FigmaAPIError FigmaAPIError::refusedReply(const QString &sentence)
{
    FigmaAPIError error(Kind::refusedReply);
    error.m_detail = sentence;
    return error;
}

QString FigmaAPIError::description() const
{
    switch (m_kind) {
    case Kind::rateLimited: {
        QString text = QStringLiteral("Figma asked Tamvel to slow down.");
        // Waits below one second, zero and negative ones included, get the general advice, so the
        // text never speaks of "0 minutes".
        if (m_retryAfterSeconds && *m_retryAfterSeconds >= 1)
            text += QStringLiteral(" Figma says you can try again in about ") + figmaRetryWaitText(*m_retryAfterSeconds)
                + u'.';
        else
            text += QStringLiteral(" Wait a moment and try again.");
        // A missing tier compares unequal here, so the hint about the plan appears only when the
        // header said exactly "starter".
        if (m_planTier == u"starter")
            text += QStringLiteral(" This file lives in Figma's free Starter plan, which only allows a handful of "
                                   "imports per month. Moving it to a paid Figma plan raises the limit.");
        return text;
    }
    case Kind::requestFailed:
        return QStringLiteral("Couldn't reach Figma: ") + m_detail;
    case Kind::exportFailed:
        return QStringLiteral("Couldn't export images from Figma: ") + m_detail;
    case Kind::invalidURL:
        return QStringLiteral("That doesn't look like a valid Figma file link.");
    case Kind::unauthorized:
        return QStringLiteral("Figma denied this request. Your connection may have expired, or your Figma account "
                              "may not have access to this file. Try reconnecting, or ask the file's owner to share "
                              "it with you.");
    case Kind::fileNotAccessible:
        return QStringLiteral("Tamvel couldn't find that file. It may not exist, or your Figma account may not have "
                              "access to it.");
    case Kind::noFramesFound:
        return QStringLiteral("Tamvel couldn't find any top-level frames in that file.");
    case Kind::refusedReply:
        return m_detail;
    }
    return {};
}

namespace FigmaEndpoints {

QUrl figmaAPIBaseURL()
{
    QUrl url = ServiceAddress::withLoopbackOverride(QStringLiteral("https://api.figma.com/v1/"),
                                                    QUrl(Settings::value(QStringLiteral("TamvelFigmaAPIURL")).toString(),
                                                         QUrl::StrictMode));
    // Request paths are appended directly to this one, so it must end in a slash: without it "v1"
    // and "files" would run together as "v1files".
    if (!url.path().endsWith(u'/'))
        url.setPath(url.path() + u'/');
    return url;
}

// Builds the address from unencoded path segments and a query that is already encoded. Throws
// invalidURL instead of returning an address that doesn't hold together.
QUrl figmaRequestURL(const QStringList &segments, const QString &encodedQuery)
{
    QStringList pieces;
    for (const QString &segment : segments) {
        // Percent-encoding leaves dots alone, so "." and ".." would still act as path steps and
        // lead to another endpoint. An empty segment would leave a double or trailing slash.
        if (segment.isEmpty() || segment == u"." || segment == u"..")
            throw FigmaAPIError::invalidURL();
        // A slash inside a segment is encoded as well: "a/b" becomes "a%2Fb" and remains one
        // segment.
        pieces << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    }
    const QUrl base = figmaAPIBaseURL();
    QUrl url = base;
    // Both parts are encoded by now. The default mode of setPath would encode the percent signs
    // again and turn "%2F" into "%252F".
    url.setPath(base.path(QUrl::FullyEncoded) + pieces.join(u'/'), QUrl::StrictMode);
    if (!encodedQuery.isEmpty())
        url.setQuery(encodedQuery, QUrl::StrictMode);
    if (!url.isValid())
        throw FigmaAPIError::invalidURL();
    return url;
}

QString encodedIdsQuery(const QStringList &ids)
{
    QStringList encoded;
    // The colon is kept readable, but a comma within an id is encoded, so the commas of the join
    // can only be separators. The ids "1:2" and "3:4" give "ids=1:2,3:4".
    for (const QString &id : ids)
        encoded << QString::fromLatin1(QUrl::toPercentEncoding(id, ":"));
    return QStringLiteral("ids=") + encoded.join(u',');
}

} // namespace FigmaEndpoints

// Gives the seconds to wait before the next try. A decimal header value is held between 1 and 30:
// "0" gives 1, "12.5" gives 12.5 and "90" gives 30.
double figmaRetryDelay(const QByteArray &retryAfterHeader, int attempt)
{
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!retryAfterHeader.isEmpty() && decimal.match(QString::fromLatin1(retryAfterHeader)).hasMatch()) {
        const double value = retryAfterHeader.toDouble();
        if (!std::isnan(value))
            return std::clamp(value, 1.0, 30.0);
    }
    // Without a usable header the wait grows with the attempt, counted from 0: 2, 4, 6 and then 8
    // seconds at most.
    return std::min(2.0 * (attempt + 1), 8.0);
}

// Rounds up to the next whole unit, so the user is never told to come back too early: 61 seconds
// become "2 minutes", 3601 become "2 hours" and 90000 become "2 days". Just below an hour the
// result is "60 minutes".
QString figmaRetryWaitText(qint64 seconds)
{
    const auto phrase = [](qint64 count, const char *unit) {
        if (count == 1)
            return QStringLiteral("1 ") + QLatin1String(unit);
        return QString::number(count) + u' ' + QLatin1String(unit) + u's';
    };
    if (seconds >= 86400)
        return phrase((seconds + 86399) / 86400, "day");
    if (seconds < 3600)
        return phrase((seconds + 59) / 60, "minute");
    return phrase((seconds + 3599) / 3600, "hour");
}

// Sends one GET-style fetch and returns the body of a 2xx reply; every other outcome is thrown as
// a FigmaAPIError. The strings and the address are taken by value because the coroutine needs them
// after it has been suspended; the clock is a plain pointer and must live until the task is done.
QCoro::Task<QByteArray> sendFigmaRequest(QUrl url, QString accessToken, qsizetype maxReplyBytes, bool allowRetry,
                                         int attempt, Clock *clock)
{
    HttpRequest request(url, maxReplyBytes);
    request.purpose = QStringLiteral("figma");
    request.setInactivityTimeout(100);
    // Holds for a single send. A retry builds a new request with its own five minutes, and the
    // wait in between isn't counted.
    request.totalTimeout = std::chrono::minutes(5);
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    HttpResponse response;
    try {
        auto sending = Http::send(std::move(request));
        response = co_await sending;
    } catch (const HttpError &error) {
        // A refused reply comes with its own sentence, so it is kept apart from the failures that
        // are reported as not reaching Figma.
        if (error.isRefusedReply())
            throw FigmaAPIError::refusedReply(error.describedFor(QStringLiteral("Figma")));
        throw FigmaAPIError::requestFailed(error.description());
    }
    const int status = response.status;
    if (status == 0)
        throw FigmaAPIError::requestFailed(QStringLiteral("No response from Figma."));
    if (status >= 200 && status <= 299)
        co_return response.body;
    if (status == 401 || status == 403)
        throw FigmaAPIError::unauthorized();
    if (status == 404)
        throw FigmaAPIError::fileNotAccessible();
    if (status == 429) {
        const QByteArray retryAfter = response.header("Retry-After");
        // Two readings of one header: the whole seconds decide whether to retry and what the user
        // is told, while figmaRetryDelay reads the raw text for the actual wait and accepts
        // decimals too.
        const std::optional<qint64> retryAfterSeconds = wholeSeconds(retryAfter);
        const QByteArray limitTypeHeader = response.header("X-Figma-Rate-Limit-Type");
        const QByteArray planTierHeader = response.header("X-Figma-Plan-Tier");
        const QString limitType = limitTypeHeader.isEmpty() ? QStringLiteral("unknown") : QString::fromUtf8(limitTypeHeader);
        const std::optional<QString> planTier =
            planTierHeader.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(planTierHeader));
        // Logs the path without query or token; -1 stands for a header that is missing or not a
        // whole number.
        qCInfo(logNetwork, "Figma 429 on %s: retry after %llds, limit type %s, plan tier %s",
               qUtf8Printable(url.path()), static_cast<long long>(retryAfterSeconds.value_or(-1)),
               qUtf8Printable(limitType), qUtf8Printable(planTier.value_or(QStringLiteral("unknown"))));
        // Attempts 0 and 1 may be repeated, which makes three sends at most. When Figma asks for
        // more than 30 seconds the error is thrown at once, as the wait would be cut to 30 and the
        // retry would come too early.
        if (allowRetry && attempt <= 1 && (!retryAfterSeconds || *retryAfterSeconds <= 30)) {
            // The clock takes milliseconds, so a delay of 12.5 seconds becomes 12500.
            auto waiting = clock->pause(std::chrono::milliseconds(qint64(figmaRetryDelay(retryAfter, attempt) * 1000.0)));
            co_await waiting;
            auto again = sendFigmaRequest(url, accessToken, maxReplyBytes, true, attempt + 1, clock);
            co_return co_await again;
        }
        throw FigmaAPIError::rateLimited(retryAfterSeconds, planTier);
    }
    // Any status not handled above ends here, a redirect or a server error for instance. The start
    // of the body serves as the detail, or the status number if the body isn't readable text.
    const std::optional<QString> text = leadingText(response.body);
    throw FigmaAPIError::requestFailed(text ? *text
                                            : QStringLiteral("Unexpected error (") + QString::number(status)
                                                  + QStringLiteral(")."));
}

// Without a depth no query is sent. An empty file key fails with invalidURL before anything goes
// over the network.
QCoro::Task<FigmaFileResponse> fetchFigmaFile(QString fileKey, QString accessToken, std::optional<int> depth,
                                              Clock *clock)
{
    const QUrl url = FigmaEndpoints::figmaRequestURL(
        {QStringLiteral("files"), fileKey}, depth ? QStringLiteral("depth=") + QString::number(*depth) : QString());
    auto sending = sendFigmaRequest(url, accessToken, figmaStructureReplyBytes, true, 0, clock);
    const QByteArray body = co_await sending;
    co_return decodeFigmaFileResponse(body);
}

QCoro::Task<QHash<QString, FigmaNode>> fetchFigmaNodes(QString fileKey, QStringList ids, QString accessToken,
                                                       Clock *clock)
{
    // No ids means an empty result without a request, since the query would otherwise be a bare
    // "ids=".
    if (ids.isEmpty())
        co_return {};
    const QUrl url = FigmaEndpoints::figmaRequestURL({QStringLiteral("files"), fileKey, QStringLiteral("nodes")},
                                                     FigmaEndpoints::encodedIdsQuery(ids) + QStringLiteral("&depth=5"));
    auto sending = sendFigmaRequest(url, accessToken, figmaStructureReplyBytes, true, 0, clock);
    const QByteArray body = co_await sending;
    co_return decodeFigmaNodesResponse(body);
}
