#include "agent/AgentRunContext.h"

#include "chat/ChatStreamingState.h"
#include "models/OllamaClient.h"

namespace StructuredCodeAgent {

void RunContext::setStatus(const QString &status) const
{
    if (streaming)
        streaming->setActiveRequestStatus(status);
}

QCoro::Task<std::optional<QString>> askModel(const RunContext &run, QString systemMessage, QString userMessage,
                                             QJsonObject schema, qint64 outputTokenLimit)
{
    if (run.isCancelled())
        co_return std::nullopt;
    const QList<OllamaClient::ChatMessagePayload> messages{{QStringLiteral("system"), systemMessage, std::nullopt},
                                                           {QStringLiteral("user"), userMessage, std::nullopt}};
    std::optional<QString> reply;
    try {
        auto call = OllamaClient::sendOllamaStructuredChat(run.modelName, messages, schema, outputTokenLimit, run.cancel);
        reply = co_await std::move(call);
    } catch (...) {
        reply.reset();
    }
    co_return reply;
}

bool hasSuffixIgnoringCase(const QString &path, const QString &suffix)
{
    return path.endsWith(suffix, Qt::CaseInsensitive);
}

bool isPagePath(const QString &path)
{
    return hasSuffixIgnoringCase(path, QStringLiteral(".html")) || hasSuffixIgnoringCase(path, QStringLiteral(".htm"));
}

} // namespace StructuredCodeAgent
