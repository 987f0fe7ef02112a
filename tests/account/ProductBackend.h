/*
 * Builds scripted chat replies for a test HTTP server. One helper frames a JSON object as an
 * event, two more give it the delta and done shapes, and the streamed reply strings them together
 * behind a start event.
 */
#pragma once

// A product backend on loopback: answers for "api/chat" as server-sent events
// or whole JSON, and the helpers to script them.
#include "support/TestHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace ProductBackend {

inline QByteArray event(const QJsonObject &object)
{
    // Compact JSON has no line breaks, so one data line holds the object, and the blank line after
    // it ends the event.
    return "data: " + QJsonDocument(object).toJson(QJsonDocument::Compact) + "\n\n";
}

inline QByteArray delta(const QString &text)
{
    return event({{QStringLiteral("type"), QStringLiteral("delta")}, {QStringLiteral("text"), text}});
}

inline QByteArray done(qint64 used, qint64 remaining, const QString &model = QStringLiteral("tamvel-large-2"))
{
    return event({{QStringLiteral("type"), QStringLiteral("done")},
                  {QStringLiteral("model_deployed"), model},
                  {QStringLiteral("credits_used"), used},
                  {QStringLiteral("credits_remaining"), remaining}});
}

// The reply streamed in deltas of `size` characters, then "done".
inline TestHttpReply streamedReply(const QString &reply, qint64 used = 3, qint64 remaining = 97, int size = 13)
{
    QList<QByteArray> events{event({{QStringLiteral("type"), QStringLiteral("start")},
                                    {QStringLiteral("model_deployed"), QStringLiteral("tamvel-small-1")},
                                    {QStringLiteral("engine_label"), QStringLiteral("Fast")}})};
    // A reply of 30 characters goes out as 13, 13 and 4; an empty one gives no delta. The size has
    // to be positive, or the loop never advances.
    for (qsizetype at = 0; at < reply.size(); at += size)
        events << delta(reply.mid(at, size));
    events << done(used, remaining);
    return TestHttpReply::streamed(events, 1, "text/event-stream");
}

inline TestHttpReply errorReply(int status, const QByteArray &body, const QByteArray &contentType = "application/json")
{
    return TestHttpReply::text(status, body, contentType);
}

} // namespace ProductBackend
