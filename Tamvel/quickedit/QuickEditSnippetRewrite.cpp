/*
 * Edits the element by having the model rewrite small pieces of its source one at a time, then
 * putting all the pieces back together. rewriteElementSnippets collects the snippets, asks about
 * each and sorts the answers into rewrites made in place and rewrites of rules shared with other
 * elements. putBack replaces the first kind by offset and turns the second into new rules for the
 * element's id, giving the element an id if it writes none. Nothing is written until each reply is
 * in and each check has passed; one unreadable reply or mismatch drops the whole attempt.
 */
#include "quickedit/QuickEdit.h"

#include "chat/ChatStreamingState.h"
#include "markup/CssText.h"
#include "markup/ElementMarkup.h"
#include "markup/HtmlAttributes.h"
#include "markup/HtmlTokens.h"
#include "platform/TextUtil.h"
#include "quickedit/ElementSnippetIndex.h"
#include "quickedit/QuickEditSupport.h"
#include "quickedit/SharedRuleScoping.h"
#include "workspace/ElementEditScope.h"
#include "workspace/ElementLocator.h"
#include "workspace/ModelOutputGuards.h"

namespace InspectQuickEdit {

namespace {

// Pairs the model's text with the snippet it replaces. The snippet's start and end are offsets
// into the file's text as it was before any rewrite, which is why putBack is careful about order.
struct Rewrite
{
    ElementSnippet snippet;
    QString text;
};

// The id the element's tag writes, when no other element of its page has it.
QString ownID(const RunState &run)
{
    // A page that isn't among the run's files gives an empty id, the same as an element with no id
    // of its own.
    for (const TarnProjectFile &file : run.files)
        if (file.id == run.inspection.fileID)
            return ElementLocator::ownID(run.inspection, currentTextOf(file, run.contents));
    return {};
}

// A stylesheet rule that is not the element's own: other elements (on other
// pages, made by scripts, or in a framework's markup) may match it, so its
// changes move into a rule for the element's id instead.
bool isShared(const ElementSnippet &snippet, const RunState &run)
{
    // Snippets of any other kind are not shared, so they are always rewritten where they stand.
    return snippet.kind == ElementSnippet::Kind::stylesheetRule
        && !ElementEditScope::isOwnIDSelector(snippet.selector, ownID(run));
}

// The number i counts from 1, as the model reads it in "task 1 of 3". For a shared rule a note is
// added, since its rewrite will be moved to another rule and not put back in place.
QString snippetPrompt(const RunState &run, const ElementSnippet &snippet, qsizetype i, qsizetype n,
                      const QString &restatement)
{
    return QStringLiteral("Never use an em dash in any text you write. You are performing one small task in a "
                          "coordinated edit: task ")
           + QString::number(i) + QStringLiteral(" of ") + QString::number(n)
           + QStringLiteral(". Each task rewrites a single snippet that Tamvel extracted for you, so focus only on the "
                            "snippet below.\n\nRequest:\n")
           + run.request + u'\n' + restatement + QStringLiteral("\n\nSelected element: ") + run.elementSummary
           + run.renderedStateNotes + QStringLiteral("\n\nThe snippet below is ") + snippet.role
           + QStringLiteral(", from ") + snippet.filePath
           + QStringLiteral(". If this snippet must change to satisfy the request, return action \"replace\" and the "
                            "complete rewritten snippet with your change applied, keeping every unrelated line inside "
                            "it byte-for-byte identical. If this snippet needs no change for this request, return "
                            "action \"skip\" with empty content. Never include code from outside the snippet, because "
                            "your output replaces exactly this text.")
           + (isShared(snippet, run) ? SharedRuleScoper::scopedRuleNote(snippet) : QString())
           + QStringLiteral("\n\n<tamvel_snippet>\n") + snippet.text
           + QStringLiteral("\n</tamvel_snippet>");
}

// The updated text when there is one, else the live text.
QString currentOf(const TarnProjectFile &file, const QHash<QUuid, QString> &updated,
                  const ProjectFileContents &contents)
{
    // Lets several changes to one file build on each other. Reading the live text a second time
    // would lose what an earlier step had already put in.
    const auto it = updated.constFind(file.id);
    return it != updated.cend() ? *it : currentTextOf(file, contents);
}

// The id the element's new rule is for: its own, else one the start tag at
// `start` of the page's text is given. Gives the page's new text when it changed.
std::optional<QString> elementIDFor(const RunState &run, qsizetype start, QString &pageText)
{
    const QString own = ownID(run);
    if (!own.isEmpty())
        return own;
    // An offset past the end, or one where no tag opens, leaves no tag end, and the caller then
    // gives the run up.
    const auto end = start < pageText.size() && pageText.at(start) == u'<'
                         ? ElementMarkup::tagEndIndex(start, pageText)
                         : std::nullopt;
    if (!end)
        return std::nullopt;
    const QString tag = pageText.mid(start, *end - start);
    // An id other elements have too is none of this element's own, and it
    // can't be given another without taking it from the rules aiming at it.
    if (const auto written = ElementMarkup::attributeValue(QStringLiteral("id"), tag);
        written && !HtmlTokens::valueAsRead(*written).trimmed().isEmpty())
        return std::nullopt;
    const ReportedElement &selection = run.inspection.reported;
    const QString id =
        HtmlAttributes::newElementID(selection.className, selection.tag, run.inspection.place.occurrenceIndex, pageText,
                                     currentTextsExcept(run.inspection.fileID, run.files, run.contents));
    // The page text is changed through the caller's reference, which is how putBack learns that an
    // id was added. The existing-id path above returns before this and leaves the text alone.
    pageText.replace(start, tag.size(), ElementMarkup::settingAttribute(QStringLiteral("id"), id, tag));
    return id;
}

// Puts the rewrites back and guards the result; none on any inconsistency.
std::optional<AIFileOperations> putBack(const RunState &run, const QList<QUuid> &fileOrder,
                                        const QHash<QUuid, QList<Rewrite>> &inPlace, const QList<Rewrite> &shared)
{
    // The hash holds each changed file's full new text but has no order of its own, so the list
    // keeps the files in the order they were first changed.
    QHash<QUuid, QString> updated;
    QList<QUuid> changedOrder;
    // A file enters the order once, on its first change; a later call only replaces its text.
    const auto remember = [&](const QUuid &id, const QString &text) {
        if (!updated.contains(id))
            changedOrder.append(id);
        updated.insert(id, text);
    };

    // Goes by the list, not by the hash, so the operations come out in the same order for the same
    // replies.
    for (const QUuid &id : fileOrder) {
        const auto found = inPlace.constFind(id);
        if (found == inPlace.cend())
            continue;
        const TarnProjectFile *file = QuickEditSupport::fileWithID(run.files, id);
        if (!file)
            return std::nullopt;
        QString text = currentOf(*file, updated, run.contents);
        QList<Rewrite> rewrites = *found;
        // From the bottom up, so the offsets still to come stay valid.
        std::stable_sort(rewrites.begin(), rewrites.end(),
                         [](const Rewrite &a, const Rewrite &b) { return a.snippet.start > b.snippet.start; });
        // Overlapping snippets cannot both land: give the run up instead.
        for (qsizetype k = 1; k < rewrites.size(); ++k) {
            // After the sort, entry k starts no later than the one before it, so comparing
            // neighbours is enough. With 100 to 200 and 150 to 180, the order is 150, 100, and 200
            // is greater than 150, so the run is given up. Snippets that only touch pass.
            if (rewrites.at(k).snippet.end > rewrites.at(k - 1).snippet.start)
                return std::nullopt;
        }
        for (const Rewrite &rewrite : std::as_const(rewrites)) {
            const ElementSnippet &snippet = rewrite.snippet;
            // The text at the offsets must still be the very text the model was shown; otherwise
            // the replacement would overwrite something else. The end is checked first, as a slice
            // past the end would simply come back shorter.
            if (snippet.end > text.size() || text.mid(snippet.start, snippet.end - snippet.start) != snippet.text)
                return std::nullopt;
            text.replace(snippet.start, snippet.end - snippet.start, rewrite.text);
        }
        remember(id, text);
    }

    if (!shared.isEmpty()) {
        // Every shared rule's changes go into one rule for the element's id per stylesheet.
        QList<QUuid> stylesheets;
        QHash<QUuid, QList<CssText::Declaration>> declarations;
        for (const Rewrite &rewrite : shared) {
            // Only declarations can move to the new rule. A rewrite that yields no changed
            // declaration can't be carried over, and dropping it silently would lose part of the
            // edit, so the run ends.
            const QList<CssText::Declaration> changed = CssText::changedDeclarations(rewrite.snippet.text, rewrite.text);
            if (changed.isEmpty())
                return std::nullopt;
            if (!declarations.contains(rewrite.snippet.fileID))
                stylesheets.append(rewrite.snippet.fileID);
            QList<CssText::Declaration> &list = declarations[rewrite.snippet.fileID];
            for (const CssText::Declaration &declaration : changed) {
                // The last rewrite wins for a property. If one shared rule gives color red and a
                // later one in the same stylesheet gives color blue, only blue is kept, at the end
                // of the list.
                list.removeIf([&](const CssText::Declaration &d) { return d.property == declaration.property; });
                list.append(declaration);
            }
        }
        const TarnProjectFile *page = QuickEditSupport::fileWithID(run.files, run.inspection.fileID);
        // The place is looked up in the live text, and an element whose end isn't known is turned
        // down as well.
        const auto place =
            page ? ElementLocator::placeNow(run.inspection, currentTextOf(*page, run.contents)) : std::nullopt;
        if (!place || !place->end)
            return std::nullopt;
        QString pageText = currentOf(*page, updated, run.contents);
        // This copy is compared after elementIDFor, so the page counts as changed only if an id
        // was really written into it.
        const QString pageBefore = pageText;
        const std::optional<QString> id = elementIDFor(run, place->start, pageText);
        if (!id)
            return std::nullopt;
        if (pageText != pageBefore)
            remember(page->id, pageText);
        for (const QUuid &sheetID : std::as_const(stylesheets)) {
            const TarnProjectFile *stylesheet = QuickEditSupport::fileWithID(run.files, sheetID);
            if (!stylesheet)
                return std::nullopt;
            QStringList lines;
            for (const CssText::Declaration &declaration : declarations.value(sheetID))
                lines.append(QStringLiteral("  ") + declaration.property + QStringLiteral(": ") + declaration.value
                             + u';');
            // The rule is appended to the text with any in-place rewrites already in it. For the
            // id hero and one declaration, the sheet gains "#hero {", an indented line such as
            // "color: red;" and a closing brace. One id serves all the stylesheets.
            remember(sheetID, currentOf(*stylesheet, updated, run.contents) + QStringLiteral("\n\n#")
                                  + CssText::escapedIdentifier(*id) + QStringLiteral(" {\n") + lines.join(u'\n')
                                  + QStringLiteral("\n}\n"));
        }
    }

    AIFileOperations operations;
    for (const QUuid &id : std::as_const(changedOrder)) {
        const TarnProjectFile *file = QuickEditSupport::fileWithID(run.files, id);
        if (!file)
            return std::nullopt;
        // The previous text is the live one, not a step in between, so each operation spans the
        // file's whole change. A file whose rewrites cancel out is skipped, and a single refusal
        // by the guard drops the operations for every file.
        const QString previous = currentTextOf(*file, run.contents);
        const QString &next = updated.value(id);
        if (next == previous)
            continue;
        if (!guardAIFileWrite(file->path, next, previous, run.request))
            return std::nullopt;
        operations.append({file->path, next, previous});
    }
    if (operations.isEmpty())
        return std::nullopt;
    return operations;
}

} // namespace

// Gives operations only when every snippet asked about was answered readably. No snippets, no
// changes, or any failure all give none, which the pipeline reports as one fixed reason.
QCoro::Task<std::optional<AIFileOperations>> rewriteElementSnippets(RunState run)
{
    const QList<ElementSnippet> collected =
        ElementSnippetIndex::collectElementSnippets(run.inspection, run.files, run.contents, 10);
    if (collected.isEmpty())
        co_return std::nullopt;
    const QList<ElementSnippet> picked = ElementSnippetIndex::pickElementSnippets(collected, run.intent, 12);
    const qsizetype n = picked.size();
    if (n == 0)
        co_return std::nullopt;
    // Starts with its own line break because the prompt places it right after the request. Without
    // an intent, or with an empty instruction, it stays empty.
    const QString restatement =
        run.intent && !run.intent->cleanedInstruction.isEmpty()
            ? QStringLiteral("\nTamvel's cleaned restatement of the request (for extra clarity, the original request "
                             "above is still authoritative): ")
                  + run.intent->cleanedInstruction
            : QString();
    const QString system =
        QStringLiteral("You are a precise code snippet editor. Return only data matching the supplied schema.");

    QHash<QUuid, QList<Rewrite>> inPlace;
    QList<QUuid> fileOrder;
    QList<Rewrite> shared;
    // The calls run one after another, and each prompt shows the snippet's original text, so a
    // later snippet doesn't see what became of an earlier one.
    for (qsizetype i = 1; i <= n; ++i) {
        const ElementSnippet &snippet = picked.at(i - 1);
        if (run.streaming)
            run.streaming->setActiveRequestStatus(
                QStringLiteral("Editing snippet %1 of %2 in %3\u2026").arg(i).arg(n).arg(snippet.filePath));
        auto asking = askModel(run, system, snippetPrompt(run, snippet, i, n, restatement), snippetEditResultSchema(),
                               2048);
        const std::optional<QString> reply = co_await std::move(asking);
        // A missing or unreadable answer ends the attempt, even if others succeeded, because the
        // snippets are parts of one edit and half of it could leave markup and styles out of step.
        if (!reply)
            co_return std::nullopt;
        const std::optional<SnippetEditResult> answer = decodeSnippetEditResult(*reply);
        if (!answer)
            co_return std::nullopt;
        // An answer of "replace" with blank content counts as a skip, so a snippet can't be
        // deleted this way. Unchanged text is skipped too and adds no rewrite.
        if (answer->action != QLatin1String("replace")
            || TextUtil::trimmedWhitespaceAndNewlines(answer->content).isEmpty() || answer->content == snippet.text)
            continue;
        // Guards against replies that run far beyond the snippet. One of 3 lines may become at
        // most 4 * 3 + 10 = 22 lines, and a 23rd ends the attempt. The count is line breaks plus
        // one, so a trailing break counts as a further line.
        const qsizetype pieces = answer->content.count(u'\n') + 1;
        const qsizetype span = snippet.endLine - snippet.startLine + 1;
        if (pieces > 4 * span + 10)
            co_return std::nullopt;
        if (isShared(snippet, run)) {
            shared.append({snippet, answer->content});
        } else {
            // The file's order must be recorded before the next statement, since indexing the hash
            // creates the entry and the check would then find it.
            if (!inPlace.contains(snippet.fileID))
                fileOrder.append(snippet.fileID);
            inPlace[snippet.fileID].append({snippet, answer->content});
        }
    }
    // Reached when the model skipped every snippet; there is nothing to put back, and the next
    // strategy gets its turn.
    if (inPlace.isEmpty() && shared.isEmpty())
        co_return std::nullopt;
    co_return putBack(run, fileOrder, inPlace, shared);
}

} // namespace InspectQuickEdit
