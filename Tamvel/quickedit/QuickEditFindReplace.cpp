/*
 * Asks a model for find/replace edits on file excerpts and turns its answer into complete new file
 * texts. runFindReplaceAttempt builds the prompt, asks, decodes the reply and gives the edits to
 * applyQuickEdits, which groups them by file and lets applyGroup work out each file's new text. A
 * failure at any step comes back as a sentence instead of operations, and findReplacePrompt can
 * quote such a reason from an earlier attempt to the model. The answer is taken whole or not at
 * all, and the result is a list of operations, with nothing written here.
 */
#include "quickedit/QuickEdit.h"
#include "workspace/ProjectPaths.h"

#include "chat/EditHunks.h"
#include "platform/PlainNames.h"
#include "platform/TextUtil.h"
#include "quickedit/QuickEditSupport.h"
#include "workspace/ModelOutputGuards.h"

namespace InspectQuickEdit {

namespace {

// Several of these rules are enforced in code and must change together with it: paths are looked
// up by namedFile, and the empty find value for a new rule is the append case in applyGroup. The
// text has to end with "Request:\n" because the prompt puts the request directly after it.
const QString kInstruction = QStringLiteral(
    "Never use an em dash in any text you write. Make the smallest change that satisfies the request for the selected "
    "element only. Return one or more edits. If the request asks to change, rewrite, or replace this element's text "
    "without giving the exact new wording, write brief new copy yourself that fits the site's context and this "
    "element's role, and use it as the replacement for this element's current text only. Each edit's path must be one "
    "of the file paths listed below, its find value must be text copied character-for-character from that file's "
    "content below and long enough to appear exactly once in the whole file, and its replace value is the complete "
    "replacement for that text. Never touch code unrelated to the request. A visual change (color, size, spacing, "
    "font, shadow, animation) usually belongs in the stylesheet, not the HTML: prefer editing the CSS rule that "
    "already styles this element, and only touch the HTML file when the request is about its content or structure, or "
    "when the element needs its own id or class added for scoping. However, first check the element's own class and "
    "style attributes in the HTML excerpt: if the property the request wants to change is already forced by a utility "
    "class directly on the element (for example Tailwind's text-white, text-gray-900, or bg-white) or by an inline "
    "style, a stylesheet rule will not reliably override it, in that case edit the HTML to remove or replace that "
    "utility class or inline style instead. If the element's current look comes from a CSS rule shared with other "
    "elements, do not change the shared rule; instead add a new rule scoped to this element's own id or a new unique "
    "class. To add a brand-new CSS rule that does not exist anywhere yet, return an edit targeting the stylesheet with "
    "an empty find value and the complete new rule as the replace value, and Tamvel will append it to the end of that "
    "stylesheet.\n\nRequest:\n");

// Stands both for a call that gave no reply, a cancelled one included, and for a reply that could
// not be decoded.
const QString kUnreadable = QStringLiteral("The response was incomplete or did not match the required structured schema.");

// The project file a path names as it is written (letter case aside, when
// only one file has it). The answer was given the files' paths: one that
// names no file is refused, never resolved by its ending or its name.
std::optional<TarnProjectFile> namedFile(const QString &path, const QList<TarnProjectFile> &files)
{
    const std::optional<QString> wanted = sanitizeProjectPath(path);
    if (!wanted)
        return std::nullopt;
    const TarnProjectFile *sameIgnoringCase = nullptr;
    int matches = 0;
    for (const TarnProjectFile &file : files) {
        // An exact match wins at once, even after another file has matched without regard to case.
        // With "Style.css" and "style.css" in the project, "style.css" finds its file, while
        // "STYLE.css" matches two and is refused.
        if (file.path == *wanted)
            return file;
        if (file.path.compare(*wanted, Qt::CaseInsensitive) == 0) {
            sameIgnoringCase = &file;
            ++matches;
        }
    }
    if (matches == 1)
        return *sameIgnoringCase;
    return std::nullopt;
}

// One project file with the edits meant for it, in the answer's order.
struct FileGroup
{
    TarnProjectFile file;
    QList<QuickEditResult::Edit> edits;
};

// Works out one file's new text from its current one: first the replacements, then the appended
// rules, then the guard. Gives the operation, or the reason why there is none.
std::variant<AIFileOperation, QString> applyGroup(const FileGroup &group, const QString &request,
                                                  const ProjectFileContents &contents)
{
    const TarnProjectFile &file = group.file;
    const QString current = currentTextOf(file, contents);
    QList<AIEditHunk> hunks;
    QStringList appends;
    for (const QuickEditResult::Edit &edit : group.edits) {
        // A find value of nothing but blanks counts as empty, so its edit is an append and not a
        // search for blanks.
        if (TextUtil::trimmedWhitespaceAndNewlines(edit.find).isEmpty())
            appends.append(edit.replace);
        else
            hunks.append({edit.find, edit.replace});
    }
    // Checked before any hunk is applied, so one append on another kind of file refuses the whole
    // group. The ending is compared in lower case, so "Site.CSS" is accepted.
    if (!appends.isEmpty() && !file.path.toLower().endsWith(QLatin1String(".css")))
        return QStringLiteral("The candidate used an empty find value on ") + file.path
               + QStringLiteral(", but appending is only allowed for stylesheets.");
    QString next = current;
    if (!hunks.isEmpty()) {
        // All hunks go in as one batch against the current text, before the appends, so a find
        // value cannot match a rule that the same answer adds.
        const EditHunkOutcome applied = EditHunks::applyEditHunks(hunks, current);
        if (!applied.applied())
            return file.path + u' ' + applied.reason + u'.';
        next = *applied.text;
    }
    for (const QString &append : std::as_const(appends)) {
        const QString rule = TextUtil::trimmedWhitespaceAndNewlines(append);
        // A blank rule adds nothing. If it was the group's sole edit, the text stays as it was and
        // the check below refuses it.
        if (!rule.isEmpty())
            next += QStringLiteral("\n\n") + rule + u'\n';
    }
    // Edits that cancel out or replace text with itself are a failure, so an operation from here
    // does carry a change.
    if (next == current)
        return QStringLiteral("The candidate edits did not change ") + file.path + u'.';
    // The guard sees the final text, appended rules included, beside the old text and the request.
    // Its error becomes the reason for the attempt.
    if (const auto guarded = guardAIFileWrite(file.path, next, current, request); !guarded)
        return guarded.error();
    return AIFileOperation{file.path, next, current};
}

} // namespace

QMap<QString, QList<QuickEditResult::Edit>> groupEditsByPath(const QList<QuickEditResult::Edit> &edits)
{
    // Groups by the path exactly as spelled, so two spellings give two groups; applyQuickEdits
    // groups by file id instead. Edits under one path keep their order, and the map itself is
    // sorted by path.
    QMap<QString, QList<QuickEditResult::Edit>> groups;
    for (const QuickEditResult::Edit &edit : edits)
        groups[edit.path].append(edit);
    return groups;
}

AttemptOutcome applyQuickEdits(const QList<QuickEditResult::Edit> &edits, const QString &request,
                               const QList<TarnProjectFile> &files, const ProjectFileContents &contents)
{
    if (edits.isEmpty())
        return QStringLiteral("The candidate returned no edits.");
    // Two spellings of one path are one file: their edits form one group, in
    // the answer's order, so neither spelling works from a stale text.
    QList<FileGroup> groups;
    // One path that names no project file refuses the whole answer, even if the other edits could
    // be applied.
    for (const QuickEditResult::Edit &edit : edits) {
        const std::optional<TarnProjectFile> file = namedFile(edit.path, files);
        if (!file)
            return QStringLiteral("The candidate targeted ") + PlainNames::plain(edit.path)
                + QStringLiteral(", which is not an existing project file.");
        // Compared by id and not by edit.path, since namedFile may have matched without regard to
        // letter case.
        const auto group = std::find_if(groups.begin(), groups.end(),
                                        [&](const FileGroup &existing) { return existing.file.id == file->id; });
        if (group == groups.end())
            groups.append({*file, {edit}});
        else
            group->edits.append(edit);
    }
    // Filled in the order in which the answer first names each file. The first group that fails
    // returns its reason and drops the operations already made, so a caller does not get half a
    // change.
    AIFileOperations operations;
    for (const FileGroup &group : std::as_const(groups)) {
        auto outcome = applyGroup(group, request, contents);
        if (const QString *reason = std::get_if<QString>(&outcome))
            return *reason;
        operations.append(std::get<AIFileOperation>(outcome));
    }
    return operations;
}

QString findReplacePrompt(const RunState &run)
{
    // Empty on a first attempt; otherwise the exact reason is quoted so that the model can correct
    // that point.
    const QString correction = run.lastFailureReason.isEmpty()
                                   ? QString()
                                   : QStringLiteral("\nThe previous candidate failed for this exact reason:\n")
                                         + run.lastFailureReason + QStringLiteral("\nReturn corrected edits.");
    const QString restatement =
        run.intent && !run.intent->cleanedInstruction.isEmpty()
            ? QStringLiteral("Tamvel's cleaned restatement of the request (for extra clarity, the original request above "
                             "is still authoritative): ")
                  + run.intent->cleanedInstruction
            : QString();
    // The original request comes straight after the instruction and before its restatement, which
    // calls it "the original request above"; moving either would make that wording untrue.
    return kInstruction + run.request + u'\n' + restatement + QStringLiteral("\n\nSelected element: ")
           + run.elementSummary + QStringLiteral(" found in ") + run.inspection.filePath + run.visibleTextNote
           + run.renderedStateNotes + u'\n' + correction + QStringLiteral("\n\nFiles:\n") + run.fileExcerptsText;
}

QCoro::Task<AttemptOutcome> runFindReplaceAttempt(RunState run)
{
    const QString system = QStringLiteral(
        "You are a precise code-editing engine performing a single scoped edit. Return only data matching the supplied "
        "schema. Every find value must be copied exactly from the file it targets.");
    // run is copied into the call and not moved, because its request, files and contents are
    // needed again after the reply.
    auto asking = askModel(run, system, findReplacePrompt(run), quickEditResultSchema(), 2048);
    const std::optional<QString> reply = co_await std::move(asking);
    if (!reply)
        co_return kUnreadable;
    const auto edits = decodeQuickEditReply(*reply);
    if (!edits)
        co_return kUnreadable;
    // The edits are applied to the full file contents, not to the excerpts the model saw, so a
    // find value has to hold against the whole file.
    co_return applyQuickEdits(*edits, run.request, run.files, run.contents);
}

} // namespace InspectQuickEdit
