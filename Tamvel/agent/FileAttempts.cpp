/*
 * Produces the new content of one target by asking the model in two or three attempts.
 * produceTarget takes the order of strategies from strategyList and runs each as a coroutine: the
 * whole file, a range of lines, or find-and-replace edits. Each candidate then passes through the
 * same checks, and the reason for a rejection goes into the task text of the next attempt. The
 * caller gets back a file operation, a failure text, or a mark that the run was cancelled or
 * stopped.
 */
#include "agent/FileAttempts.h"
#include "workspace/ModelOutputGuards.h"

#include "agent/AgentResources.h"
#include "agent/AgentTargetRules.h"
#include "chat/EditHunks.h"
#include "markup/HtmlAttributes.h"
#include "platform/PlainNames.h"
#include "platform/TextUtil.h"


namespace StructuredCodeAgent {

namespace {

// Counted in graphemes, the same unit strategyList measures with, and the limit itself still
// counts as small.
constexpr qsizetype compactWholeFileLimit = 4000;
constexpr qint64 editsTokenLimit = 8192;
// Only a start and an end line are read from the region answer, so it needs far less room than the
// fragment that follows it.
constexpr qint64 regionTokenLimit = 512;
constexpr qint64 fragmentTokenLimit = 8192;

struct Attempt
{
    // Set when the answer could be turned into a full file text, which does not mean it was
    // accepted. produceTarget still checks it and may fill in the rejection afterwards.
    std::optional<QString> candidate;
    QString rejection;
    // The rejection as the person reads it, when the model's wording is not for them.
    std::optional<QString> reasonForPerson;

    static Attempt rejected(QString reason) { return {std::nullopt, std::move(reason)}; }
};

QString snippetNeedsFileRejection() { return QStringLiteral("The snippet strategy needs an existing file to edit."); }

QString editsRejection(const QString &reason)
{
    return QStringLiteral("The candidate's edits could not be applied: ") + reason + QStringLiteral(".");
}

QString identicalRejection()
{
    return QStringLiteral("The candidate was identical to the current file and did not implement the requested change.");
}

QString targetFailureText(const QString &path, int attemptCount, const QString &lastRejection)
{
    // Path and count go in with one call, so a marker such as "%2" inside the path is left alone.
    // The rejection is joined on afterwards and is not searched for markers either.
    return QStringLiteral("Tamvel could not produce a valid version of %1 after %2 focused attempts, so none of the "
                          "staged project changes were applied.\n\n")
               .arg(path, QString::number(attemptCount))
           + lastRejection;
}

QString themeStatus(const QString &path, int targetNumber, int targetCount)
{
    return QStringLiteral("Creating reliable theme behavior for %1 (file %2 of %3)…")
        .arg(PlainNames::plain(path), QString::number(targetNumber), QString::number(targetCount));
}

struct DocumentRejection
{
    QString forModel;
    QString forPerson;
};

// A page holds one document: a second doctype, html, head or body element
// means a whole document was spliced into part of the file.
std::optional<DocumentRejection> documentStructureRejection(const QString &path, const QString &candidate,
                                                            const std::optional<QString> &currentText)
{
    if (!isPagePath(path))
        return std::nullopt;
    using Count = qsizetype (*)(QStringView);
    // The first part that fails names the fault, so a pasted document with its own doctype is
    // reported by its doctype even when its body is doubled too.
    static const std::pair<const char *, Count> parts[] = {
        {"doctype", [](QStringView text) { return HtmlAttributes::doctypeCount(text); }},
        {"<html>", [](QStringView text) { return HtmlAttributes::startTagCount(text, QLatin1StringView("html")); }},
        {"<head>", [](QStringView text) { return HtmlAttributes::startTagCount(text, QLatin1StringView("head")); }},
        {"<body>", [](QStringView text) { return HtmlAttributes::startTagCount(text, QLatin1StringView("body")); }},
    };
    for (const auto &[name, count] : parts) {
        const qsizetype before = currentText ? count(*currentText) : 0;
        // One of each is allowed even when the file had none, and a page that already had two may
        // keep two. With two before, a candidate with two passes and one with three is rejected.
        if (count(candidate) > std::max<qsizetype>(1, before))
            return DocumentRejection{
                QStringLiteral("The candidate gave %1 a second %2, which means a whole document was pasted into part "
                               "of the page. Return only the replacement for the lines that change, never a complete "
                               "document.")
                    .arg(path, QLatin1String(name)),
                QStringLiteral("The last try put a whole second page inside %1 instead of changing only the part you "
                               "asked about.")
                    .arg(path)};
    }
    return std::nullopt;
}

template <typename T> std::optional<T> decoded(const ModelAnswer &reply)
{
    // A failed request and an unreadable answer both give nothing here. rejectionOf tells them
    // apart afterwards by whether the reply has text.
    if (!reply.text)
        return std::nullopt;
    try {
        return decodeStructuredReply<T>(*reply.text);
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

// Why an answer gave no record: what failed the request, else the schema.
QString rejectionOf(const ModelAnswer &reply) { return reply.text ? schemaRejection : reply.failure; }

// The strings are taken by value, so the suspended coroutine holds its own copies. The run is a
// reference and must outlive the await; the same goes for the two attempts below.
QCoro::Task<Attempt> wholeFileAttempt(const RunContext &run, std::optional<QString> currentText, QString task)
{
    const QString system = AgentResources::prompt(QStringLiteral("whole-file-system.txt"));
    const QString user = AgentResources::prompt(QStringLiteral("whole-file-user.txt"), {{QStringLiteral("task"), task}});
    auto request = askModel(run, system, user, fileSchema(), wholeFileTokenBudget(currentText));
    const ModelAnswer reply = co_await std::move(request);
    const auto result = decoded<FileResult>(reply);
    if (!result)
        co_return Attempt::rejected(rejectionOf(reply));
    co_return Attempt{result->content, {}};
}

// Makes two requests: the first picks a line range from a numbered listing, the second rewrites
// only those lines. A refused range ends the attempt before the second request is spent.
QCoro::Task<Attempt> snippetAttempt(const RunContext &run, QString path, std::optional<QString> currentText, QString task)
{
    if (!currentText)
        co_return Attempt::rejected(snippetNeedsFileRejection());
    // Splits the way numberedListing and spliceRegion do, so line numbers mean the same in all
    // three. Text ending in a newline has an empty last line that counts.
    const QStringList lines = currentText->split(u'\n');
    const qint64 lineCount = lines.size();
    const QString regionSystem = AgentResources::prompt(QStringLiteral("region-system.txt"));
    const QString regionUser = AgentResources::prompt(
        QStringLiteral("region-user.txt"),
        {{QStringLiteral("task"), task}, {QStringLiteral("listing"), numberedListing(*currentText)}});
    auto regionRequest = askModel(run, regionSystem, regionUser, regionSchema(), regionTokenLimit);
    const ModelAnswer regionReply = co_await std::move(regionRequest);
    const auto region = decoded<RegionResult>(regionReply);
    if (!region)
        co_return Attempt::rejected(rejectionOf(regionReply));
    if (const auto inside = checkRegionInside(*region, lineCount); !inside)
        co_return Attempt::rejected(inside.error().text);
    const std::pair<qint64, qint64> range = clampRegion(*region, lineCount);
    const qint64 start = range.first;
    const qint64 end = range.second;
    // Measured after the clamping, so an end line far past the file counts only the lines that
    // exist.
    if (const auto small = checkRegionRange(start, end, lineCount); !small)
        co_return Attempt::rejected(small.error().text);
    const QString fragment = lines.mid(start - 1, end - start + 1).join(u'\n');
    const QString fragmentSystem = AgentResources::prompt(QStringLiteral("fragment-system.txt"));
    const QString fragmentUser =
        AgentResources::prompt(QStringLiteral("fragment-user.txt"), {{QStringLiteral("path"), path},
                                                                     {QStringLiteral("start"), QString::number(start)},
                                                                     {QStringLiteral("end"), QString::number(end)},
                                                                     {QStringLiteral("task"), task},
                                                                     {QStringLiteral("fragment"), fragment}});
    auto fragmentRequest = askModel(run, fragmentSystem, fragmentUser, fileSchema(), fragmentTokenLimit);
    const ModelAnswer fragmentReply = co_await std::move(fragmentRequest);
    const auto replacement = decoded<FileResult>(fragmentReply);
    if (!replacement)
        co_return Attempt::rejected(rejectionOf(fragmentReply));
    // The fragment answer uses the same record as a whole file, but its content is only the
    // replacement for the chosen lines, so it has to be joined back into the full text.
    co_return Attempt{spliceRegion(*currentText, start, end, replacement->content), {}};
}

QCoro::Task<Attempt> editsAttempt(const RunContext &run, std::optional<QString> currentText, QString task)
{
    const QString system = AgentResources::prompt(QStringLiteral("edits-system.txt"));
    const QString user = AgentResources::prompt(QStringLiteral("edits-user.txt"), {{QStringLiteral("task"), task}});
    auto request = askModel(run, system, user, editsSchema(), editsTokenLimit);
    const ModelAnswer reply = co_await std::move(request);
    const auto result = decoded<EditResult>(reply);
    if (!result)
        co_return Attempt::rejected(rejectionOf(reply));
    QList<AIEditHunk> hunks;
    for (const Edit &edit : result->edits)
        hunks.append({edit.find, edit.replace});
    const EditHunkOutcome applied = EditHunks::applyEditHunks(hunks, currentText);
    // Edits that can't be applied reject the attempt as a whole, and the reason reaches the model
    // with the next task.
    if (!applied.applied())
        co_return Attempt::rejected(editsRejection(applied.reason));
    co_return Attempt{*applied.text, {}};
}

} // namespace

QList<FileEditStrategy> strategyList(const std::optional<QString> &currentText, LocalAIModelTier tier)
{
    using enum FileEditStrategy;
    // Snippet attempts need existing text, so a new file gets two tries at writing it whole.
    if (!currentText)
        return {wholeFile, wholeFile};
    // The capable tier starts with edits at any file size and falls back to the whole file last.
    if (tier == LocalAIModelTier::capable)
        return {edits, snippet, wholeFile};
    // For the other tiers, 4000 graphemes still start with the whole file, while 4001 start with
    // snippets and never ask for the whole file.
    if (TextUtil::graphemeCount(*currentText) <= compactWholeFileLimit)
        return {wholeFile, snippet, snippet};
    return {snippet, snippet, edits};
}

qint64 wholeFileTokenBudget(const std::optional<QString> &currentText)
{
    const qsizetype length = currentText ? TextUtil::graphemeCount(*currentText) : 0;
    // A new or nearly empty file gets 16384, the same as the lowest value the formula below can
    // give.
    if (length < 4)
        return 16384;
    // Half the length, held between 12288 and 28672, plus 4096. A text of 40000 graphemes gets
    // 20000 + 4096 = 24096, and one of 100000 reaches the ceiling of 32768.
    return std::clamp<qint64>(length / 2, 12288, 28672) + 4096;
}

QString numberedListing(const QString &text)
{
    const QStringList lines = text.split(u'\n');
    QStringList numbered;
    numbered.reserve(lines.size());
    // Two lines "a" and "b" become "1|a" and "2|b". Numbering from 1 is what the region checks and
    // the splice expect in the answer.
    for (qsizetype i = 0; i < lines.size(); ++i)
        numbered.append(QString::number(i + 1) + u'|' + lines[i]);
    return numbered.join(u'\n');
}

Result<void, RegionRefusal> checkRegionInside(const RegionResult &region, qint64 lineCount)
{
    // An overlap with the file is enough. In a 20-line file -2 to 5 passes and is trimmed later,
    // while 25 to 30 and 0 to 0 are refused.
    if (region.startLine <= lineCount && region.endLine >= 1)
        return {};
    return Unexpected(RegionRefusal{QStringLiteral("The selected line range (%1 to %2) lies outside the file, whose "
                                                   "lines are numbered 1 to %3. Select lines from the numbered listing.")
                                        .arg(region.startLine)
                                        .arg(region.endLine)
                                        .arg(lineCount)});
}

std::pair<qint64, qint64> clampRegion(const RegionResult &region, qint64 lineCount)
{
    // The result satisfies 1 <= start <= end <= lineCount, given at least one line, which
    // splitting a text yields even when it is empty. In a 20-line file -2 to 5 becomes 1 to 5, and
    // a reversed 10 to 3 becomes 10 to 10.
    const qint64 start = std::min(std::max<qint64>(region.startLine, 1), lineCount);
    const qint64 end = std::min(std::max(region.endLine, start), lineCount);
    return {start, end};
}

Result<void, RegionRefusal> checkRegionRange(qint64 start, qint64 end, qint64 lineCount)
{
    const qint64 covered = end - start + 1;
    // At most 160 lines may be chosen, and in files of 40 lines or more at most two thirds. Of 60
    // lines, 40 pass (120 is not above 120) and 41 are refused (123 is). A shorter file may be
    // replaced from end to end.
    if (end - start >= 160 || (lineCount >= 40 && 3 * covered > 2 * lineCount)) {
        return Unexpected(RegionRefusal{QStringLiteral("The selected line range (%1-%2) covered most of the file "
                                                       "instead of the smallest region that must change. Select only "
                                                       "the lines the request is actually about.")
                                            .arg(start)
                                            .arg(end)});
    }
    return {};
}

QString spliceRegion(const QString &text, qint64 start, qint64 end, const QString &replacement)
{
    QStringList lines = text.split(u'\n');
    lines.remove(start - 1, end - start + 1);
    const QStringList inserted = replacement.split(u'\n');
    for (qsizetype i = 0; i < inserted.size(); ++i)
        lines.insert(start - 1 + i, inserted[i]);
    return lines.join(u'\n');
}

QString themeBehaviorScript()
{
    return AgentResources::text(QStringLiteral("prompts/theme-behavior.js")) + u'\n';
}

QCoro::Task<TargetOutcome> produceTarget(const RunContext &run, WorkTarget target, int targetNumber, int targetCount)
{
    // No value means a new file, which is different from an existing file that is empty: the empty
    // one still gets the strategies for existing text.
    const std::optional<QString> currentText =
        target.file ? std::optional<QString>(currentTextOf(*target.file, run.fileContents)) : std::nullopt;

    // Only a script that doesn't exist yet takes this path, so an existing script is not
    // overwritten with the ready-made one. It spends no model request.
    if (!target.file && hasSuffixIgnoringCase(target.path, QStringLiteral(".js")) && isThemeOnlyRequest(run.ownWords)) {
        run.setStatus(themeStatus(target.path, targetNumber, targetCount));
        co_return TargetOutcome{AIFileOperation{target.path, themeBehaviorScript(), std::nullopt}, {}};
    }

    const QString directive = targetDirective(target);
    const QList<FileEditStrategy> strategies = strategyList(currentText, run.tier);
    const int attemptCount = int(strategies.size());
    // Kept apart because they have different readers: the rejection goes into the next task, and
    // the reason for the person appears only in the final failure text.
    QString lastRejection;
    QString lastReasonForPerson;
    for (int attempt = 1; attempt <= attemptCount; ++attempt) {
        // Checked before the attempt so that a cancelled run builds no further prompt and sends no
        // further request.
        if (run.isCancelled())
            co_return TargetOutcome{std::nullopt, {}, true};
        if (run.stopReason())
            co_return TargetOutcome{std::nullopt, {}, false, true};
        run.setStatus(fileAttemptStatus(target.path, targetNumber, targetCount, attempt, attemptCount));
        // Built anew for each attempt, because the last rejection is part of it.
        FileTaskInputs inputs{run.request,
                              run.conversationText,
                              run.coordinatedPlanText,
                              relatedProjectFilesText(target.path, run.projectFiles, run.fileContents, run.stagedOperations),
                              target,
                              currentText,
                              directive,
                              lastRejection,
                              run.referenceDate};
        const QString task = fileTaskText(inputs);

        std::optional<QCoro::Task<Attempt>> step;
        switch (strategies[attempt - 1]) {
        case FileEditStrategy::wholeFile:
            step.emplace(wholeFileAttempt(run, currentText, task));
            break;
        case FileEditStrategy::snippet:
            step.emplace(snippetAttempt(run, target.path, currentText, task));
            break;
        case FileEditStrategy::edits:
            step.emplace(editsAttempt(run, currentText, task));
            break;
        }
        Attempt outcome = co_await std::move(*step);
        // Asked again after the wait, since the run may have been cancelled or stopped in the
        // meantime. The failed request must not count as a rejection of the file, and a candidate
        // that arrives with it is dropped.
        if (run.isCancelled())
            co_return TargetOutcome{std::nullopt, {}, true};
        if (run.stopReason())
            co_return TargetOutcome{std::nullopt, {}, false, true};
        if (outcome.candidate) {
            // The checks form one chain, so only the first failure is reported. A new file has
            // nothing to compare with and skips this one.
            if (currentText && *outcome.candidate == *currentText) {
                outcome.rejection = identicalRejection();
            } else if (const std::optional<DocumentRejection> broken =
                           documentStructureRejection(target.path, *outcome.candidate, currentText)) {
                outcome.rejection = broken->forModel;
                outcome.reasonForPerson = broken->forPerson;
            } else if (const ModelOutputGuards::Guarded guarded = ModelOutputGuards::guardAIFileWrite(
                           target.path, *outcome.candidate, currentText, run.request);
                       !guarded) {
                // No separate wording is set for the person here, so the guard's own text is what
                // they read if this was the last attempt.
                outcome.rejection = guarded.error();
            } else {
                // The text the candidate was based on travels with the operation; it is empty for
                // a new file.
                co_return TargetOutcome{AIFileOperation{target.path, *outcome.candidate, currentText}, {}};
            }
        }
        lastRejection = outcome.rejection;
        lastReasonForPerson = outcome.reasonForPerson.value_or(outcome.rejection);
    }
    // Reached only when each attempt was rejected. Cancelling and stopping return earlier, so they
    // don't show up as a failure of this file.
    co_return TargetOutcome{std::nullopt,
                            targetFailureText(PlainNames::plain(target.path), attemptCount, lastReasonForPerson)};
}

} // namespace StructuredCodeAgent
