#pragma once

#include "platform/Result.h"

#include "agent/FileTaskPrompt.h"

// The checked, retried attempts that produce one target file: whole file,
// a rewritten line region, or find-and-replace edits.
namespace StructuredCodeAgent {

enum class FileEditStrategy { edits, snippet, wholeFile };

QList<FileEditStrategy> strategyList(const std::optional<QString> &currentText, LocalAIModelTier tier);
qint64 wholeFileTokenBudget(const std::optional<QString> &currentText);

// Region rewrite helpers.
QString numberedListing(const QString &text);
// Why the model's region is refused: what it is told before it tries again.
struct RegionRefusal
{
    QString text;
};
// Refuses a region that holds no line of the file at all (wholly past its
// end or before its first line): the answer names nothing to rewrite, and
// clamping it would put the text on a line it wasn't meant for.
Result<void, RegionRefusal> checkRegionInside(const RegionResult &region, qint64 lineCount);
// 1 <= start <= end <= lineCount.
std::pair<qint64, qint64> clampRegion(const RegionResult &region, qint64 lineCount);
// Refuses a range that covers most of the file.
Result<void, RegionRefusal> checkRegionRange(qint64 start, qint64 end, qint64 lineCount);
QString spliceRegion(const QString &text, qint64 start, qint64 end, const QString &replacement);

// The fixed theme script that a theme-only request gets as a new script file.
QString themeBehaviorScript();

// One target produced: its staged operation, or the run's failure text.
struct TargetOutcome
{
    std::optional<AIFileOperation> operation;
    QString failureText;
    bool cancelled = false;
    bool stopped = false; // a bound of the run stopped it (RunContext::stopReason)
};

// targetNumber from 1; the staged operations of the run feed the prompt.
QCoro::Task<TargetOutcome> produceTarget(const RunContext &run, WorkTarget target, int targetNumber, int targetCount);

} // namespace StructuredCodeAgent
