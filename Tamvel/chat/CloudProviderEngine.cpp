/*
 * Sends a chat request to a cloud provider, streams the reply into a parser, and hands the
 * finished reply to the correction passes. runCloudProviderRequest reads the key, gathers the
 * messages and images, and awaits the first reply; ProviderPasses then repeats the same kind of
 * call for later passes with the same key, model, images and cancel token. All of them go through
 * streamFromProvider, which picks the wire protocol. Errors from either kind of call end in the
 * one fail lambda, which turns an exception into a log line and a sentence for the person.
 */
#include "chat/CloudProviderEngine.h"

#include "chat/ChatSendParts.h"
#include "chat/ChatStreamingUpdates.h"
#include "chat/CorrectionPasses.h"
#include "models/CloudAIClient.h"
#include "models/ModelAnswerBounds.h"
#include "platform/AppLog.h"
#include "platform/HttpError.h"
#include "platform/KeychainStore.h"
#include "platform/MainThreadHangWatchdog.h"

namespace CloudProviderEngine {

namespace {

// Carries a sentence and no file operations, so a failed request changes nothing in the project.
ChatSendResult cloudFailure(const QString &text) { return {text, {}, std::nullopt, {}}; }

// Arguments are taken by value because the coroutine frame has to own them while the stream is
// suspended. Anthropic and Gemini get the base address itself; the other providers share the
// OpenAI-style protocol and get a chat completions address derived from it.
QCoro::Task<StreamedReply> streamFromProvider(CloudAPIProvider provider, QUrl apiBase, QString key, QString modelID,
                                              QString systemPrompt, QList<CloudChatMessage> messages,
                                              QList<CloudChatImage> images, StreamingChunkSink sink, CancelToken cancel)
{
    switch (provider) {
    case CloudAPIProvider::anthropic:
        co_return co_await streamAnthropicChat(key, modelID, systemPrompt, messages, images, apiBase, sink, cancel);
    case CloudAPIProvider::google:
        co_return co_await streamGeminiChat(key, modelID, systemPrompt, messages, images, apiBase, sink, cancel);
    case CloudAPIProvider::openAI:
    case CloudAPIProvider::perplexity:
    case CloudAPIProvider::deepSeek:
        break;
    }
    co_return co_await streamOpenAICompatibleChat(key, modelID, systemPrompt, messages, images,
                                                  CloudAIClient::chatCompletionsEndpoint(provider, apiBase), sink,
                                                  cancel);
}

// One follow-up request as a conversation of a single user message; the chat history isn't sent
// again. The parser is only borrowed and must outlive the task. Either the reply text is set, or
// it is nullopt and the failure result says why.
QCoro::Task<CorrectionPasses::PassEngine::Reply>
sendPass(CloudAPIProvider provider, QUrl apiBase, QString key, QString modelID, QString systemPrompt,
         QString userMessage, QList<CloudChatImage> images, CancelToken cancel, StreamingResponseParser *parser,
         std::function<ChatSendResult(std::exception_ptr, StreamingResponseParser &)> failure)
{
    StreamedReply reply;
    std::exception_ptr error;
    try {
        const QList<CloudChatMessage> messages{CloudChatMessage{QStringLiteral("user"), userMessage}};
        const StreamingChunkSink sink = [parser](const QString &chunk) { parser->feedStreamingChunk(chunk); };
        auto streaming
            = streamFromProvider(provider, apiBase, key, modelID, systemPrompt, messages, images, sink, cancel);
        reply = co_await std::move(streaming);
    } catch (...) {
        // Kept as a pointer so that failure can be called after the handler and rethrow it to sort
        // it by type.
        error = std::current_exception();
    }
    if (error)
        co_return CorrectionPasses::PassEngine::Reply{std::nullopt, failure(error, *parser)};
    co_return CorrectionPasses::PassEngine::Reply{reply.text, {}, reply.ending};
}

// The follow-up passes with the same provider, model and key.
class ProviderPasses : public CorrectionPasses::PassEngine
{
public:
    using Failure = std::function<ChatSendResult(std::exception_ptr, StreamingResponseParser &)>;
    // The failure callback may hold references into the coroutine that made it, so this object
    // must not outlive that coroutine.
    ProviderPasses(CloudAPIProvider provider, QUrl apiBase, QString key, QString modelID, QList<CloudChatImage> images,
                   CancelToken cancel, Failure failure)
        : m_provider(provider)
        , m_apiBase(std::move(apiBase))
        , m_key(std::move(key))
        , m_modelID(std::move(modelID))
        , m_images(std::move(images))
        , m_cancel(std::move(cancel))
        , m_failure(std::move(failure))
    {
    }

    // The int argument is ignored. The full name is needed because this method hides the free
    // function sendPass; m_images and the other members are copied, so each pass can use them
    // again.
    QCoro::Task<Reply> sendPass(QString systemPrompt, QString userMessage, int, StreamingResponseParser &parser) override
    {
        return ::CloudProviderEngine::sendPass(m_provider, m_apiBase, m_key, m_modelID, std::move(systemPrompt),
                                               std::move(userMessage), m_images, m_cancel, &parser, m_failure);
    }

private:
    CloudAPIProvider m_provider;
    QUrl m_apiBase;
    QString m_key;
    QString m_modelID;
    QList<CloudChatImage> m_images;
    CancelToken m_cancel;
    Failure m_failure;
};

} // namespace

QCoro::Task<ChatSendResult> runCloudProviderRequest(CloudAPIProvider provider, QString modelID, ChatRequest request)
{
    const QString displayName = CloudAPIProviders::displayName(provider);
    const QString account = cloudAPIKeyAccount(provider);
    std::optional<QString> key;
    QUrl apiBase;
    // Key and address are taken from the same source, so a key the host supplies goes to the
    // host's address and not to the default one.
    if (CloudProviderAccess *cloud = request.parts->cloud) {
        auto reading = cloud->readAPIKey(account);
        key = co_await reading;
        apiBase = cloud->cloudAPIBaseURL(provider);
    } else {
        key = co_await readKeychainSecretAsync(account);
        apiBase = CloudAIClient::apiBaseURL(provider);
    }
    // Returns before the streaming state is reset and before an activity begins, so there is
    // nothing to undo.
    if (!key || key->isEmpty())
        co_return cloudFailure(QStringLiteral("Add an API key for ") + displayName
                                + QStringLiteral(" in Model Management before using it."));

    ChatStreamingState *streaming = request.streaming;
    QList<CloudChatMessage> messages;
    // Only the last ten history messages go along: with 14 the loop starts at 4, with 6 the
    // difference of -4 is raised to 0. The new request follows them, so at most eleven are sent.
    const qsizetype first = std::max<qsizetype>(0, request.history.size() - 10);
    for (qsizetype i = first; i < request.history.size(); ++i) {
        const TarnChatMessage &message = request.history.at(i);
        messages.append({message.role == TarnChatRole::user ? QStringLiteral("user") : QStringLiteral("assistant"),
                         message.text});
    }
    messages.append({QStringLiteral("user"), request.requestText});
    QList<CloudChatImage> images;
    for (const ResolvedImageAttachment &image : request.images)
        images.append({image.base64Data, image.mimeType});

    ChatStreamingUpdates::resetStreamingOutput(streaming);
    auto parser = ChatStreamingUpdates::makeWiredParser(streaming, request.projectFiles, request.fileContents,
                                                        request.requestText);
    const QString requestActivity = displayName + QStringLiteral(" request");
    // Tells fail whether the activity still has to be ended. The first request can fail with it
    // open; by the time a later pass fails it is already closed and must not be ended twice.
    bool activityOpen = true;
    beginTrackedActivity(requestActivity);
    const auto start = activityNow();

    // Serves the first request and the later passes alike, which is why the parser to finish is a
    // parameter. The exception is rethrown only to choose a handler by type. detail goes to the
    // log, text to the person; a handler that leaves text empty gets the general sentence below.
    const auto fail = [&](std::exception_ptr error, StreamingResponseParser &failedParser) {
        failedParser.finishStreamingParse();
        QString text;
        QString detail;
        try {
            std::rethrow_exception(error);
        } catch (const CloudAIClientError &cloudError) {
            if (cloudError.kind == CloudAIClientError::requestFailed) {
                detail = cloudError.message;
                text = displayName + QStringLiteral(" rejected the request:\n") + cloudError.message;
            } else if (cloudError.kind == CloudAIClientError::streamFailed) {
                detail = cloudError.message;
                text = displayName + QStringLiteral(" stopped the reply with an error:\n") + cloudError.message;
            } else {
                detail = QString::fromUtf8(cloudError.what());
            }
        } catch (const HttpError &httpError) {
            detail = httpError.description();
            if (httpError.isTooLarge())
                text = ModelAnswerBounds::tooLongSentence();
            // The provider answered, only not with a reply: what it did is
            // said, and the key is not blamed.
            else if (httpError.isRedirectRefused() || httpError.isRedirectLoop())
                text = httpError.describedFor(displayName, QStringLiteral("your API key or your chat"))
                    + QStringLiteral(" The API key isn't the problem: try again later.");
            else if (httpError.exceededTotalTime().count() > 0)
                text = displayName + QStringLiteral(" was still writing its reply after ")
                    + httpError.exceededTotalTimeSpoken()
                    + QStringLiteral(", longer than a reply may take, so Tamvel stopped it. Try again.");
        } catch (const std::exception &other) {
            detail = QString::fromUtf8(other.what());
        } catch (...) {
            detail = QStringLiteral("unknown error");
        }
        // Reached by the cases without a sentence of their own, such as other client errors,
        // remaining HTTP errors and unknown exceptions.
        if (text.isEmpty())
            text = QStringLiteral("Tamvel couldn't reach ") + displayName
                   + QStringLiteral(". Check the API key and model ID in Model Management and try again.");
        // The seconds count from the start of the first request, so for a failed later pass they
        // include the time before it.
        qCWarning(logNetwork).noquote() << QStringLiteral("%1 request failed after %2s: %3")
                                               .arg(displayName, AppLog::seconds(activitySecondsSince(start), 2), detail);
        if (activityOpen) {
            endTrackedActivity(requestActivity);
            activityOpen = false;
        }
        return cloudFailure(text);
    };

    StreamedReply reply;
    std::exception_ptr error;
    try {
        StreamingResponseParser *target = parser.get();
        // Captures the bare pointer; parser stays in this coroutine's frame, which lives until the
        // stream has been awaited.
        const StreamingChunkSink sink = [target](const QString &chunk) { target->feedStreamingChunk(chunk); };
        auto streaming = streamFromProvider(provider, apiBase, *key, modelID, request.systemPrompt, messages, images,
                                            sink, request.cancel);
        reply = co_await std::move(streaming);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return fail(error, *parser);

    // The success path finishes the parser here, the failure path inside fail, so it is finished
    // once either way.
    parser->finishStreamingParse();
    qCInfo(logNetwork).noquote() << QStringLiteral("%1 reply received in %2s")
                                        .arg(displayName, AppLog::seconds(activitySecondsSince(start), 2));
    // A cut-off reply is not treated as a failure: it is logged and goes on, and its ending is
    // passed to the finalizer together with the text.
    if (reply.isCutOff())
        qCWarning(logNetwork).noquote() << QStringLiteral("%1 reply was cut off (%2)")
                                               .arg(displayName, reply.ending == ReplyEnding::lengthLimit
                                                                     ? QStringLiteral("length limit")
                                                                     : QStringLiteral("no final event"));
    endTrackedActivity(requestActivity);
    activityOpen = false;

    QCoro::Task<FinalizedParsedResult> finalizing = ReplyFinalizer::finalizeReply(
        reply.text, request.hasProjectFolder, request.projectFiles, request.fileContents, request.requestText,
        reply.ending);
    const FinalizedParsedResult firstResult = co_await std::move(finalizing);

    // fail is copied into the engine but still refers to locals here, such as displayName and
    // activityOpen. That holds because engine lives in the same frame and the passes are awaited
    // before it ends.
    ProviderPasses engine(provider, apiBase, *key, modelID, images, request.cancel, fail);
    CorrectionPasses::RequestContext context{streaming, request.hasProjectFolder, request.projectFiles,
                                             request.fileContents, request.requestText};
    auto continuing = CorrectionPasses::continueAfterFirstReply(context, firstResult, engine);
    co_return co_await continuing;
}

} // namespace CloudProviderEngine
