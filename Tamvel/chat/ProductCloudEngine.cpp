#include "chat/ProductCloudEngine.h"

#include "account/ProductChatClient.h"
#include "account/TamvelAccountStore.h"
#include "chat/ChatStreamingUpdates.h"
#include "chat/CorrectionPasses.h"
#include "models/ModelDiscoveryController.h"
#include "models/PromptClassification.h"
#include "platform/AppLog.h"

#include <QPointer>

namespace ProductCloudEngine {

namespace {

const QString kDesignReferencePrefix = QStringLiteral("Use Dovovi Zevovido");

ChatSendResult textResult(const QString &text, std::optional<ChatSendError> error = std::nullopt)
{
    return {text, {}, std::nullopt, {}, error};
}

// The sentence for a failed request or pass; signs out or starts the account
// reload on the way.
QCoro::Task<ChatSendResult> failureResult(std::exception_ptr failure, QString prompt, AccountAccess account)
{
    using Kind = TamvelAIClientError::Kind;
    std::optional<TamvelAIClientError> serviceError;
    try {
        std::rethrow_exception(failure);
    } catch (const TamvelAIClientError &error) {
        serviceError = error;
    } catch (...) {
    }
    if (serviceError && serviceError->kind() == Kind::insufficientCredits) {
        if (account.refreshInBackground)
            account.refreshInBackground();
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
        if (account.signOut) {
            auto signingOut = account.signOut();
            co_await signingOut;
        }
        co_return textResult(sessionExpiredText);
    }
    co_return textResult(unreachableText, ChatSendError{ChatSendError::Kind::serviceUnreachable, unreachableText});
}

// One call to the service; the answer, or the failure that ended it.
struct Attempt
{
    std::optional<TamvelAIClient::StreamedAnswer> answer;
    std::exception_ptr failure;
};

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

void countCredits(const AccountAccess &account, const TamvelChatResponse &response)
{
    if (account.applyReplyCreditUsage)
        account.applyReplyCreditUsage(response.creditsUsed, response.creditsRemaining);
}

// One follow-up pass, with the token read anew (the first one when none comes).
QCoro::Task<CorrectionPasses::PassEngine::Reply> sendPass(AccountAccess account, QString firstToken,
                                                          QString complexity, QList<CloudChatImage> images,
                                                          QString prompt, CancelToken cancel, QString systemPrompt,
                                                          QString userMessage, StreamingResponseParser *parser)
{
    std::optional<QString> token;
    if (account.sessionToken) {
        auto asking = account.sessionToken();
        token = co_await asking;
    }
    const QList<CloudChatMessage> single{CloudChatMessage{QStringLiteral("user"), userMessage}};
    auto sending = streamOnce(token.value_or(firstToken), systemPrompt, single, complexity, images, parser, cancel);
    const Attempt attempt = co_await sending;
    if (attempt.failure) {
        parser->finishStreamingParse();
        auto failing = failureResult(attempt.failure, prompt, account);
        const ChatSendResult failure = co_await failing;
        co_return CorrectionPasses::PassEngine::Reply{std::nullopt, failure};
    }
    countCredits(account, attempt.answer->response);
    co_return CorrectionPasses::PassEngine::Reply{attempt.answer->response.text, {}, attempt.answer->ending};
}

QCoro::Task<std::optional<QString>> noToken() { co_return std::nullopt; }
QCoro::Task<void> nothing() { co_return; }

} // namespace

AccountAccess accountAccess(TamvelAccountStore &store)
{
    QPointer<TamvelAccountStore> weak(&store);
    AccountAccess access;
    access.sessionToken = [weak]() -> QCoro::Task<std::optional<QString>> {
        if (!weak)
            return noToken();
        return weak->awaitTamvelSessionToken();
    };
    access.applyReplyCreditUsage = [weak](std::optional<qint64> used, std::optional<qint64> remaining) {
        if (weak)
            weak->applyReplyCreditUsage(used, remaining);
    };
    access.signOut = [weak]() -> QCoro::Task<void> {
        if (!weak)
            return nothing();
        return weak->signOutTamvelAccount();
    };
    access.refreshInBackground = [weak] {
        if (!weak)
            return;
        auto refreshing = weak->refreshTamvelAccount();
        Q_UNUSED(refreshing); // runs to its end on its own
    };
    return access;
}

AccountAccess sharedAccountAccess()
{
    return accountAccess(TamvelAccountStore::shared());
}

QString requestComplexity(const QString &prompt, bool projectHasNoFiles)
{
    if (prompt.startsWith(kDesignReferencePrefix) || projectHasNoFiles)
        return QStringLiteral("large");
    const PromptTask task = classifyPromptTask(prompt);
    if (!task.isHeavy)
        return QStringLiteral("small");
    return task.kind == PromptTaskKind::websiteGeneration ? QStringLiteral("large") : QStringLiteral("medium");
}

QCoro::Task<ChatSendResult> runTamvelAIRequest(ChatRequest request, AccountAccess account)
{
    std::optional<QString> token;
    if (account.sessionToken) {
        auto asking = account.sessionToken();
        token = co_await asking;
    }
    if (!token)
        co_return textResult(signInFirstText);

    QList<CloudChatMessage> messages;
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
    const QString complexity = requestComplexity(request.prompt, request.projectFiles.isEmpty());

    ChatStreamingState *streaming = request.modelController->streaming();
    ChatStreamingUpdates::resetStreamingOutput(streaming);
    auto parser = ChatStreamingUpdates::makeWiredParser(streaming, request.projectFiles, request.fileContents,
                                                        request.requestText);
    auto sending = streamOnce(*token, request.systemPrompt, messages, complexity, images, parser.get(), request.cancel);
    const Attempt firstAttempt = co_await sending;
    if (firstAttempt.failure) {
        parser->finishStreamingParse();
        auto failing = failureResult(firstAttempt.failure, request.prompt, account);
        co_return co_await failing;
    }

    const TamvelAIClient::StreamedAnswer &answer = *firstAttempt.answer;
    parser->finishStreamingParse();
    if (answer.response.modelDeployed)
        qCInfo(logChat).noquote() << QStringLiteral("Tamvel AI deployed %1 for a %2 request")
                                         .arg(*answer.response.modelDeployed, complexity);
    countCredits(account, answer.response);
    const FinalizedParsedResult firstResult = ReplyFinalizer::finalizeParsedResultTracked(
        answer.response.text, request.hasProjectFolder, request.projectFiles, request.fileContents,
        request.requestText, answer.ending);

    CorrectionPasses::PassEngine engine;
    engine.correctionLimit = 2;
    engine.missingFileLimit = 6;
    engine.missingFileStatus = [](int attempt, int limit) {
        return QStringLiteral("Generating the site's remaining pages and files (pass %1 of up to %2)…")
            .arg(attempt)
            .arg(limit);
    };
    engine.sendPass = [account, firstToken = *token, complexity, images, prompt = request.prompt,
                       cancel = request.cancel](QString systemPrompt, QString userMessage, int,
                                                StreamingResponseParser &passParser) {
        return sendPass(account, firstToken, complexity, images, prompt, cancel, systemPrompt, userMessage,
                        &passParser);
    };

    CorrectionPasses::RequestContext context{streaming, request.hasProjectFolder, request.projectFiles,
                                             request.fileContents, request.requestText};
    auto continuing = CorrectionPasses::continueAfterFirstReply(context, firstResult, engine);
    co_return co_await continuing;
}

} // namespace ProductCloudEngine
