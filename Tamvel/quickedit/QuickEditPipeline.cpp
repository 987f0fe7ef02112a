/*
 * Turns a request about one picked element into file operations by trying up to three strategies,
 * in an order that depends on how capable the model is. runInspectQuickEdit finds the element in
 * its page's current text, gathers excerpts and prompt notes into a RunState, and hands a copy of
 * it to each attempt. The first change that the scope review finds confined to the element is
 * returned with a summary. A reason left by a failed or refused attempt travels in the RunState to
 * the next one, and askModel gives the strategies a model call that reports failure as an empty
 * value instead of throwing.
 */
#include "quickedit/QuickEdit.h"

#include "chat/ChatStreamingState.h"
#include "models/OllamaClient.h"
#include "platform/PlainNames.h"
#include "quickedit/ElementFileExcerpts.h"
#include "quickedit/QuickEditSupport.h"
#include "workspace/ElementEditScope.h"
#include "workspace/ElementLocator.h"

namespace InspectQuickEdit {

namespace {

const QString kSingleActionFailure = QStringLiteral("The single-action attempt could not produce a safe change.");
// The snippet strategy returns an empty optional without saying why, so this one sentence stands
// for all of its failures.
const QString kSnippetFailure = QStringLiteral("The snippet-by-snippet attempt could not produce a safe change.");

void setStatus(ChatStreamingState *streaming, const QString &status)
{
    if (streaming)
        streaming->setActiveRequestStatus(status);
}

} // namespace

// Both orders hold each strategy once and differ only in sequence: a compact model starts with the
// single action, a capable one keeps it for last. The arrays are static, so the returned reference
// stays valid after the call. The loop in runInspectQuickEdit counts to three, so a change of size
// here needs the same change there and in its status text.
const std::array<QuickEditStrategy, 3> &attemptOrder(bool capableModel)
{
    static const std::array<QuickEditStrategy, 3> compact{QuickEditStrategy::singleAction,
                                                          QuickEditStrategy::snippetRewrite,
                                                          QuickEditStrategy::findReplace};
    static const std::array<QuickEditStrategy, 3> capable{QuickEditStrategy::snippetRewrite,
                                                          QuickEditStrategy::findReplace,
                                                          QuickEditStrategy::singleAction};
    return capableModel ? capable : compact;
}

// An empty id or class leaves its attribute out altogether, so a bare element is summed up by its
// tag name alone.
QString elementSummary(const ReportedElement &selection)
{
    QString text = u'<' + selection.tag;
    if (!selection.elementID.isEmpty())
        text += QStringLiteral(" id=\"") + selection.elementID + u'"';
    if (!selection.className.isEmpty())
        text += QStringLiteral(" class=\"") + selection.className + u'"';
    return text + u'>';
}

// The result brings its own leading line break, so it can be appended straight after other prompt
// text, and an empty text adds not even a blank line.
QString visibleTextNote(const ReportedElement &selection)
{
    if (selection.text.isEmpty())
        return {};
    return QStringLiteral("\nVisible text on it: \"") + selection.text + u'"';
}

// The computed color decides for the whole block: when it is empty, the inline style and the
// matching rules are left out too, even if they were reported. Each part starts with a line break,
// so the prompts can append the result without a separator.
QString renderedStateNotes(const ReportedElement &selection)
{
    if (selection.computedColor.isEmpty())
        return {};
    QString notes = QStringLiteral("\nRendered state in the live preview right now: text color ") + selection.computedColor
                    + QStringLiteral(" on background ") + selection.computedBackground
                    + QStringLiteral(". This is the ground truth of what the person sees, measured by the browser.");
    if (!selection.inlineStyle.isEmpty())
        notes += QStringLiteral("\nInline style attribute on the element: ") + selection.inlineStyle;
    if (!selection.colorRules.isEmpty())
        notes += QStringLiteral("\nCSS rules currently matching this element that set color or background, in "
                                "stylesheet order (later and more specific rules win):\n")
                 + selection.colorRules.join(u'\n');
    notes += QStringLiteral("\nUse this diagnosis: if the requested change concerns color and a utility class, inline "
                            "style, or later rule above is forcing the current value, remove or change that exact "
                            "source instead of adding a new rule that will lose to it.");
    return notes;
}

// Lists the touched files as bullets, then the changes as a sentence. With the changes a, b and c
// it ends in "Changed a, b and c."; with a alone, in "Changed a."
QString summaryText(const AIFileOperations &operations, const QStringList &changes)
{
    QStringList lines;
    for (const AIFileOperation &operation : operations)
        lines.append(QStringLiteral("• ") + PlainNames::plain(operation.path));
    QString summary = QStringLiteral("Updated the selected element.\n\n") + lines.join(u'\n');
    // What in those files changed, after the files themselves.
    if (!changes.isEmpty()) {
        // Taking the last entry needs a list that isn't empty, which the check above ensures. With
        // a single change the list before it is empty, and the word "and" is dropped.
        const QString last = changes.constLast();
        const QStringList before = changes.first(changes.size() - 1);
        summary += QStringLiteral("\n\nChanged ")
                   + (before.isEmpty() ? last : before.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last) + u'.';
    }
    return summary;
}

// Parameters are taken by value because the coroutine outlives the call expression: the copies
// live in its frame while the reply is awaited. An empty result means cancelled or failed, and
// callers can't tell the two apart.
QCoro::Task<std::optional<QString>> askModel(RunState run, QString system, QString user, QJsonObject schema,
                                             qint64 budget)
{
    if (run.cancel.isCancelled())
        co_return std::nullopt;
    const QList<OllamaClient::ChatMessagePayload> messages{{QStringLiteral("system"), system, std::nullopt},
                                                           {QStringLiteral("user"), user, std::nullopt}};
    try {
        auto sending = OllamaClient::sendOllamaStructuredChat(run.modelName, messages, schema, budget, run.cancel);
        QString reply = co_await std::move(sending);
        co_return reply;
    } catch (...) {
        // Whatever the send throws ends here, so a failed call costs one attempt and doesn't
        // unwind through the whole quick edit.
        co_return std::nullopt;
    }
}

// Three outcomes are possible. An empty optional means the quick edit has nothing to offer, a
// result with operations is an accepted change, and a result with text but no operations explains
// why a change was refused.
QCoro::Task<std::optional<ChatSendResult>> runInspectQuickEdit(QString modelName, bool capableModel, QString request,
                                                               PickedElement inspection, QList<TarnProjectFile> files,
                                                               ProjectFileContents contents,
                                                               std::optional<ResolvedEditIntent> intent,
                                                               ChatStreamingState *streaming, CancelToken cancel)
{
    // A request for every element of a kind is not this element's edit.
    if ((intent && intent->scope == ResolvedEditIntent::Scope::broaderThanSelectedElement)
        || ElementEditScope::asksForEveryElementOfKind(request))
        co_return std::nullopt;

    RunState run;
    run.modelName = modelName;
    run.request = request;
    run.intent = intent;
    run.files = files;
    run.contents = contents;
    run.streaming = streaming;
    run.cancel = cancel;
    // Only the element's own source is ever offered or changed, where it
    // stands in its page's text now: one that no longer stands there is left
    // to the wider pipeline.
    const TarnProjectFile *target = QuickEditSupport::fileWithID(files, inspection.fileID);
    const std::optional<PickedElement> now =
        target ? ElementLocator::followed(inspection, currentTextOf(*target, contents)) : std::nullopt;
    if (!now)
        co_return std::nullopt;
    // From here on the element as found in the current text replaces the one passed in, so the
    // attempts work with its present position.
    run.inspection = *now;
    run.targetFile = *target;
    const QList<ElementFileExcerpts::Excerpt> excerpts =
        ElementFileExcerpts::relatedFileExcerpts(run.inspection, *target, files, contents);
    if (excerpts.isEmpty())
        co_return std::nullopt;

    const ReportedElement &selection = run.inspection.reported;
    run.elementSummary = elementSummary(selection);
    run.visibleTextNote = visibleTextNote(selection);
    run.renderedStateNotes = renderedStateNotes(selection);
    QStringList pieces;
    // Each excerpt gets a header line with its path, and a blank line separates one excerpt from
    // the next.
    for (const auto &[path, text] : excerpts)
        pieces.append(QStringLiteral("--- ") + path + QStringLiteral(" ---\n") + text);
    run.fileExcerptsText = pieces.join(QStringLiteral("\n\n"));

    // Why the latest change an attempt found was refused: it reached past the element.
    QString refusal;
    const auto &order = attemptOrder(capableModel);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A cancelled send makes no further model call.
        if (cancel.isCancelled())
            co_return std::nullopt;
        setStatus(streaming, QStringLiteral("Editing the selected element (attempt %1 of 3)\u2026").arg(attempt + 1));
        AttemptOutcome outcome;
        switch (order.at(attempt)) {
        case QuickEditStrategy::singleAction: {
            auto running = runSingleActionAttempt(run);
            outcome = co_await std::move(running);
            break;
        }
        case QuickEditStrategy::snippetRewrite: {
            auto running = rewriteElementSnippets(run);
            // This strategy returns an optional, so its result is converted to the outcome type
            // the other two return directly.
            std::optional<AIFileOperations> operations = co_await std::move(running);
            if (operations)
                outcome = *operations;
            else
                outcome = kSnippetFailure;
            break;
        }
        case QuickEditStrategy::findReplace: {
            auto running = runFindReplaceAttempt(run);
            outcome = co_await std::move(running);
            break;
        }
        }
        if (const auto *operations = std::get_if<AIFileOperations>(&outcome); operations && !operations->isEmpty()) {
            // The flag passed as false is the answer the check at the top already gave: requests
            // for every element of a kind have returned by now.
            const ElementEditReview review =
                ElementEditScope::review(run.inspection, *operations, files, contents, false, request);
            if (review.kind == ElementEditReview::Kind::confined)
                co_return ChatSendResult{summaryText(*operations, review.changes), *operations, std::nullopt, {},
                                         std::nullopt, true};
            // The sentence is kept twice: lastFailureReason is overwritten by any later failure,
            // while refusal survives until the loop ends.
            run.lastFailureReason = review.sentence;
            refusal = review.sentence;
            continue;
        }
        const QString *reason = std::get_if<QString>(&outcome);
        // An outcome that carries no text of its own, such as an empty operation list, still
        // leaves a reason for the next attempt.
        run.lastFailureReason = reason ? *reason : kSingleActionFailure;
    }
    // If the first attempt was refused and the other two simply failed, the first one's sentence
    // is still what the person reads. With no refusal at all, the empty result lets the caller go
    // on.
    if (refusal.isEmpty())
        co_return std::nullopt;
    co_return ChatSendResult{refusal, {}, std::nullopt, {}, std::nullopt, true};
}

} // namespace InspectQuickEdit
