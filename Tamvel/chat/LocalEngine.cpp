/*
 * Runs one chat request against a model served by Ollama. The outer coroutine awaits a
 * load-and-answer step, which warms the model up, offers the request to the strategies and falls
 * back to the streamed generation; an element edit is then reviewed in one place, whichever route
 * produced it. The streamed generation feeds chunks to a parser for live display, finalizes the
 * full text and hands it to the correction passes. Exceptions from the streaming and warm-up calls
 * are caught and turned into a result that holds only a sentence, so the rest of the flow deals in
 * results.
 */
#include "chat/LocalEngine.h"

#include "chat/ChatSendService.h"
#include "chat/ChatStreamingUpdates.h"
#include "chat/CorrectionPasses.h"
#include "chat/LocalStrategy.h"
#include "models/ModelAnswerBounds.h"
#include "models/ModelDiscoveryController.h"
#include "models/OllamaClient.h"
#include "platform/AppLog.h"
#include "platform/HttpError.h"
#include "platform/MainThreadHangWatchdog.h"

namespace LocalEngine {

namespace {

QString quoted(const QString &name) { return u'"' + name + u'"'; }

// Rethrowing is the only way to learn the type behind an exception_ptr. Anything that isn't an
// HttpError counts as no timeout, so such errors fall through to the callers' general "couldn't"
// sentence.
bool isTimeout(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &httpError) {
        return httpError.isTimedOut();
    } catch (...) {
        return false;
    }
}

// The HTTP failure that carries its own sentence: an answer past its size or
// its whole time.
std::optional<HttpError> boundedAnswerError(const std::exception_ptr &error)
{
    // Returns a copy, so the caller can ask which limit was passed after the exception is gone. An
    // HttpError within both limits, and every other exception, ends at the nullopt below.
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &httpError) {
        if (httpError.isTooLarge() || httpError.exceededTotalTime().count() > 0)
            return httpError;
    } catch (...) {
    }
    return std::nullopt;
}

// The local model server sent the request on to another origin, where a
// request with a body never goes: said as what the server did.
std::optional<QString> refusedRedirect(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &httpError) {
        // The two arguments fill in who redirected and what was held back, so the finished
        // sentence can be shown to the user as it is.
        if (httpError.isRedirectRefused())
            return httpError.describedFor(QStringLiteral("Ollama"), QStringLiteral("your chat or your project's files"));
    } catch (...) {
    }
    return std::nullopt;
}

// The server's own message when it reported an error mid-stream.
std::optional<QString> streamErrorMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const OllamaClientError &clientError) {
        if (clientError.kind == OllamaClientError::streamFailed)
            return clientError.message;
    } catch (...) {
    }
    return std::nullopt;
}

// Wording for the log lines only; the user's sentences are chosen separately. A stream error is
// looked for first, so its own message is logged with a prefix instead of whatever what() returns.
QString describe(const std::exception_ptr &error)
{
    if (const auto message = streamErrorMessage(error))
        return QStringLiteral("Ollama reported an error: ") + *message;
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &httpError) {
        return httpError.description();
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Used when a load or a reply ran out of time, so the server is asked to let go of the model while
// the user already reads the failure sentence.
void unloadInBackground(const QString &modelName)
{
    // Neither awaited nor cancelled with the request.
    auto detached = OllamaClient::unloadOllamaModel(modelName);
    // A QCoro task starts when it is called and runs on after its Task object is destroyed, so
    // dropping it here doesn't stop the unload.
    Q_UNUSED(detached);
}

// Builds the system prompt, the latest 30 history messages and the new request, in that order.
// Both the warm-up and the generation call it, so the context size worked out for loading rests on
// the same text. The request must stay last, because runLocalGeneration attaches the images to the
// last message.
QList<OllamaClient::ChatMessagePayload> firstRequestMessages(const ChatRequest &request)
{
    QList<OllamaClient::ChatMessagePayload> messages;
    messages.append({QStringLiteral("system"), request.systemPrompt, std::nullopt});
    // With 42 messages in the history this starts at index 12 and sends 12 to 41. With 5 the
    // difference is -25, and the lower bound of 0 keeps the index valid and sends all five.
    const qsizetype first = std::max<qsizetype>(0, request.history.size() - 30);
    for (qsizetype i = first; i < request.history.size(); ++i) {
        const TarnChatMessage &message = request.history.at(i);
        messages.append({message.role == TarnChatRole::user ? QStringLiteral("user") : QStringLiteral("assistant"),
                         message.text, std::nullopt});
    }
    messages.append({QStringLiteral("user"), request.requestText, std::nullopt});
    return messages;
}

// No images gives nullopt rather than an empty list, the same value the text-only messages carry.
std::optional<QStringList> imagePayload(const ChatRequest &request)
{
    if (request.images.isEmpty())
        return std::nullopt;
    QStringList images;
    for (const ResolvedImageAttachment &image : request.images)
        images.append(image.base64Data);
    return images;
}

ChatSendResult failureResult(const QString &text) { return {text, {}, std::nullopt, {}}; }

// A reply that was cut off is only logged here, not treated as a failure: its text and its ending
// go on to the finalizer or the passes.
void logCutOff(ReplyEnding ending)
{
    if (ending != ReplyEnding::complete)
        qCWarning(logNetwork).noquote() << (ending == ReplyEnding::lengthLimit
                                                ? QStringLiteral("Ollama reply stopped at its length limit")
                                                : QStringLiteral("Ollama reply ended without its done line"));
}

// The strings, images and token are taken by value so that they live in the coroutine's own frame
// across the await. The parser is a plain pointer and must outlive the task. A pass sends only its
// own system prompt and message, without the chat history.
QCoro::Task<CorrectionPasses::PassEngine::Reply>
sendRepairPass(QString name, QString systemPrompt, QString userMessage, std::optional<QStringList> images, int attempt,
               CancelToken cancel, StreamingResponseParser *parser,
               std::function<ChatSendResult(std::exception_ptr, StreamingResponseParser &, const QString &)> failure)
{
    const QList<OllamaClient::ChatMessagePayload> messages{{QStringLiteral("system"), systemPrompt, std::nullopt},
                                                           {QStringLiteral("user"), userMessage, images}};
    const QString activity = QStringLiteral("OllamaClient.repair%1: %2").arg(attempt).arg(name);
    // Each begin needs its end. On success it comes below; on an error the failure callback ends
    // the activity, which is why it is given the same string.
    beginTrackedActivity(activity);
    StreamedReply reply;
    std::exception_ptr error;
    try {
        const StreamingChunkSink sink = [parser](const QString &chunk) { parser->feedStreamingChunk(chunk); };
        auto streaming = OllamaClient::streamOllamaChatForRepair(name, messages, kMaxReplyTokens, sink, cancel);
        reply = co_await std::move(streaming);
    } catch (...) {
        error = std::current_exception();
    }
    // The empty text marks the pass as failed, and the second field carries the finished result
    // for the user.
    if (error)
        co_return CorrectionPasses::PassEngine::Reply{std::nullopt, failure(error, *parser, activity)};
    endTrackedActivity(activity);
    logCutOff(reply.ending);
    co_return CorrectionPasses::PassEngine::Reply{reply.text, {}, reply.ending};
}

// The follow-up passes with the same local model.
class RepairPasses : public CorrectionPasses::PassEngine
{
public:
    using Failure = std::function<ChatSendResult(std::exception_ptr, StreamingResponseParser &, const QString &)>;
    RepairPasses(QString name, std::optional<QStringList> images, CancelToken cancel, Failure failure)
        : m_name(std::move(name))
        , m_images(std::move(images))
        , m_cancel(std::move(cancel))
        , m_failure(std::move(failure))
    {
    }

    // Hands copies of the members to the free coroutine, so the running task reads nothing through
    // this object. Only the parser is passed by address.
    QCoro::Task<Reply> sendPass(QString systemPrompt, QString userMessage, int attempt,
                                StreamingResponseParser &parser) override
    {
        return sendRepairPass(m_name, std::move(systemPrompt), std::move(userMessage), m_images, attempt, m_cancel,
                              &parser, m_failure);
    }

private:
    QString m_name;
    std::optional<QStringList> m_images;
    CancelToken m_cancel;
    // Wraps a lambda that refers to runLocalGeneration's locals, so it may only be called while
    // that coroutine is still running.
    Failure m_failure;
};

} // namespace

// Sends the request, finalizes the reply and runs the follow-up passes. It expects the model to be
// loaded already: it does no warm-up and frees no memory.
QCoro::Task<ChatSendResult> runLocalGeneration(LocalAIModel model, ChatRequest request)
{
    ChatStreamingState *streaming = request.streaming;
    const QString name = model.displayName;
    const auto images = imagePayload(request);

    auto messages = firstRequestMessages(request);
    // The images go with the new request only; the history messages are sent as text.
    messages.last().images = images;
    streaming->setActiveRequestStatus(QStringLiteral("Generating your reply…"));
    ChatStreamingUpdates::resetStreamingOutput(streaming);
    auto parser = ChatStreamingUpdates::makeWiredParser(streaming, request.projectFiles, request.fileContents,
                                                        request.requestText);
    // Taken once for the whole generation. The failure log measures from here for repair passes
    // too: a pass that starts after 60 seconds and fails 5 seconds later is logged as about 65.
    const auto start = activityNow();

    // A failed request ends the whole send: no retry, and earlier passes' work is dropped.
    const auto fail = [&](std::exception_ptr error, StreamingResponseParser &failedParser, const QString &activity) {
        // Finishing the parser, ending the activity and clearing the status all happen here, so a
        // caller that reports an error through this lambda must not do them again.
        failedParser.finishStreamingParse();
        qCWarning(logNetwork).noquote() << QStringLiteral("Ollama request failed after %1s: %2")
                                               .arg(AppLog::seconds(activitySecondsSince(start), 2), describe(error));
        endTrackedActivity(activity);
        QString text;
        // The order decides which sentence wins. The server's own message comes first, then a
        // refused redirect, then the limits on the answer. The plain timeout is asked about only
        // after those, so an error that ran past the total time is told with the time it really
        // took.
        if (const auto message = streamErrorMessage(error)) {
            text = quoted(name) + QStringLiteral(" stopped the reply with an error from Ollama:\n") + *message;
        } else if (const auto redirected = refusedRedirect(error)) {
            text = *redirected;
        } else if (const auto bounded = boundedAnswerError(error); bounded && bounded->isTooLarge()) {
            text = ModelAnswerBounds::tooLongSentence();
        } else if (bounded) {
            text = quoted(name) + QStringLiteral(" was still writing its reply after ")
                + bounded->exceededTotalTimeSpoken()
                + QStringLiteral(", longer than a reply may take, so Tamvel stopped it. Try again, or switch to a "
                                 "smaller or faster model from the picker below.");
            // Both endings by time ask Ollama to unload the model; an answer that was merely too
            // long leaves it loaded for the next try.
            unloadInBackground(name);
        } else if (isTimeout(error)) {
            text = quoted(name)
                   + QStringLiteral(" didn't finish generating a reply within 10 minutes. Large local models can take a "
                                    "while for a big multi-page site, try again (it's already loaded now, so it should "
                                    "be faster), or switch to a smaller model from the picker below.");
            unloadInBackground(name);
        } else {
            text = QStringLiteral("Tamvel couldn't reach ") + quoted(name)
                   + QStringLiteral(" through Ollama. Make sure Ollama is running (\"ollama serve\") and try again.");
        }
        streaming->setActiveRequestStatus(std::nullopt);
        return failureResult(text);
    };

    const QString chatActivity = QStringLiteral("OllamaClient.chat: ") + name;
    beginTrackedActivity(chatActivity);
    StreamedReply reply;
    std::exception_ptr error;
    try {
        // The sink holds a plain pointer. It stays valid because the parser belongs to this
        // coroutine's frame, which lives until the stream has been awaited.
        StreamingResponseParser *target = parser.get();
        const StreamingChunkSink sink = [target](const QString &chunk) { target->feedStreamingChunk(chunk); };
        // Inside this block `streaming` is the task and hides the outer ChatStreamingState pointer
        // of the same name.
        auto streaming = OllamaClient::streamOllamaChat(name, messages, kMaxReplyTokens, sink, request.cancel);
        reply = co_await std::move(streaming);
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        co_return fail(error, *parser, chatActivity);

    // The success path's counterpart to the call in the failure lambda. It comes before the
    // finalizer, which works from the complete reply text and not from the parser.
    parser->finishStreamingParse();
    // The size is counted in UTF-8 bytes, not in QString's UTF-16 units: "é" is one unit but two
    // bytes.
    qCInfo(logNetwork).noquote() << QStringLiteral("Ollama reply received in %1s, %2 bytes")
                                        .arg(AppLog::seconds(activitySecondsSince(start), 2))
                                        .arg(reply.text.toUtf8().size());
    logCutOff(reply.ending);
    endTrackedActivity(chatActivity);

    // The ending goes along with the text, so the finalizer can tell a complete reply from one
    // that was cut short.
    QCoro::Task<FinalizedParsedResult> finalizing = ReplyFinalizer::finalizeReply(
        reply.text, request.hasProjectFolder, request.projectFiles, request.fileContents, request.requestText,
        reply.ending);
    const FinalizedParsedResult first = co_await std::move(finalizing);

    // The engine and the failure lambda inside it must stay alive until the passes are done.
    // Awaiting them in this same frame guarantees that.
    RepairPasses engine(name, images, request.cancel, fail);
    CorrectionPasses::RequestContext context{streaming, request.hasProjectFolder, request.projectFiles,
                                             request.fileContents, request.requestText};
    auto continuing = CorrectionPasses::continueAfterFirstReply(context, first, engine);
    ChatSendResult result = co_await continuing;
    // A failed pass has already cleared the status through the failure lambda; this covers the
    // passes that ended normally.
    streaming->setActiveRequestStatus(std::nullopt);
    co_return result;
}

namespace {

// Loads the model, then asks the strategies and the streamed reply.
QCoro::Task<ChatSendResult> loadAndAnswer(LocalAIModel model, ChatRequest request)
{
    const QString name = model.displayName;
    // Answered before any call to Ollama, so a model that can't be run doesn't cause the loaded
    // one to be unloaded.
    if (model.source == LocalAIModelSource::filesystem) {
        co_return failureResult(QStringLiteral("Tamvel found ") + quoted(name)
                                + QStringLiteral(" on disk, but can currently only run models served through Ollama. "
                                                 "Start it with \"ollama serve\" and make sure ")
                                + quoted(name) + QStringLiteral(" is pulled."));
    }
    ModelDiscoveryController *controller = request.modelController;
    ChatStreamingState *streaming = request.streaming;

    const QStringList loaded = co_await OllamaClient::fetchOllamaRunningModels(3);
    QStringList others;
    // The requested model is left out of the list: with "a" and "b" loaded and "b" requested, only
    // "a" is unloaded and "b" stays warm.
    for (const QString &loadedName : loaded) {
        if (loadedName != name)
            others.append(loadedName);
    }
    if (!others.isEmpty()) {
        streaming->setActiveRequestStatus(QStringLiteral("Unloading previous model to free memory…"));
        // Each unload is awaited before the next and before the warm-up, so the new model isn't
        // loaded while these requests are still under way. as_const keeps the loop from detaching
        // the Qt list.
        for (const QString &other : std::as_const(others))
            co_await OllamaClient::unloadOllamaModel(other);
    }

    streaming->setActiveRequestStatus(QStringLiteral("Loading ") + name
                                      + QStringLiteral(" into memory… this can take a few minutes for large models "
                                                       "the first time."));
    const QString warmUpActivity = QStringLiteral("OllamaClient.warmUp: ") + name;
    beginTrackedActivity(warmUpActivity);
    const auto start = activityNow();
    std::exception_ptr error;
    try {
        // The context window of the generation below, so the model is loaded once.
        const qint64 numCtx
            = OllamaClient::makeOllamaChatOptions(firstRequestMessages(request), kMaxReplyTokens).numCtx;
        // 900 seconds are the 15 minutes named in the timeout sentence below, so the two have to
        // change together.
        auto warming = OllamaClient::warmUpOllamaModel(name, numCtx, 900, request.cancel);
        co_await std::move(warming);
    } catch (...) {
        error = std::current_exception();
    }
    // A failed warm-up ends the request here: no strategy is tried, and the controller's record of
    // the last used and loaded model stays as it was.
    if (error) {
        qCWarning(logNetwork).noquote() << QStringLiteral("Ollama warm-up failed after %1s: %2")
                                               .arg(AppLog::seconds(activitySecondsSince(start), 2), describe(error));
        endTrackedActivity(warmUpActivity);
        QString text;
        if (const auto redirected = refusedRedirect(error)) {
            text = *redirected;
        } else if (isTimeout(error)) {
            text = quoted(name)
                   + QStringLiteral(" still hadn't finished loading into memory after 15 minutes, which is far longer "
                                    "than a normal cold load should take (something's likely actually stuck). Check "
                                    "System Monitor for an \"ollama\" or \"llama-server\" process still working, or try "
                                    "restarting Ollama.");
            // Only a timeout asks for an unload, since the load may still be going on in the
            // server. After the other failures nothing is sent.
            unloadInBackground(name);
        } else {
            text = QStringLiteral("Tamvel couldn't load ") + quoted(name)
                   + QStringLiteral(" into Ollama. Make sure Ollama is running (\"ollama serve\") and try again.");
        }
        streaming->setActiveRequestStatus(std::nullopt);
        co_return failureResult(text);
    }
    qCInfo(logNetwork).noquote() << QStringLiteral("Ollama warm-up finished in %1s: %2")
                                        .arg(AppLog::seconds(activitySecondsSince(start), 2), name);
    endTrackedActivity(warmUpActivity);
    // Recorded as soon as the warm-up succeeds, so the record holds even if the answer itself
    // fails later. The controller is given the model's id, while the calls to Ollama use its
    // display name.
    controller->setLastUsedLocalModelID(model.id);
    controller->setLoadedLocalModelID(model.id);

    // The parts' strategies in turn, then the streamed reply.
    LocalRun run{request, model, ChatSendService::isElementEditRequest(request), {}};
    // Without a project folder the strategies are skipped and the streamed reply answers directly.
    // Otherwise the first one to return a result ends the loop, so their order in the list is
    // their priority.
    if (request.hasProjectFolder) {
        for (LocalStrategy *strategy : request.parts->localStrategies) {
            auto trying = strategy->attempt(run);
            if (std::optional<ChatSendResult> answer = co_await std::move(trying))
                co_return *answer;
        }
    }
    // Passes the original request, not the copy held in the run, so what a strategy changes in
    // run.request doesn't reach the streamed reply.
    auto generating = runLocalGeneration(model, request);
    co_return co_await std::move(generating);
}

} // namespace

// Wraps loadAndAnswer so that its many early returns all meet the same element check. Requests
// that aren't element edits get their result back unchanged.
QCoro::Task<ChatSendResult> runLocalModelRequest(LocalAIModel model, ChatRequest request)
{
    auto answering = loadAndAnswer(model, request);
    ChatSendResult result = co_await std::move(answering);
    // The picked element's own edit, whichever strategy answered it: the
    // one element review, and nothing of it written when it reached past
    // the element.
    if (!ChatSendService::isElementEditRequest(request))
        co_return result;
    // Set before the checks below, so a failure sentence or an answer without file changes is
    // marked as an element edit too.
    result.isElementEdit = true;
    // With no operations there is nothing to judge, and the answer's own text is kept.
    if (result.fileOperations.isEmpty())
        co_return result;
    // Dereferencing the inspection relies on isElementEditRequest having held above. The review
    // compares the operations with the files as the request carried them.
    const ElementEditReview review = request.parts->review.reviewElementEdit(
        *request.inspection, result.fileOperations, request.projectFiles, request.fileContents, request.prompt);
    if (review.kind == ElementEditReview::Kind::confined)
        co_return result;
    qCInfo(logChat) << "An element's edit reached past the element; nothing of it is written";
    // All operations go, including those that stayed within the element, so an edit is applied
    // whole or not at all. The review's sentence replaces the model's text, which would describe
    // changes that aren't made.
    result.fileOperations.clear();
    result.displayText = review.sentence;
    co_return result;
}

} // namespace LocalEngine
