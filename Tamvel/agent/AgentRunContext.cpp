#include "agent/AgentRunContext.h"

#include "chat/ChatStreamingState.h"
#include "models/ModelAnswerBounds.h"
#include "models/OllamaClient.h"

namespace StructuredCodeAgent {

const QString schemaRejection =
    QStringLiteral("The response was incomplete or did not match the required structured schema.");

namespace {

// "3 hours", "90 minutes": a bound as people say it.
QString spoken(std::chrono::milliseconds duration)
{
    const qint64 minutes = std::chrono::duration_cast<std::chrono::minutes>(duration).count();
    if (minutes >= 120 && minutes % 60 == 0)
        return QStringLiteral("%1 hours").arg(minutes / 60);
    if (minutes >= 2)
        return QStringLiteral("%1 minutes").arg(minutes);
    const qint64 seconds = std::max<qint64>(1, std::chrono::duration_cast<std::chrono::seconds>(duration).count());
    return seconds == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(seconds);
}

} // namespace

RunBudget::RunBudget(const RunLimits &limits)
    : m_limits(limits)
    , m_deadline(limits.maxDuration)
{
}

std::optional<std::chrono::milliseconds> RunBudget::takeRequest()
{
    if (m_stopReason)
        return std::nullopt;
    if (m_deadline.hasExpired()) {
        stopForTime();
        return std::nullopt;
    }
    if (m_requests >= m_limits.maxModelRequests) {
        m_stopReason = QStringLiteral("Tamvel stopped working on your request after %1 requests to the model, the "
                                      "most one request may take, so it changed nothing. Ask for the change in "
                                      "smaller parts.")
                           .arg(m_requests);
        return std::nullopt;
    }
    ++m_requests;
    return std::max(std::chrono::milliseconds(1), std::chrono::milliseconds(m_deadline.remainingTime()));
}

void RunBudget::noteTimeOut(std::chrono::milliseconds limit)
{
    // The request's timer may fire a little before the deadline does.
    if (m_deadline.hasExpired() || m_deadline.remainingTime() <= limit.count() / 10)
        stopForTime();
}

void RunBudget::stopForTime()
{
    if (!m_stopReason)
        m_stopReason = QStringLiteral("Tamvel stopped working on your request after %1, the longest one request may "
                                      "run, so it changed nothing. Try a smaller request or a faster model.")
                           .arg(spoken(m_limits.maxDuration));
}

void RunContext::setStatus(const QString &status) const
{
    if (streaming)
        streaming->setActiveRequestStatus(status);
}

QCoro::Task<ModelAnswer> askModel(const RunContext &run, QString systemMessage, QString userMessage, QJsonObject schema,
                                  qint64 outputTokenLimit)
{
    if (run.isCancelled())
        co_return ModelAnswer{std::nullopt, schemaRejection};
    const std::optional<std::chrono::milliseconds> time = run.budget->takeRequest();
    if (!time)
        co_return ModelAnswer{std::nullopt, *run.stopReason()};
    const QList<OllamaClient::ChatMessagePayload> messages{{QStringLiteral("system"), systemMessage, std::nullopt},
                                                           {QStringLiteral("user"), userMessage, std::nullopt}};
    ModelAnswer answer{std::nullopt, schemaRejection};
    try {
        auto call = OllamaClient::sendOllamaStructuredChat(run.modelName, messages, schema, outputTokenLimit,
                                                           run.cancel, *time);
        answer.text = co_await std::move(call);
    } catch (const HttpError &error) {
        if (error.isTooLarge())
            answer.failure = QStringLiteral("The answer was longer than the %1 output tokens this step allows, so "
                                            "Tamvel stopped reading it. Keep the answer to what the step asks for.")
                                 .arg(outputTokenLimit);
        else if (error.exceededTotalTime() == *time)
            run.budget->noteTimeOut(*time);
    } catch (...) {
    }
    if (const std::optional<QString> &stopped = run.stopReason())
        answer = ModelAnswer{std::nullopt, *stopped};
    co_return answer;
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
