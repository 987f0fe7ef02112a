#pragma once

#include "support/TestHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

// The text split into pieces of size characters, as a model streams it.
inline QStringList replyPieces(const QString &text, int size)
{
    QStringList list;
    for (qsizetype i = 0; i < text.size(); i += size)
        list << text.mid(i, size);
    return list;
}

// One line of an Ollama chat stream for each piece, delayMs apart, then the
// closing line; stall: the stream never ends.
inline TestHttpReply ollamaStream(const QStringList &pieces, int delayMs, bool stall = false)
{
    QList<QByteArray> lines;
    for (const QString &piece : pieces) {
        const QJsonObject line{{QStringLiteral("message"), QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                                        {QStringLiteral("content"), piece}}},
                               {QStringLiteral("done"), false}};
        lines << QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }
    if (!stall)
        lines << QByteArray("{\"message\":{\"role\":\"assistant\",\"content\":\"\"},\"done\":true}\n");
    TestHttpReply http = TestHttpReply::streamed(lines, delayMs);
    http.stallAfterPieces = stall;
    return http;
}

// A whole Ollama chat answer, not streamed, as the server sends one to a
// request with a format.
inline TestHttpReply ollamaAnswer(const QString &content)
{
    return TestHttpReply::json(200,
                               QJsonObject{{QStringLiteral("model"), QStringLiteral("m")},
                                           {QStringLiteral("message"),
                                            QJsonObject{{QStringLiteral("role"), QStringLiteral("assistant")},
                                                        {QStringLiteral("content"), content}}},
                                           {QStringLiteral("done"), true}});
}

// The same with the object, written compactly, as its content.
inline TestHttpReply ollamaAnswer(const QJsonObject &content)
{
    return ollamaAnswer(QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)));
}
