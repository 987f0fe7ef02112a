/*
 * Stands in for the model server in the agent tests and builds the replies, project files and
 * pages they use. A test queues its replies before starting a run, and the queue must follow the
 * order in which the run asks: the plan first, then one answer per file. The address reaches the
 * client through a settings key set on construction and removed on destruction, so two live
 * instances would overwrite each other. Afterwards the test reads the recorded bodies to check
 * what was sent.
 */
#pragma once

// A scripted Ollama server for the agent: /api/chat answers one queued reply
// per request, in order, and remembers what each request asked.
#include "chat/ChatStreamingState.h"
#include "models/OllamaClient.h"
#include "platform/Settings.h"
#include "support/QStringPrinting.h"
#include "support/TestHttpServer.h"
#include "workspace/TarnProjectFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

#include <deque>
#include <functional>
#include <ostream>

struct ScriptedOllama
{
    using Reply = std::function<TestHttpReply(const TestHttpRequest &)>;

    ScriptedOllama()
    {
        Settings::setValue(OllamaClient::baseURLKey, server.url(QString()).toString());
        // The handler captures this, so the object must stay at one address while the server runs.
        server.setHandler("POST", "/api/chat", [this](const TestHttpRequest &request) {
            // A run that asks more often than scripted gets an error status at once, which some
            // tests use on purpose to make the agent fail.
            if (replies.empty())
                return TestHttpReply::text(500, "nothing scripted");
            // Taken off the queue before it is called, so a reply may itself queue further ones.
            Reply next = std::move(replies.front());
            replies.pop_front();
            return next(request);
        });
    }
    ~ScriptedOllama() { Settings::remove(OllamaClient::baseURLKey); }

    static TestHttpReply content(const QString &text)
    {
        return TestHttpReply::json(200, QJsonObject{{"model", "coder"},
                                                    {"message", QJsonObject{{"role", "assistant"}, {"content", text}}},
                                                    {"done", true}});
    }
    // A model answer: the JSON value as the message's text.
    void answer(const QJsonObject &value)
    {
        const QString text = QString::fromUtf8(QJsonDocument(value).toJson(QJsonDocument::Compact));
        replies.push_back([text](const TestHttpRequest &) { return content(text); });
    }
    void answerText(const QString &text)
    {
        replies.push_back([text](const TestHttpRequest &) { return content(text); });
    }
    void answerWith(Reply reply) { replies.push_back(std::move(reply)); }

    // Each target is file id, new path, purpose: an existing file is "file_1" with an empty path,
    // a new one is "new" with its path.
    void plan(const QList<std::array<QString, 3>> &targets)
    {
        QJsonArray list;
        for (const auto &[id, newPath, purpose] : targets)
            list.append(QJsonObject{{"file_id", id}, {"new_path", newPath}, {"purpose", purpose}});
        answer({{"summary", "plan"}, {"targets", list}});
    }
    void file(const QString &content) { answer({{"content", content}}); }
    void edits(const QList<std::pair<QString, QString>> &pairs)
    {
        QJsonArray list;
        for (const auto &[find, replace] : pairs)
            list.append(QJsonObject{{"find", find}, {"replace", replace}});
        answer({{"edits", list}});
    }

    // Requests are not filtered by path, so a warm-up counts too and shifts the indexes.
    QList<QJsonObject> bodies() const
    {
        QList<QJsonObject> result;
        for (const TestHttpRequest &request : server.requests())
            result.append(request.json().toObject());
        return result;
    }
    static QString userMessage(const QJsonObject &body) { return body["messages"][1]["content"].toString(); }
    static QString systemMessage(const QJsonObject &body) { return body["messages"][0]["content"].toString(); }

    TestHttpServer server;
    std::deque<Reply> replies;
};

// Every status text the run published, in order.
struct StatusRecorder
{
    // The connection lives as long as the state, not the recorder, so the recorder must outlive
    // the last status change.
    explicit StatusRecorder(ChatStreamingState &state)
    {
        QObject::connect(&state, &ChatStreamingState::activeRequestStatusChanged, &state,
                         [this, &state] { statuses.append(state.activeRequestStatusText()); });
    }
    QStringList statuses;
};

// Every call makes a new id, so two calls with one path give two different files.
inline TarnProjectFile projectFile(const QString &path, const QString &text)
{
    const QString name = lastPathComponent(path);
    return {QUuid::createUuid(), name, path, languageForFileExtension(fileExtension(name)), text};
}

// The head text goes directly before the closing tag and must bring its own line break.
inline QString page(const QString &title, const QString &body, const QString &head = QString())
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"utf-8\">\n  <title>%1</title>\n%3"
                          "</head>\n<body>\n%2\n</body>\n</html>\n")
        .arg(title, body, head);
}
