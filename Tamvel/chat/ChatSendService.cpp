#include "chat/ChatSendService.h"

#include "chat/ChatStreamingState.h"
#include "chat/CloudProviderEngine.h"
#include "chat/LocalEngine.h"
#include "chat/ProductCloudEngine.h"
#include "chat/ProjectContextManifest.h"
#include "chat/SystemPrompt.h"
#include "models/ModelDiscoveryController.h"
#include "models/ProjectModelLockStore.h"
#include "models/PromptClassification.h"
#include "platform/AppLog.h"
#include "platform/PlainNames.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"
#include "workspace/ProjectPaths.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

namespace ChatSendService {

namespace {

const QString kDesignReferenceMark = QStringLiteral("Use Dovovi Zevovido");

ChatSendResult noModelResult()
{
    const bool granted = Settings::boolValue(ModelDiscoveryController::permissionGrantedKey, false);
    const ChatSendError error = granted
        ? ChatSendError{ChatSendError::Kind::noModelFound,
                        QStringLiteral("Tamvel couldn't find any AI models. Install Ollama and pull a model (for example "
                                       "\"ollama pull llama3\"), or add a cloud API key from Model Management.")}
        : ChatSendError{ChatSendError::Kind::discoveryNotAllowed,
                        QStringLiteral("Tamvel needs permission to look for local AI models before it can respond. Allow "
                                       "model discovery, or add a cloud API key from Model Management.")};
    return {error.message, {}, std::nullopt, {}, error};
}

// The on-device model's text swap at the selected element, kept only when
// the element review finds it there: the texts are the model's reading, so
// one that landed beside the element (the nearest copy of the text in
// another) answers nothing, and the request goes on as if it had declined.
// A swap of texts the person quoted takes the nearest copy they named.
std::optional<ChatSendResult> keptAtElement(ElementEditReviewer &review, const std::optional<PickedElement> &element,
                                            std::optional<ChatSendResult> result, const QList<TarnProjectFile> &files,
                                            const ProjectFileContents &contents, const QString &request)
{
    if (!result || !result->isElementEdit || !element || result->fileOperations.isEmpty()
        || review.reviewElementEdit(*element, result->fileOperations, files, contents, request).kind
               == ElementEditReview::Kind::confined)
        return result;
    qCInfo(logChat) << "The on-device text swap landed outside the selected element; it is not applied";
    return std::nullopt;
}

} // namespace

QCoro::Task<ChatSendResult> runProductServiceRequest(ChatRequest request)
{
    std::shared_ptr<ProductCloudEngine::AccountAccess> account = ProductCloudEngine::accountAccess(request.account);
    return ProductCloudEngine::runTamvelAIRequest(std::move(request), std::move(account));
}

bool isFollowUpComplaint(const QString &prompt)
{
    static const QStringList phrases{
        QStringLiteral("still"),        QStringLiteral("not fixed"),       QStringLiteral("isn't fixed"),
        QStringLiteral("didn't work"),  QStringLiteral("doesn't work"),    QStringLiteral("isn't working"),
        QStringLiteral("not working"),  QStringLiteral("no change"),       QStringLiteral("nothing changed"),
        QStringLiteral("unchanged"),    QStringLiteral("same issue"),      QStringLiteral("same problem"),
        QStringLiteral("didn't change")};
    const QString lower = prompt.toLower();
    return std::any_of(phrases.cbegin(), phrases.cend(), [&](const QString &phrase) { return lower.contains(phrase); });
}

bool isElementEditRequest(const ChatRequest &request)
{
    return request.inspection && !request.projectFiles.isEmpty()
           && TextUtil::graphemeCount(request.prompt) <= quickEditPromptLimit
           && (!request.editIntent
               || request.editIntent->scope != ResolvedEditIntent::Scope::broaderThanSelectedElement);
}

QString engineProviderName(CloudAPIProvider provider)
{
    switch (provider) {
    case CloudAPIProvider::anthropic: return QStringLiteral("Anthropic");
    case CloudAPIProvider::openAI: return QStringLiteral("OpenAI");
    case CloudAPIProvider::google: return QStringLiteral("Google");
    case CloudAPIProvider::perplexity: return QStringLiteral("Perplexity");
    case CloudAPIProvider::deepSeek: break;
    }
    return QStringLiteral("DeepSeek");
}

QString engineLabel(const ResolvedAIModel &engine)
{
    switch (engine.kind) {
    case ResolvedAIModel::Kind::local: return QStringLiteral("Tamvel · ") + engine.localModel.displayName;
    case ResolvedAIModel::Kind::cloud: return QStringLiteral("Tamvel powered by ") + engineProviderName(engine.provider);
    case ResolvedAIModel::Kind::tamvelAI: break;
    }
    return QStringLiteral("Tamvel AI");
}

QString composeRequestText(const ChatSendParts &parts, const QString &prompt,
                           const std::optional<PickedElement> &inspection, const QList<TarnProjectFile> &projectFiles,
                           const ProjectFileContents &fileContents, const QString &promptAddendum)
{
    QString text = prompt;
    if (inspection && parts.elementPrompt) {
        const QString block = parts.elementPrompt->inspectionPrompt(*inspection, projectFiles, fileContents);
        if (!block.isEmpty())
            text += QStringLiteral("\n\n") + block;
    }
    if (!promptAddendum.isEmpty())
        text += QStringLiteral("\n\n") + promptAddendum;
    return text;
}

QCoro::Task<ChatSendResult> routeChatRequest(ResolvedAIModel engine, ChatRequest request)
{
    ChatStreamingState *streaming = request.streaming;
    ChatSendResult result;
    switch (engine.kind) {
    case ResolvedAIModel::Kind::local: {
        const LocalAIModel &model = engine.localModel;
        const auto &loaded = request.modelController->loadedLocalModelID();
        if (loaded && *loaded != model.id)
            qCInfo(logChat).noquote() << QStringLiteral("MODEL SWITCH: %1 -> %2. The previous model will be unloaded "
                                                        "first to avoid holding both in memory.")
                                             .arg(*loaded, model.id);
        qCInfo(logChat).noquote() << QStringLiteral("Sending to local model: %1").arg(model.displayName);
        result = co_await LocalEngine::runLocalModelRequest(model, request);
        break;
    }
    case ResolvedAIModel::Kind::tamvelAI: {
        qCInfo(logChat).noquote() << QStringLiteral("Sending to Tamvel AI");
        streaming->setActiveRequestStatus(QStringLiteral("Generating your reply with Tamvel AI…"));
        ProductEngine *product = request.parts->product;
        auto running = product ? product->runTamvelAIRequest(request) : runProductServiceRequest(request);
        result = co_await running;
        streaming->setActiveRequestStatus(std::nullopt);
        break;
    }
    case ResolvedAIModel::Kind::cloud: {
        qCInfo(logChat).noquote() << QStringLiteral("Sending to cloud provider: %1 (%2)")
                                         .arg(engineProviderName(engine.provider), engine.cloudModelID);
        streaming->setActiveRequestStatus(QStringLiteral("Generating your reply…"));
        result = co_await CloudProviderEngine::runCloudProviderRequest(engine.provider, engine.cloudModelID, request);
        streaming->setActiveRequestStatus(std::nullopt);
        break;
    }
    }
    co_return ChatSendResult{result.displayText, result.fileOperations, engineLabel(engine), {}, result.error,
                             result.isElementEdit};
}

namespace {

// A model that never saw a private file can't have meant to write over it:
// such a write would replace what it holds with a guess. Said under the reply.
void keepPrivateFilesAsTheyAre(ChatSendResult &result, const QList<TarnProjectFile> &projectFiles)
{
    if (result.keptFromModel.isEmpty())
        return;
    QStringList refused;
    result.fileOperations.removeIf([&](const AIFileOperation &operation) {
        const std::optional<TarnProjectFile> target = findProjectFileForWrite(operation.path, projectFiles);
        if (!target || !result.keptFromModel.contains(target->path))
            return false;
        refused << PlainNames::plain(target->path);
        return true;
    });
    if (!refused.isEmpty())
        result.displayText += QStringLiteral("\n\n⚠️ Tamvel didn't write %1: %2 private, and the model never saw %3.")
                                  .arg(refused.join(QStringLiteral(", ")),
                                       refused.size() == 1 ? QStringLiteral("it is") : QStringLiteral("they are"),
                                       refused.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
}

// The send, once the project is read as a model may see it.
QCoro::Task<ChatSendResult> sendWithoutPrivateFiles(ChatSendRequest send, ProjectContextManifest::ModelProject modelProject);
} // namespace

QCoro::Task<ChatSendResult> sendChatRequest(ChatSendRequest send)
{
    // No text of a private file goes into any request to any model, nor into
    // any shortcut's edit: the whole send sees the project without them.
    // Reading every file's start is the work: off the window's thread.
    const std::optional<QString> folder = send.projectRootURL && send.projectRootURL->isLocalFile()
        ? std::optional(send.projectRootURL->toLocalFile())
        : std::nullopt;
    auto viewing = QtConcurrent::run([files = send.projectFiles, contents = send.fileContents, folder] {
        return ProjectContextManifest::withoutPrivateFiles(files, contents, folder);
    });
    const ProjectContextManifest::ModelProject modelProject = co_await viewing;
    QCoro::Task<ChatSendResult> sending = sendWithoutPrivateFiles(std::move(send), modelProject);
    ChatSendResult result = co_await std::move(sending);
    co_return result;
}

namespace {

QCoro::Task<ChatSendResult> sendWithoutPrivateFiles(ChatSendRequest send, ProjectContextManifest::ModelProject modelProject)
{
    const QString &prompt = send.prompt;
    const QString ownWords = send.ownWords.isEmpty() ? prompt : send.ownWords;
    const QList<ChatAttachment> &attachments = send.attachments;
    const QList<TarnProjectFile> &projectFiles = modelProject.files;
    const ProjectFileContents &fileContents = modelProject.contents;
    WaysOut::KeptOutList keptFromModel = modelProject.privateFiles;
    QStringList privatePaths;
    for (const WaysOut::KeptOut &kept : keptFromModel.entries())
        privatePaths << kept.path;
    const bool hasProjectFolder = send.hasProjectFolder;
    const std::optional<QUrl> &projectRootURL = send.projectRootURL;
    ModelDiscoveryController *modelController = send.modelController;
    Q_ASSERT(send.parts);
    const ChatSendParts &parts = *send.parts;
    knownProjectAssetPaths() = ProjectContextManifest::collectProjectAssetPaths(projectRootURL);
    ChatStreamingState *streaming = send.streaming;
    streaming->setTaskQueue({});

    std::optional<PickedElement> selection = send.activeInspection;
    if (!selection && isFollowUpComplaint(prompt))
        selection = send.recentInspection;

    const bool isDesignReference = prompt.startsWith(kDesignReferenceMark);
    const std::optional<QString> folder =
        projectRootURL && projectRootURL->isLocalFile() ? std::optional(projectRootURL->toLocalFile()) : std::nullopt;
    bool locked = false;
    if (folder) {
        const auto lock = ProjectModelLockStore::readProjectModelLock(*folder);
        locked = lock && lock->lockedToTamvelAI;
    }

    ResolvedAIModel engine = ResolvedAIModel::tamvelAI();
    if (isDesignReference) {
        if (folder && !send.readOnlyProject)
            ProjectModelLockStore::saveProjectModelLock(*folder, QStringLiteral("Created with Dovovi Zevovido"));
    } else if (!locked) {
        const auto chosen = modelController->selectAutoModel(ownWords, selection.has_value(), projectFiles.isEmpty());
        if (!chosen)
            co_return noModelResult();
        engine = *chosen;
    }

    std::optional<ResolvedEditIntent> editIntent;
    ElementShortcuts *shortcuts = parts.elementShortcuts;
    if (shortcuts && engine.kind == ResolvedAIModel::Kind::local && hasProjectFolder && !projectFiles.isEmpty()) {
        if (auto replaced = shortcuts->applyDirectTextReplacement(prompt, projectFiles, fileContents, selection)) {
            qCInfo(logChat) << "Deterministic text edit applied without a model call";
            co_return *replaced;
        }
        if (selection) {
            const QString descriptor = shortcuts->describeSelectedElement(*selection);
            auto resolving = shortcuts->resolveEditIntent(prompt, descriptor, selection->reported.text);
            editIntent = co_await resolving;
            if (editIntent && editIntent->isLiteralTextSwap && editIntent->literalOldText
                && editIntent->literalNewText) {
                if (auto swapped = keptAtElement(parts.review, selection,
                                                 shortcuts->applyIntentTextSwap(*editIntent->literalOldText,
                                                                                *editIntent->literalNewText, *selection,
                                                                                projectFiles, fileContents, prompt),
                                                 projectFiles, fileContents, prompt)) {
                    qCInfo(logChat) << "On-device intent model applied a literal text swap without spending a local "
                                       "model call or credits";
                    co_return *swapped;
                }
            }
        }
    }

    const bool heavy = classifyPromptTask(ownWords).isHeavy;
    const int contextBudget = heavy || projectFiles.isEmpty() ? 140000 : 40000;
    QString systemPrompt = SystemPrompt::buildSystemPrompt(projectFiles, fileContents, hasProjectFolder,
                                                           send.currentPageFilePath, prompt, contextBudget,
                                                           send.referenceDate, privatePaths);
    if (isDesignReference)
        systemPrompt += SystemPrompt::designReferenceParagraph();

    AttachmentContext attachmentContext;
    if (!attachments.isEmpty() && parts.attachments) {
        // Named, not a temporary inside co_await (GCC 12 destroys those twice).
        auto computing = QtConcurrent::run(
            [reader = parts.attachments, attachments] { return reader->buildAttachmentContext(attachments); });
        attachmentContext = co_await computing;
        keptFromModel.append(attachmentContext.keptOut);
    }

    ChatRequest request;
    request.prompt = prompt;
    request.ownWords = ownWords;
    request.requestText =
        composeRequestText(parts, prompt, selection, projectFiles, fileContents, attachmentContext.promptAddendum);
    request.systemPrompt = systemPrompt;
    request.history = send.history;
    request.projectFiles = projectFiles;
    request.fileContents = fileContents;
    request.inspection = selection;
    request.editIntent = editIntent;
    request.images = attachmentContext.images;
    request.hasProjectFolder = hasProjectFolder;
    request.referenceDate = send.referenceDate;
    request.modelController = modelController;
    request.account = send.account;
    request.streaming = streaming;
    request.cancel = send.cancel;
    request.parts = send.parts;
    QCoro::Task<ChatSendResult> routing = routeChatRequest(engine, request);
    ChatSendResult result = co_await std::move(routing);
    result.keptFromModel = keptFromModel;
    keepPrivateFilesAsTheyAre(result, send.projectFiles);
    co_return result;
}

} // namespace

} // namespace ChatSendService
