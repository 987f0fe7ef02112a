#include "extras/GuideAnswerEngines.h"

#include "account/ProductServiceRequests.h"
#include "account/TamvelAccountStore.h"
#include "account/TamvelChatResponse.h"
#include "extras/GuideCatalog.h"
#include "models/LocalModelCatalog.h"
#include "models/MemoryEstimate.h"
#include "models/OllamaClient.h"
#include "models/PromptClassification.h"
#include "models/SystemMemory.h"
#include "platform/AppLog.h"
#include "platform/OnDeviceModel.h"
#include "platform/Resources.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {

// Any failure of an engine hands the question on to the next one; the log
// keeps why, since the person only sees which engine answered. Called from a
// catch block.
void logEngineFailure(const char *engine)
{
    QString why = QStringLiteral("an exception of no known type");
    try {
        throw;
    } catch (const std::exception &error) {
        why = QString::fromUtf8(error.what());
    } catch (...) {
    }
    qCInfo(logChat).noquote() << "The guide's" << engine << "gave no answer:" << why;
}

class StoreAccountAccess : public GuideAccountAccess
{
public:
    explicit StoreAccountAccess(TamvelAccountStore &store)
        : m_store(&store)
    {
    }

    QCoro::Task<std::optional<QString>> sessionToken() override
    {
        if (!m_store)
            co_return std::nullopt;
        auto waiting = m_store->awaitTamvelSessionToken();
        co_return co_await waiting;
    }

private:
    QPointer<TamvelAccountStore> m_store;
};

std::optional<QString> nonEmpty(const QString &text)
{
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
}

} // namespace

std::shared_ptr<GuideAccountAccess> GuideAccountAccess::forStore(TamvelAccountStore &store)
{
    return std::make_shared<StoreAccountAccess>(store);
}

namespace GuideAnswerEngines {

QString localLabel(const QString &modelName)
{
    return QStringLiteral("Local \u00B7 ") + modelName;
}

QString guideSystemPrompt(const QString &trimmedQuestion)
{
    static const QString fixed = Resources::readText(QStringLiteral(":/extras/guide/system-prompt.txt"));
    return fixed + GuideCatalog::guideContextText(trimmedQuestion, 7);
}

QCoro::Task<GuideAnswer> answerGuideQuestion(QString question, Engines engines)
{
    const QString trimmed = question.trimmed();
    if (trimmed.isEmpty())
        co_return GuideAnswer{emptyQuestionText, guideLabel};
    const QString systemPrompt = guideSystemPrompt(trimmed);

    auto onDevice = answerWithOnDeviceModel(trimmed, systemPrompt, engines.onDevice);
    if (const std::optional<QString> text = co_await onDevice)
        co_return GuideAnswer{*text, onDeviceLabel};

    auto local = answerWithSmallLocalModel(trimmed, systemPrompt, engines);
    if (const std::optional<LocalAnswer> answer = co_await local)
        co_return GuideAnswer{answer->text, localLabel(answer->modelName)};

    auto cloud = answerWithTamvelCloud(trimmed, systemPrompt, engines);
    if (const std::optional<QString> text = co_await cloud)
        co_return GuideAnswer{*text, cloudLabel};

    co_return GuideAnswer{fallbackText, guideLabel};
}

QCoro::Task<std::optional<QString>> answerWithOnDeviceModel(QString question, QString instructions,
                                                            std::shared_ptr<OnDeviceModel> model)
{
    if (!model || !model->availability().available)
        co_return std::nullopt;
    OnDeviceModel::Request request;
    request.instructions = instructions;
    request.prompt = question;
    // The model answers in structured form; the answer is its one text field.
    request.schema = QJsonObject{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("answer"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}}}},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("answer")}},
    };
    try {
        auto responding = model->respond(std::move(request));
        const std::optional<QJsonObject> reply = co_await responding;
        if (!reply)
            co_return std::nullopt;
        co_return nonEmpty(reply->value(QStringLiteral("answer")).toString());
    } catch (...) {
        logEngineFailure("on-device model");
        co_return std::nullopt;
    }
}

std::optional<LocalAIModel> pickSmallLocalModel(const QList<LocalAIModel> &models, double physicalMemoryGiB)
{
    const auto fits = [physicalMemoryGiB](const LocalAIModel &model) {
        if (const auto row = catalogEntryForModel(model))
            return row->minimumSystemRAMGB <= physicalMemoryGiB + memoryFitSlackGiB;
        const std::optional<double> size = modelSizeBillionsLowercased(model);
        if (!size)
            return true;
        return workingSetForSizeGB(*size) <= std::max(physicalMemoryGiB - 1.5, 0.75 * physicalMemoryGiB);
    };
    QList<LocalAIModel> candidates;
    std::copy_if(models.begin(), models.end(), std::back_inserter(candidates), fits);
    if (candidates.isEmpty())
        candidates = models;
    if (candidates.isEmpty())
        return std::nullopt;

    // Sizes for comparison read the texts as stored: "7.6B" gives none.
    const auto comparedSize = [](const LocalAIModel &model) {
        if (model.parameterSizeLabel)
            if (const auto size = parseParameterSizeBillions(*model.parameterSizeLabel))
                return *size;
        if (const auto size = parseParameterSizeBillions(model.displayName))
            return *size;
        return model.tier == LocalAIModelTier::capable ? 14.0 : 3.0;
    };
    qsizetype chosen = 0;
    double smallest = comparedSize(candidates.first());
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        const double size = comparedSize(candidates[i]);
        if (size < smallest) {
            smallest = size;
            chosen = i;
        }
    }
    return candidates[chosen];
}

QCoro::Task<std::optional<LocalAnswer>> answerWithSmallLocalModel(QString question, QString systemPrompt,
                                                                  Engines engines)
{
    auto probing = OllamaClient::fetchOllamaVersion(engines.limits.ollamaVersion);
    if (!co_await probing)
        co_return std::nullopt;
    auto listing = OllamaClient::fetchOllamaTags(engines.limits.ollamaTags);
    const QList<LocalAIModel> models = co_await listing;
    const std::optional<LocalAIModel> model
        = pickSmallLocalModel(models, engines.physicalMemoryGiB.value_or(physicalMemoryGiB()));
    if (!model)
        co_return std::nullopt;

    const QList<OllamaClient::ChatMessagePayload> messages{
        {QStringLiteral("system"), systemPrompt, std::nullopt},
        {QStringLiteral("user"), question, std::nullopt},
    };
    // The reply comes whole, so its time limit is the exchange's.
    CancelToken cancel;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [cancel] { cancel.cancel(); });
    limit.start(std::chrono::milliseconds(qint64(engines.limits.ollamaChat * 1000)));
    try {
        auto chatting = OllamaClient::sendOllamaChat(model->displayName, messages, cancel);
        const QString reply = co_await chatting;
        if (const std::optional<QString> text = nonEmpty(reply))
            co_return LocalAnswer{*text, model->displayName};
    } catch (...) {
        logEngineFailure("local model");
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> answerWithTamvelCloud(QString question, QString systemPrompt, Engines engines)
{
    if (!engines.account)
        co_return std::nullopt;
    auto syncing = engines.account->sessionToken();
    const std::optional<QString> token = co_await syncing;
    if (!token)
        co_return std::nullopt;
    const QJsonObject body{
        {QStringLiteral("system"), systemPrompt},
        {QStringLiteral("messages"),
         QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), question}}}},
        {QStringLiteral("complexity"), QStringLiteral("small")},
    };
    try {
        auto sending = TamvelServiceRequests::sendTamvelServiceRequest<TamvelChatResponse>(
            QStringLiteral("api/chat"), "POST", token, body, engines.limits.cloudChat, TamvelServiceRequests::guideReplyBytes);
        const TamvelChatResponse response = co_await sending;
        co_return nonEmpty(response.text);
    } catch (...) {
        logEngineFailure("Tamvel cloud");
        co_return std::nullopt;
    }
}

} // namespace GuideAnswerEngines

namespace GuideAnswerLinks {

bool isOpenable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid()
        && (scheme == u"mailto" ? !url.path().isEmpty()
                                : (scheme == u"http" || scheme == u"https") && !url.host().isEmpty());
}

} // namespace GuideAnswerLinks
