/*
 * Answers a chat request through the Tamvel AI service. The request coroutine gets a session
 * token, streams one reply into a parser, counts its credits, finalizes the text and lets the
 * correction passes continue with an engine that sends further calls the same way. The first call
 * and the passes share one streaming helper, which returns either an answer or the captured
 * exception, and one function that turns such an exception into the user's sentence. The account
 * is reached through an interface held by shared pointer, so a running request stays valid even if
 * the account store goes away.
 */
#include "chat/ProductCloudEngine.h"

#include "account/ProductChatClient.h"
#include "account/TamvelAccountStore.h"
#include "chat/ChatStreamingUpdates.h"
#include "chat/CorrectionPasses.h"
#include "models/ModelAnswerBounds.h"
#include "models/ModelDiscoveryController.h"
#include "models/PromptClassification.h"
#include "platform/AppLog.h"
#include "platform/HttpError.h"

#include <QPointer>

namespace ProductCloudEngine {

namespace {

// Compared from the first character and with case. A prompt that starts with it is sent as "large"
// and gets its own sentence when the credits run out.
const QString kDesignReferencePrefix = QStringLiteral("Use Dovovi Zevovido");

// Most failures are only a sentence. The error is filled in just for an unreachable service, so a
// caller can tell that case without reading the text.
ChatSendResult textResult(const QString &text, std::optional<ChatSendError> error = std::nullopt)
{
    return {text, {}, std::nullopt, {}, error};
}

// The sentence for a failed request or pass; signs out or starts the account
// reload on the way.
QCoro::Task<ChatSendResult> failureResult(std::exception_ptr failure, QString prompt,
                                          std::shared_ptr<AccountAccess> account)
{
    using Kind = TamvelAIClientError::Kind;
    // Copied out of the handler because C++ doesn't allow co_await inside a catch block, and the
    // unauthorized case has to await the sign-out.
    std::optional<TamvelAIClientError> serviceError;
    try {
        std::rethrow_exception(failure);
    } catch (const TamvelAIClientError &error) {
        serviceError = error;
    } catch (const HttpError &error) {
        // Only the size limit and the total time have sentences of their own. Other HTTP errors,
        // plain timeouts among them, leave serviceError empty and end as "unreachable" at the
        // bottom.
        if (error.isTooLarge())
            co_return textResult(ModelAnswerBounds::tooLongSentence());
        if (error.exceededTotalTime().count() > 0)
            co_return textResult(QStringLiteral("Tamvel AI was still writing its reply after ")
                                 + error.exceededTotalTimeSpoken()
                                 + QStringLiteral(", longer than a reply may take, so Tamvel stopped it. Try again."));
    } catch (...) {
    }
    if (serviceError && serviceError->kind() == Kind::insufficientCredits) {
        // Not awaited, so the user sees the sentence at once while the account data reloads.
        account->refreshInBackground();
        if (prompt.startsWith(kDesignReferencePrefix))
            co_return textResult(QStringLiteral("⚠️ Tamvel AI couldn't run this Dovovi Zevovido request: ")
                                 + serviceError->message()
                                 + QStringLiteral("\n\nDovovi Zevovido only runs on Tamvel AI. Buy more credits in "
                                                  "File > Account… to keep going, or wait for your plan's included "
                                                  "credits to renew."));
        co_return textResult(QStringLiteral("⚠️ Tamvel AI couldn't run this prompt: ") + serviceError->message()
                             + QStringLiteral("\n\nThis usually means the plan's included credits are used up for "
                                              "this billing period, or Tamvel's own AI funds are exhausted. Buy more "
                                              "credits or check your usage in File > Account…."));
    }
    if (serviceError && serviceError->kind() == Kind::requestFailed)
        co_return textResult(QStringLiteral("Tamvel AI couldn't complete this request: ") + serviceError->message());
    if (serviceError && serviceError->kind() == Kind::unauthorized) {
        // The sign-out is awaited first, so the session-expired sentence appears only once it has
        // finished.
        auto signingOut = account->signOut();
        co_await signingOut;
        co_return textResult(sessionExpiredText);
    }
    // Reached by every failure not matched above, including exceptions of an unknown type.
    co_return textResult(unreachableText, ChatSendError{ChatSendError::Kind::serviceUnreachable, unreachableText});
}

// One call to the service; the answer, or the failure that ended it.
struct Attempt
{
    // After streamOnce exactly one of the two fields is set. Callers check the failure first and
    // only then dereference the answer.
    std::optional<TamvelAIClient::StreamedAnswer> answer;
    std::exception_ptr failure;
};

// Keeps a failed call from throwing into its caller: the exception is returned as a value, so the
// caller can finish the parser and await failureResult outside a catch block. The parser must
// outlive the task.
QCoro::Task<Attempt> streamOnce(QString token, QString system, QList<CloudChatMessage> messages, QString complexity,
                                QList<CloudChatImage> images, StreamingResponseParser *parser, CancelToken cancel)
{
    Attempt attempt;
    try {
        const StreamingChunkSink sink = [parser](const QString &chunk) { parser->feedStreamingChunk(chunk); };
        auto streaming = TamvelAIClient::streamTamvelAIChat(token, system, messages, complexity, images, sink, cancel);
        attempt.answer = co_await streaming;
    } catch (...) {
        attempt.failure = std::current_exception();
    }
    co_return attempt;
}

// Called once for each answer that arrived, first reply or pass. A failed call changes no credit
// numbers here.
void countCredits(AccountAccess &account, const TamvelChatResponse &response)
{
    account.applyReplyCreditUsage(response.creditsUsed, response.creditsRemaining);
}

// One follow-up pass, with the token read anew (the first one when none comes).
QCoro::Task<CorrectionPasses::PassEngine::Reply> sendPass(std::shared_ptr<AccountAccess> account, QString firstToken,
                                                          QString complexity, QList<CloudChatImage> images,
                                                          QString prompt, CancelToken cancel, QString systemPrompt,
                                                          QString userMessage, StreamingResponseParser *parser)
{
    // Asked for again because the first reply may have streamed for a long time since the last
    // token was read. If the store is gone or has no token, the pass goes out with the first one.
    auto asking = account->sessionToken();
    const std::optional<QString> token = co_await asking;
    // A pass sends this single message and no history, so everything it needs must be in the two
    // prompts. The images are sent again.
    const QList<CloudChatMessage> single{CloudChatMessage{QStringLiteral("user"), userMessage}};
    auto sending = streamOnce(token.value_or(firstToken), systemPrompt, single, complexity, images, parser, cancel);
    const Attempt attempt = co_await sending;
    if (attempt.failure) {
        // The parser is finished on the failing path before the sentence is prepared, since
        // failureResult may await a sign-out.
        parser->finishStreamingParse();
        auto failing = failureResult(attempt.failure, prompt, account);
        const ChatSendResult failure = co_await failing;
        co_return CorrectionPasses::PassEngine::Reply{std::nullopt, failure};
    }
    countCredits(*account, attempt.answer->response);
    co_return CorrectionPasses::PassEngine::Reply{attempt.answer->response.text, {}, attempt.answer->ending};
}

// The follow-up passes, for the whole site: more of them, each told which pass it is.
class ServicePasses : public CorrectionPasses::PassEngine
{
public:
    ServicePasses(std::shared_ptr<AccountAccess> account, QString firstToken, QString complexity,
                  QList<CloudChatImage> images, QString prompt, CancelToken cancel)
        : m_account(std::move(account))
        , m_firstToken(std::move(firstToken))
        , m_complexity(std::move(complexity))
        , m_images(std::move(images))
        , m_prompt(std::move(prompt))
        , m_cancel(std::move(cancel))
    {
        // These belong to the base class, so they are set in the body; a derived class can't name
        // them in its initializer list.
        correctionLimit = 2;
        missingFileLimit = 6;
    }

    // The attempt number is left unnamed because the service call doesn't use it.
    QCoro::Task<Reply> sendPass(QString systemPrompt, QString userMessage, int, StreamingResponseParser &parser) override
    {
        // The qualified name is needed: a plain sendPass would find this member function and not
        // the coroutine above.
        return ProductCloudEngine::sendPass(m_account, m_firstToken, m_complexity, m_images, m_prompt, m_cancel,
                                            std::move(systemPrompt), std::move(userMessage), &parser);
    }
    // Pass 2 with the limit of 6 reads "(pass 2 of up to 6)".
    QString missingFileStatus(int attempt, int limit) const override
    {
        return QStringLiteral("Generating the site's remaining pages and files (pass %1 of up to %2)…")
            .arg(attempt)
            .arg(limit);
    }

private:
    std::shared_ptr<AccountAccess> m_account;
    QString m_firstToken;
    QString m_complexity;
    QList<CloudChatImage> m_images;
    QString m_prompt;
    CancelToken m_cancel;
};

// Tasks that are already finished. They let the overrides below stay ordinary functions and still
// return something to await when there is no store.
QCoro::Task<std::optional<QString>> noToken() { co_return std::nullopt; }
QCoro::Task<void> nothing() { co_return; }

} // namespace

namespace {

// Forwards to the account store for as long as it exists. Each method checks the pointer itself,
// because the store can be destroyed between two calls of one request.
class StoreAccountAccess : public AccountAccess
{
public:
    explicit StoreAccountAccess(TamvelAccountStore *store)
        : m_store(store)
    {
    }

    // Without a store the answer is no token: a new request then asks the user to sign in, while a
    // pass falls back on the first token.
    QCoro::Task<std::optional<QString>> sessionToken() override
    {
        if (!m_store)
            return noToken();
        return m_store->awaitTamvelSessionToken();
    }
    void applyReplyCreditUsage(std::optional<qint64> used, std::optional<qint64> remaining) override
    {
        if (m_store)
            m_store->applyReplyCreditUsage(used, remaining);
    }
    QCoro::Task<void> signOut() override
    {
        if (!m_store)
            return nothing();
        return m_store->signOutTamvelAccount();
    }
    void refreshInBackground() override
    {
        if (!m_store)
            return;
        auto refreshing = m_store->refreshTamvelAccount();
        Q_UNUSED(refreshing); // runs to its end on its own
    }

private:
    // A QPointer turns null when the store is destroyed, so an access object still held by a
    // running request doesn't dangle.
    QPointer<TamvelAccountStore> m_store;
};

} // namespace

std::shared_ptr<AccountAccess> accountAccess(TamvelAccountStore *store)
{
    return std::make_shared<StoreAccountAccess>(store);
}

// The prefix and an empty project decide first, without classifying the prompt. Otherwise a light
// prompt is "small", a heavy one that generates a website "large" and any other heavy one
// "medium". The same light prompt is therefore "large" in a project with no files.
QString requestComplexity(const QString &prompt, bool projectHasNoFiles)
{
    if (prompt.startsWith(kDesignReferencePrefix) || projectHasNoFiles)
        return QStringLiteral("large");
    const PromptTask task = classifyPromptTask(prompt);
    if (!task.isHeavy)
        return QStringLiteral("small");
    return task.kind == PromptTaskKind::websiteGeneration ? QStringLiteral("large") : QStringLiteral("medium");
}

QCoro::Task<ChatSendResult> runTamvelAIRequest(ChatRequest request, std::shared_ptr<AccountAccess> account)
{
    auto asking = account->sessionToken();
    const std::optional<QString> token = co_await asking;
    // Returns before the streaming state is reset, so the output shown so far stays untouched when
    // nobody is signed in.
    if (!token)
        co_return textResult(signInFirstText);

    QList<CloudChatMessage> messages;
    // With 14 messages in the history this starts at index 4 and sends ten, and the new request
    // follows as the eleventh. A history of ten or fewer is sent whole.
    const qsizetype first = std::max<qsizetype>(0, request.history.size() - 10);
    for (qsizetype i = first; i < request.history.size(); ++i) {
        const TarnChatMessage &message = request.history.at(i);
        messages.append({message.role == TarnChatRole::assistant ? QStringLiteral("assistant") : QStringLiteral("user"),
                         message.text});
    }
    messages.append({QStringLiteral("user"), request.requestText});
    QList<CloudChatImage> images;
    for (const ResolvedImageAttachment &image : request.images)
        images.append({image.base64Data, image.mimeType});
    // Judged by the prompt and not by requestText, which is the text actually sent.
    const QString complexity = requestComplexity(request.prompt, request.projectFiles.isEmpty());

    ChatStreamingState *streaming = request.streaming;
    ChatStreamingUpdates::resetStreamingOutput(streaming);
    auto parser = ChatStreamingUpdates::makeWiredParser(streaming, request.projectFiles, request.fileContents,
                                                        request.requestText);
    // The parser is passed as a plain pointer and stays owned by this frame, which outlives the
    // call because it is awaited right below.
    auto sending = streamOnce(*token, request.systemPrompt, messages, complexity, images, parser.get(), request.cancel);
    const Attempt firstAttempt = co_await sending;
    if (firstAttempt.failure) {
        parser->finishStreamingParse();
        auto failing = failureResult(firstAttempt.failure, request.prompt, account);
        co_return co_await failing;
    }

    // Refers into firstAttempt, which lives in the coroutine frame and so stays valid across the
    // awaits that follow.
    const TamvelAIClient::StreamedAnswer &answer = *firstAttempt.answer;
    parser->finishStreamingParse();
    if (answer.response.modelDeployed)
        qCInfo(logChat).noquote() << QStringLiteral("Tamvel AI deployed %1 for a %2 request")
                                         .arg(*answer.response.modelDeployed, complexity);
    // Counted before finalizing and the passes, so the credits are recorded whatever becomes of
    // the text.
    countCredits(*account, answer.response);
    QCoro::Task<FinalizedParsedResult> finalizing = ReplyFinalizer::finalizeReply(
        answer.response.text, request.hasProjectFolder, request.projectFiles, request.fileContents,
        request.requestText, answer.ending);
    const FinalizedParsedResult firstResult = co_await std::move(finalizing);

    // The token that worked for the first reply is kept as the fallback for the passes. The engine
    // has to live until they end, which the await below ensures.
    ServicePasses engine(account, *token, complexity, images, request.prompt, request.cancel);
    CorrectionPasses::RequestContext context{streaming, request.hasProjectFolder, request.projectFiles,
                                             request.fileContents, request.requestText};
    auto continuing = CorrectionPasses::continueAfterFirstReply(context, firstResult, engine);
    co_return co_await continuing;
}

} // namespace ProductCloudEngine
