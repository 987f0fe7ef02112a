/*
 * Decides whether a model reply left work undone and, if so, asks the model again until nothing is
 * left to fix or the pass limit is reached. findPassProblems turns a finished reply into a list of
 * complaints, and that list drives both the choice of files in the next system prompt and the
 * bullets in the next user message. continueAfterFirstReply owns the loop and carries two values
 * from pass to pass: the operations accepted so far and the problems still open. Each pass is
 * prompted with the project as those operations leave it, and its own operations are merged in
 * only after its reply is finalized.
 */
#include "chat/CorrectionPasses.h"
#include "workspace/SiteReview.h"

#include "chat/ChatStreamingUpdates.h"
#include "chat/ProjectContextManifest.h"
#include "chat/SystemPrompt.h"
#include "platform/MainThreadHangWatchdog.h"
#include "platform/PlainNames.h"
#include "platform/Settings.h"
#include "platform/TextUtil.h"

#include <QTextBoundaryFinder>

namespace CorrectionPasses {

// Written for the model, not the user: findPassProblems returns it as a problem, and it reaches
// the next pass as a bullet in the correction message.
const QString noEditBlockProblem = QStringLiteral(
    "The response did not contain any valid file or edit block even though the request asks to change the existing "
    "project. Describing a change in words does not apply it; the change must be delivered in file: or edit: blocks.");
// Replaces the display text when the last pass brought neither operations nor rejections and no
// earlier pass had anything accepted.
const QString giveUpText = QStringLiteral(
    "The model reported making this change, but its reply didn't contain any applicable edit, so the project was left "
    "untouched. Try rephrasing with more detail, or switch to a more capable model (structural changes like moving "
    "elements need one).");

namespace {

// Entries must be lower case and made of letters alone. The prompt is lowercased and cut at every
// non-letter before the lookup, so an entry with a space, hyphen or apostrophe could not match.
// Comparatives such as "bigger" are listed because a request may name only the wanted effect.
const QSet<QString> &changeRequestVerbs()
{
    static const QSet<QString> verbs{
        QStringLiteral("add"),      QStringLiteral("adjust"),    QStringLiteral("align"),   QStringLiteral("animate"),
        QStringLiteral("append"),   QStringLiteral("bigger"),    QStringLiteral("bolder"),  QStringLiteral("build"),
        QStringLiteral("center"),   QStringLiteral("change"),    QStringLiteral("convert"), QStringLiteral("create"),
        QStringLiteral("darker"),   QStringLiteral("delete"),    QStringLiteral("edit"),    QStringLiteral("enlarge"),
        QStringLiteral("fix"),      QStringLiteral("hide"),      QStringLiteral("implement"), QStringLiteral("improve"),
        QStringLiteral("insert"),   QStringLiteral("larger"),    QStringLiteral("lighter"), QStringLiteral("make"),
        QStringLiteral("modify"),   QStringLiteral("move"),      QStringLiteral("put"),     QStringLiteral("redesign"),
        QStringLiteral("redo"),     QStringLiteral("remove"),    QStringLiteral("rename"),  QStringLiteral("reorder"),
        QStringLiteral("replace"),  QStringLiteral("resize"),    QStringLiteral("restyle"), QStringLiteral("rewrite"),
        QStringLiteral("set"),      QStringLiteral("shift"),     QStringLiteral("show"),    QStringLiteral("shrink"),
        QStringLiteral("smaller"),  QStringLiteral("style"),     QStringLiteral("swap"),    QStringLiteral("translate"),
        QStringLiteral("turn"),     QStringLiteral("update"),    QStringLiteral("want")};
    return verbs;
}

// These are searched as substrings of the lowercased reply, so unlike the verbs they may hold
// spaces and punctuation, but they too must be lower case.
const QStringList &changeClaimPhrases()
{
    static const QStringList phrases{
        QStringLiteral("i've updated"),     QStringLiteral("i have updated"),   QStringLiteral("i've added"),
        QStringLiteral("i have added"),     QStringLiteral("i've changed"),     QStringLiteral("i have changed"),
        QStringLiteral("i've made"),        QStringLiteral("i have made"),      QStringLiteral("i've applied"),
        QStringLiteral("i have applied"),   QStringLiteral("has been updated"), QStringLiteral("has been added"),
        QStringLiteral("has been changed"), QStringLiteral("have been updated"), QStringLiteral("updated the"),
        QStringLiteral("added the"),        QStringLiteral("changed the"),      QStringLiteral("implemented the"),
        QStringLiteral("applied the"),      QStringLiteral("is now in place"),  QStringLiteral("all set"),
        QStringLiteral("done!")};
    return phrases;
}

// The stored setting takes precedence; the address below is the default handed to the lookup.
QString fontAwesomeStylesheetURL()
{
    return Settings::value(QStringLiteral("TamvelFontAwesomeStylesheetURL"),
                           QStringLiteral("https://cdnjs.cloudflare.com/ajax/libs/font-awesome/6.5.2/css/all.min.css"))
        .toString();
}

QString withWarnings(QString text, const QStringList &notes)
{
    // Without notes the text comes back untouched, so no trailing blank line is added.
    if (notes.isEmpty())
        return text;
    QStringList lines;
    for (const QString &note : notes)
        lines.append(QStringLiteral("⚠️ ") + note);
    return text + QStringLiteral("\n\n") + lines.join(u'\n');
}

} // namespace

// Walks the text by grapheme cluster and lets the first code point of each cluster decide, so a
// letter followed by a combining accent stays whole inside its word. Any non-letter ends the word:
// "add 2 pop-ups" gives "add", "pop", "ups".
QStringList splitIntoWords(const QString &text)
{
    QStringList words;
    QString current;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // toNextBoundary returns -1 once the text is used up, which ends the loop.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const QString cluster = text.mid(start, end - start);
        start = end;
        const char32_t first = cluster.toUcs4().value(0);
        if (QChar::isLetter(first)) {
            current += cluster;
        } else if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
    }
    // A word that runs to the end of the text has no separator after it to flush it.
    if (!current.isEmpty())
        words.append(current);
    return words;
}

// Compares whole words, so "address" does not count as "add", and neither does "added".
bool promptRequestsChange(const QString &text)
{
    for (const QString &word : splitIntoWords(text.toLower())) {
        if (changeRequestVerbs().contains(word))
            return true;
    }
    return false;
}

bool replyClaimsChange(const QString &text)
{
    const QString lower = text.toLower();
    return std::any_of(changeClaimPhrases().cbegin(), changeClaimPhrases().cend(),
                       [&](const QString &phrase) { return lower.contains(phrase); });
}

// Recognizes notes by their wording, with case respected, so rewording a note in the site review
// can silently stop it from triggering a pass. The closing quote in the patterns means the
// extension must end the quoted name: "main.css" in quotes qualifies, "main.css.map" does not.
bool isActionableReviewNote(const QString &note)
{
    if (note.contains(QLatin1String("references"))
        && (note.contains(QLatin1String(".css\"")) || note.contains(QLatin1String(".js\""))
            || note.contains(QLatin1String(".html\""))))
        return true;
    return note.contains(QLatin1String("light theme")) || note.contains(QLatin1String("social media link"))
           || note.contains(QLatin1String("highlights the wrong item"));
}

// The checks run in order of urgency and the first two return alone. Rejections hide the rest, the
// missing-edit complaint needs an existing project with nothing accepted in any pass, and only
// then is the site reviewed. An empty list means the work is done.
QStringList findPassProblems(const FinalizedParsedResult &latest, const AIFileOperations &acceptedSoFar,
                             const QList<TarnProjectFile> &projectFiles, const QString &requestText)
{
    if (!latest.blockingRejections.isEmpty())
        return latest.blockingRejections;
    if (!projectFiles.isEmpty() && latest.result.fileOperations.isEmpty() && acceptedSoFar.isEmpty()
        && (promptRequestsChange(requestText) || replyClaimsChange(latest.result.displayText)))
        return {noEditBlockProblem};
    QStringList problems;
    // The review gets everything accepted so far, not just the latest reply, so a file delivered
    // by an earlier pass is not reported as missing again.
    for (const QString &note : SiteReview::reviewWrittenSite(acceptedSoFar, projectFiles, knownProjectAssetPaths())) {
        if (isActionableReviewNote(note))
            problems.append(note);
    }
    return problems;
}

// reasonText must already be lower case, since only the path is lowered here. A path counts when
// the reasons mention it, when it is an index.html at any depth, or when it is a stylesheet.
bool isCorrectionPriorityPath(const QString &path, const QString &reasonText)
{
    const QString lower = path.toLower();
    return reasonText.contains(lower) || lower == QLatin1String("index.html")
           || lower.endsWith(QLatin1String("/index.html")) || lower.endsWith(QLatin1String(".css"));
}

QString buildFocusedCorrectionSystemPrompt(const QList<TarnProjectFile> &projectFiles,
                                           const ProjectFileContents &fileContents,
                                           const AIFileOperations &acceptedOperations, const QStringList &problems)
{
    const QString reasonText = problems.join(u' ').toLower();
    QStringList paths;
    QHash<QString, QString> texts;
    // paths holds each path once while texts keeps the last text stored for it. Accepted
    // operations are laid down after the project files, so the model sees the accepted version of
    // a file instead of the old one.
    for (const TarnProjectFile &file : projectFiles) {
        if (!texts.contains(file.path))
            paths.append(file.path);
        texts.insert(file.path, currentTextOf(file, fileContents));
    }
    for (const AIFileOperation &operation : acceptedOperations) {
        if (!texts.contains(operation.path))
            paths.append(operation.path);
        texts.insert(operation.path, operation.content);
    }
    // Priority files come first so that they are charged to the budget before the others compete
    // for what is left.
    std::stable_sort(paths.begin(), paths.end(), [&](const QString &a, const QString &b) {
        const bool pa = isCorrectionPriorityPath(a, reasonText);
        const bool pb = isCorrectionPriorityPath(b, reasonText);
        if (pa != pb)
            return pa;
        return TextUtil::naturalLess(a, b);
    });

    // Counted in graphemes. Priority files are included whatever their size, and the budget then
    // stops at zero. For example, 100000 of priority text leaves 40000: a file of 50000 is omitted
    // without using any of it, and a following one of 30000 still fits and leaves 10000.
    qsizetype budget = 140000;
    QStringList entries;
    for (const QString &path : std::as_const(paths)) {
        const QString &text = texts.value(path);
        const qsizetype length = TextUtil::graphemeCount(text);
        if (isCorrectionPriorityPath(path, reasonText) || length <= budget) {
            entries.append(QStringLiteral("--- ") + path + QStringLiteral(" ---\n") + text);
            budget = std::max<qsizetype>(0, budget - length);
        } else {
            // The path stays listed even without its contents, so the model still knows that the
            // file exists.
            entries.append(QStringLiteral("--- ") + path
                           + QStringLiteral(" ---\n(contents omitted from this focused correction because this file "
                                            "was not rejected)"));
        }
    }
    QString fixed = SystemPrompt::resourceText(QStringLiteral("correction-system-prompt"));
    // The placeholder is filled before the file entries are appended, so the same characters
    // inside a project file are left alone.
    fixed.replace(QLatin1String("{fontAwesomeURL}"), fontAwesomeStylesheetURL());
    return fixed + QStringLiteral("\n\n") + entries.join(QStringLiteral("\n\n"));
}

// The closing resource text follows the last bullet directly, so any line break between them has
// to come from the resource itself.
QString buildCorrectionUserMessage(const QStringList &problems)
{
    QStringList lines;
    for (const QString &problem : problems)
        lines.append(QStringLiteral("- ") + problem);
    return QStringLiteral("Your previous response could not be fully applied, for these exact reasons:\n")
           + lines.join(u'\n') + SystemPrompt::resourceText(QStringLiteral("correction-user-message-end"));
}

// Paths are compared without regard to case, so "Index.html" followed by "index.html" stays one
// operation. A repaired file takes over the position of the one it replaces, and new paths go to
// the end.
AIFileOperations mergeRepairedOperations(const AIFileOperations &existing, const AIFileOperations &added)
{
    AIFileOperations merged = existing;
    for (const AIFileOperation &operation : added) {
        const auto it = std::find_if(merged.begin(), merged.end(), [&](const AIFileOperation &other) {
            return other.path.compare(operation.path, Qt::CaseInsensitive) == 0;
        });
        if (it != merged.end()) {
            // The replaced operation's place in the set decides which text the commit compares with.
            const auto expected = it->expectedOriginalContent;
            *it = operation;
            // Restored after the whole operation has been overwritten; the repaired one was made
            // against already accepted text, not against the text the first one started from.
            it->expectedOriginalContent = expected;
        } else
            merged.append(operation);
    }
    return merged;
}

ChatSendResult finalizeRepairedResult(const FinalizedParsedResult &lastFinalized, const AIFileOperations &operations)
{
    // With no operations there is nothing to list, so the last reply's own words are shown
    // instead.
    if (operations.isEmpty())
        return {lastFinalized.result.displayText, operations, std::nullopt, {}};
    QStringList lines;
    for (const AIFileOperation &operation : operations)
        lines.append(QStringLiteral("• ") + PlainNames::plain(operation.path));
    return ReplyFinalizer::withCutOffNote({QStringLiteral("Updated:\n") + lines.join(u'\n'), operations, std::nullopt, {}},
                                          lastFinalized.ending);
}

// Builds a new snapshot on each call and writes the operations in list order, so a later write to
// the same path wins.
ProjectFileSnapshotPtr acceptedWorkSnapshot(const QList<TarnProjectFile> &projectFiles,
                                                 const ProjectFileContents &fileContents,
                                                 const AIFileOperations &acceptedSoFar)
{
    auto snapshot = ProjectFileSnapshot::make(projectFiles, fileContents);
    for (const AIFileOperation &operation : acceptedSoFar)
        snapshot->applyWrite(operation.path, operation.content);
    return snapshot;
}

// context and first are taken by value so that the coroutine frame keeps them across each
// co_await. The engine reference and the streaming pointer inside context are not owned and must
// stay valid until the task ends.
QCoro::Task<ChatSendResult> continueAfterFirstReply(RequestContext context, FinalizedParsedResult first,
                                                    PassEngine &engine)
{
    using namespace ChatStreamingUpdates;
    ChatStreamingState *streaming = context.streaming;
    // The plan has to be queued before items are ticked off, or the first reply's operations would
    // have nothing to complete.
    seedTaskQueue(streaming, first.result.taskPlan);
    completeTaskQueueItemsForOperations(streaming, first.acceptedOperations);
    QStringList problems =
        findPassProblems(first, first.acceptedOperations, context.projectFiles, context.requestText);
    if (problems.isEmpty()) {
        completeAllTaskQueueItems(streaming);
        co_return first.result;
    }

    // Decided once from the first reply and kept for all passes, even if a later pass gets its
    // first file accepted. It selects the status text, the limit and what is returned when the
    // limit is reached. Accepted files without rejections leave only review notes, which is the
    // missing-file case.
    const bool isCorrectionPass = !first.blockingRejections.isEmpty() || first.acceptedOperations.isEmpty();
    const int passLimit = isCorrectionPass ? engine.correctionLimit : engine.missingFileLimit;
    AIFileOperations acceptedSoFar = first.acceptedOperations;
    // The limit is tested after a pass, so at least one always runs. With a limit of 2, attempt 1
    // continues if problems remain and attempt 2 falls through to the closing cases.
    for (int attempt = 1;; ++attempt) {
        if (isCorrectionPass)
            streaming->setActiveRequestStatus(
                QStringLiteral("Correcting the edit before applying it (attempt %1 of %2)…").arg(attempt).arg(passLimit));
        else
            streaming->setActiveRequestStatus(
                activeTaskStatusText(streaming, engine.missingFileStatus(attempt, passLimit)));

        const QString systemPrompt = buildFocusedCorrectionSystemPrompt(context.projectFiles, context.fileContents,
                                                                        acceptedSoFar, problems);
        // The original request is repeated ahead of the reasons, so the pass still knows what was
        // asked for.
        const QString userMessage = context.requestText + QStringLiteral("\n\n") + buildCorrectionUserMessage(problems);
        resetStreamingOutput(streaming);
        // Edits of this pass apply to the text its prompt showed: the project
        // with everything accepted so far laid over it.
        const auto baseline = acceptedWorkSnapshot(context.projectFiles, context.fileContents, acceptedSoFar);
        auto parser = makeWiredParser(streaming, context.projectFiles, context.fileContents, context.requestText, baseline);

        // The parser is lent by reference and stays owned by this loop body, so it outlives the
        // suspension below.
        auto sending = engine.sendPass(systemPrompt, userMessage, attempt, *parser);
        const PassEngine::Reply reply = co_await sending;
        // A pass without reply text ends the whole run with the engine's failure result, whatever
        // was accepted before.
        if (!reply.text)
            co_return reply.failure;

        parser->finishStreamingParse();
        const QString activity = QStringLiteral("finalizeRepairedResult");
        beginTrackedActivity(activity);
        const auto started = activityNow();
        // acceptedSoFar must not be merged with this pass yet: its edits have to be matched
        // against the same text the prompt showed.
        const FinalizedParsedResult pass = ReplyFinalizer::finalizeParsedResult(
            *reply.text, context.hasProjectFolder, context.projectFiles, context.fileContents, context.requestText,
            acceptedWorkSnapshot(context.projectFiles, context.fileContents, acceptedSoFar), reply.ending);
        logActivityDuration(activity, started);

        acceptedSoFar = mergeRepairedOperations(acceptedSoFar, pass.acceptedOperations);
        completeTaskQueueItemsForOperations(streaming, acceptedSoFar);
        // Rejections are judged from this pass alone, the review from all accepted work. The new
        // list replaces the old one, so the next prompt names only what is still open.
        problems = findPassProblems(pass, acceptedSoFar, context.projectFiles, context.requestText);
        if (problems.isEmpty()) {
            completeAllTaskQueueItems(streaming);
            co_return finalizeRepairedResult(pass, acceptedSoFar);
        }
        if (attempt < passLimit)
            continue;

        // From here on the limit is used up and problems remain. A missing-file run returns its
        // accepted work as it is; a correction run returns the last pass's result if something is
        // still rejected, and otherwise the merged work with the open problems as warnings.
        if (!acceptedSoFar.isEmpty()) {
            completeAllTaskQueueItems(streaming);
            if (!isCorrectionPass)
                co_return finalizeRepairedResult(pass, acceptedSoFar);
            if (!pass.blockingRejections.isEmpty())
                co_return pass.result;
            // Never hand back only the last pass's files: that would drop
            // work accepted earlier and leave the change set half applied.
            ChatSendResult merged = finalizeRepairedResult(pass, acceptedSoFar);
            merged.displayText = withWarnings(merged.displayText, problems);
            co_return merged;
        }
        // Nothing was accepted in any pass, and this reply held neither an operation nor a
        // rejection to report.
        if (pass.result.fileOperations.isEmpty() && pass.blockingRejections.isEmpty())
            co_return ReplyFinalizer::withCutOffNote(ChatSendResult{giveUpText, {}, std::nullopt, {}}, pass.ending);
        completeAllTaskQueueItems(streaming);
        co_return pass.result;
    }
}

} // namespace CorrectionPasses
