/*
 * Turns a change request into file operations in two stages: the model first plans which files to
 * change, then each target is produced in turn. One RunContext carries the request, the budget,
 * the cancel token and the operations staged so far through both stages. Every early exit returns
 * text without operations, so a failure at the third file also discards the first two. Only when
 * all targets are done are the operations linked together and returned with a closing summary.
 */
#include "agent/StructuredCodeAgent.h"

#include "agent/AgentPlanner.h"
#include "agent/AgentTargetRules.h"
#include "agent/FileAttempts.h"
#include "platform/PlainNames.h"

namespace StructuredCodeAgent {

const QString planFailureText = QStringLiteral(
    "The selected local model could not produce a valid project plan after three focused attempts, so Tamvel did not "
    "modify the project.");
const QString noTargetsText = QStringLiteral(
    "The selected model did not identify any existing project file that should change, so Tamvel left the project "
    "untouched.");
const QString cancelledText = QStringLiteral("The request was cancelled, so Tamvel did not modify the project.");

namespace {

// The empty operation list is what tells a caller that nothing was changed.
ChatSendResult textOnly(const QString &text) { return {text, {}, std::nullopt, {}}; }

// Numbers the targets from 1 in working order, one line each, such as "1. index.html: " and then
// its purpose.
QString coordinatedPlan(const QList<WorkTarget> &targets)
{
    QStringList lines;
    for (qsizetype i = 0; i < targets.size(); ++i)
        lines.append(QString::number(i + 1) + QStringLiteral(". ") + targets[i].path + QStringLiteral(": ")
                     + targets[i].plan.purpose);
    return lines.join(u'\n');
}

QString tooManyTargetsText(qsizetype count, int limit)
{
    return QStringLiteral("The plan named %1 files, more than the %2 Tamvel changes for one request, so it left the "
                          "project untouched. Ask for the change in smaller parts.")
        .arg(count)
        .arg(limit);
}

QString completionText(const AIFileOperations &operations)
{
    QStringList lines;
    for (const AIFileOperation &operation : operations)
        lines.append(QStringLiteral("• ") + PlainNames::plain(operation.path));
    return QStringLiteral("Completed your requested project changes.\n\nUpdated:\n") + lines.join(u'\n');
}

} // namespace

// The parameters are taken by value because the coroutine suspends while the model works, and a
// caller's references could be gone by the time it resumes.
QCoro::Task<ChatSendResult> runStructuredCodeAgent(QString modelName, LocalAIModelTier tier, QString request,
                                                   QString ownWords, QList<TarnChatMessage> history, QList<TarnProjectFile> projectFiles,
                                                   ProjectFileContents fileContents,
                                                   std::optional<QUuid> inspectedFileID, ChatStreamingState *streaming,
                                                   QDateTime referenceDate,
                                                   CancelToken cancel, RunLimits limits)
{
    RunContext run;
    // Planning and all targets draw on this one budget, so the limits hold for the whole request
    // and not for each file.
    run.budget = std::make_shared<RunBudget>(limits);
    run.modelName = modelName;
    run.tier = tier;
    run.request = request;
    run.ownWords = ownWords.isEmpty() ? request : ownWords;
    run.projectFiles = projectFiles;
    run.fileContents = fileContents;
    run.streaming = streaming;
    run.referenceDate = referenceDate;
    run.cancel = cancel;

    const QList<FileEntry> entries = makeFileEntries(projectFiles);
    // However large the project, the planner is shown what its prompt can hold.
    const PlannerView view = plannerView(entries, fileContents, request);
    const QString manifest = plannerManifest(view);
    const QString inventory = buildPlannerInventory(view.byNearness, fileContents);
    // The note is worked out here, once, and kept in the lambda. Texts are left as they are when
    // there is no note.
    const auto scoped = [note = plannerScopeNote(view)](QString text) {
        return note.isEmpty() ? text : text + QStringLiteral("\n\n") + note;
    };
    run.setStatus(QStringLiteral("Planning exact project changes…"));
    run.conversationText = recentConversationText(history);

    const QString plannerMessage = plannerUserMessage(run.conversationText, request, manifest, inventory);
    auto planning = requestPlan(run, plannerMessage);
    const std::optional<Plan> plan = co_await std::move(planning);
    // Cancelling and a spent budget are checked before the missing plan. Either can leave the run
    // without a plan, and the model would then be blamed for it.
    if (run.isCancelled())
        co_return textOnly(cancelledText);
    if (run.stopReason())
        co_return textOnly(*run.stopReason());
    if (!plan)
        co_return textOnly(planFailureText);

    // Passed to both steps that choose targets, so the second knows which ones the first has
    // claimed.
    QSet<QString> claimedTargetKeys;
    QList<RefusedTarget> refused;
    // This must run before the sentence below is built, because the lambda reads the refused list
    // at the moment it is created.
    QList<WorkTarget> targets = buildWorkTargets(*plan, entries, projectFiles, request, claimedTargetKeys, &refused);
    // What the plan named that isn't written is said after the run's own words.
    const auto withRefused = [sentence = refusedTargetsSentence(refused)](QString text) {
        return sentence.isEmpty() ? text : text + QStringLiteral("\n\n") + sentence;
    };
    // The person's own words can still alter the target list here, so the checks for no targets
    // and for too many come afterwards.
    applyRequestRules(run.ownWords, projectFiles, fileContents, entries, inspectedFileID, claimedTargetKeys, targets);
    if (targets.isEmpty())
        co_return textOnly(scoped(withRefused(noTargetsText)));
    // A plan of exactly the maximum still runs. One more ends the request before any file is
    // produced.
    if (targets.size() > limits.maxTargets)
        co_return textOnly(tooManyTargetsText(targets.size(), limits.maxTargets));

    // Set before the loop, so that the first target's run already carries the whole plan.
    run.coordinatedPlanText = coordinatedPlan(targets);
    const int count = int(targets.size());
    for (int i = 0; i < count; ++i) {
        auto producing = produceTarget(run, targets[i], i + 1, count);
        const TargetOutcome outcome = co_await std::move(producing);
        if (outcome.cancelled)
            co_return textOnly(cancelledText);
        // An outcome marked as stopped relies on the run having a stop reason, which is read here
        // without a check.
        if (outcome.stopped)
            co_return textOnly(*run.stopReason());
        if (!outcome.operation)
            co_return textOnly(outcome.failureText);
        // Staged in the run itself, so the targets that follow are produced with the earlier
        // operations at hand.
        run.stagedOperations.append(*outcome.operation);
    }

    // Linking needs the full set of operations, so it waits for the last target. From here on its
    // list is used, for the summary as well as the result, and not the staged one.
    const SharedAssetLinks linked = linkSharedAssets(run.stagedOperations, projectFiles, fileContents);
    QString text = completionText(linked.operations);
    if (linked.note)
        text += QStringLiteral("\n\n") + *linked.note;
    text = scoped(withRefused(text));
    co_return ChatSendResult{text, linked.operations, std::nullopt, {}};
}

} // namespace StructuredCodeAgent
