/*
 * Keeps an ordered list of visual edits and, on send, turns it into one chat request per edit,
 * worked through strictly one after another. Every change to the list goes through setEdits, which
 * renumbers it and signals only a real difference. send filters the list, posts the request text,
 * empties the list and hands its own copy to run. That coroutine sends, reviews and applies each
 * edit through the host, then reports one summary; since it suspends, it checks after each wait
 * that the batch still exists.
 */
#include "chat/ChatVisualEditBatch.h"

#include <QPointer>

namespace {

const QString kWarningMark = QStringLiteral("⚠️ ");

} // namespace

ChatVisualEditBatch::ChatVisualEditBatch(ChatVisualEditBatchHost &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{
}

QString ChatVisualEditBatch::elementNotInSourceText()
{
    // A request about it could only land on something else.
    return QStringLiteral("Tamvel couldn't find this element in your pages' source (a script on the page may have "
                          "made it), so it asked for no change.");
}

// Numbers are assigned before the comparison, so a list that differs only in stale numbers counts
// as unchanged. Removing edit 2 of 3 turns the old 3 into 2 and does emit.
void ChatVisualEditBatch::setEdits(QList<ChatVisualEdit> edits)
{
    for (qsizetype i = 0; i < edits.size(); ++i)
        edits[i].number = int(i + 1);
    if (edits == m_edits)
        return;
    m_edits = std::move(edits);
    emit editsChanged();
}

// Matches by id alone: for a known edit the selection and page passed in are dropped. A new edit
// goes to the end with number 0, which setEdits replaces with its place.
void ChatVisualEditBatch::saveEdit(const QUuid &id, const QString &instruction, ReportedElement selection,
                                   std::optional<QUuid> pageFileID)
{
    QList<ChatVisualEdit> edits = m_edits;
    const auto existing = std::find_if(edits.begin(), edits.end(), [&](const ChatVisualEdit &e) { return e.id == id; });
    if (existing != edits.end())
        existing->instruction = instruction; // a saved marker keeps its place
    else
        edits.append({id, 0, instruction, std::move(selection), pageFileID});
    setEdits(edits);
}

void ChatVisualEditBatch::removeEdit(const QUuid &id)
{
    QList<ChatVisualEdit> edits = m_edits;
    edits.removeIf([&](const ChatVisualEdit &e) { return e.id == id; });
    setEdits(edits);
}

void ChatVisualEditBatch::send(const QString &sharedContext)
{
    if (!m_host.mayStartBatch())
        return;
    // The kept edits carry their numbers from the full list: with an empty instruction on 2 of 3,
    // the request text lists 1 and 3.
    QList<ChatVisualEdit> edits;
    for (const ChatVisualEdit &edit : m_edits)
        if (!edit.instruction.trimmed().isEmpty())
            edits << edit;
    if (edits.isEmpty())
        return;
    QStringList lines{QStringLiteral("Visual edits:")};
    for (const ChatVisualEdit &edit : edits)
        lines << QStringLiteral("%1. %2").arg(edit.number).arg(edit.instruction);
    QString text = lines.join(u'\n');
    if (!sharedContext.isEmpty())
        text += QStringLiteral("\n\nAdditional context: ") + sharedContext;
    m_host.postBatchRequest(text);
    setEdits({});
    m_host.endVisualEditing();
    // The task isn't kept and the coroutine runs on by itself, so run takes its arguments by
    // value: references to these locals would dangle after its first wait.
    run(m_host.startBatchSend(), edits, sharedContext);
}

QCoro::Task<> ChatVisualEditBatch::run(CancelToken cancel, QList<ChatVisualEdit> edits, QString sharedContext)
{
    // Becomes null if the batch is deleted during a wait; from then on no member, m_host included,
    // may be touched.
    QPointer<ChatVisualEditBatch> self(this);
    const qsizetype total = edits.size();
    int applied = 0;
    QStringList failures;
    QStringList changes;
    std::optional<QString> lastEngine;
    WaysOut::KeptOutList keptFromModel; // said once for the batch
    // Progress counts the edits sent, not their labels: a label can skip
    // numbers (a removed edit keeps its number, an empty one isn't sent).
    int place = 0;
    for (const ChatVisualEdit &edit : edits) {
        ++place;
        if (!self || cancel.isCancelled())
            co_return;
        // Failures use the label, not the progress place: if edits 1 and 3 are sent, the status
        // for the second says "2 of 2" but its failure says "Edit 3". Instruction and reason are
        // filled in by one arg call, so a "%3" typed in the instruction isn't replaced.
        const auto fail = [&](const QString &reason) {
            failures << QStringLiteral("⚠️ Edit %1 (%2): %3").arg(edit.number).arg(edit.instruction, reason);
        };
        m_host.setBatchStatus(QStringLiteral("Applying edit %1 of %2…").arg(place).arg(total));
        QString prompt = QStringLiteral("Visual edit %1 of %2: %3").arg(place).arg(total).arg(edit.instruction);
        if (!sharedContext.isEmpty())
            prompt += QStringLiteral("\n\nContext that applies to all of these edits: ") + sharedContext;
        ChatSendRequest request = m_host.editRequest(edit, prompt);
        // The framing is the app's; the instruction and context are the person's.
        request.ownWords = sharedContext.isEmpty() ? edit.instruction : edit.instruction + QStringLiteral("\n\n") + sharedContext;
        // Without its element in the source, the edit could only land on something else.
        if (!request.activeInspection) {
            fail(elementNotInSourceText());
            continue;
        }
        // Copied before the request is moved away: the review compares the answer with the files
        // as they were when this request was built.
        const PickedElement element = *request.activeInspection;
        const QList<TarnProjectFile> files = request.projectFiles;
        const ProjectFileContents contents = request.fileContents;
        QCoro::Task<ChatSendResult> sending = m_host.sendEditRequest(std::move(request));
        ChatSendResult result = co_await std::move(sending);
        if (!self || cancel.isCancelled())
            co_return;
        if (result.engineLabel)
            lastEngine = result.engineLabel;
        keptFromModel.append(result.keptFromModel);
        const ElementEditReview review =
            m_host.reviewEdit(element, result.fileOperations, files, contents, edit.instruction);
        if (review.kind == ElementEditReview::Kind::outside) {
            fail(review.sentence);
            continue;
        }
        // Reviewed as this element's edit: no site-wide upkeep reaches past it.
        result.isElementEdit = true;
        // The note has to be saved before applyEdit starts, or a close in the middle of writing
        // would leave no word of it. An answer without files writes nothing and needs none.
        if (!result.fileOperations.isEmpty()) {
            QCoro::Task<> noting = m_host.noteEditBeingWritten(
                kWarningMark
                    + QStringLiteral("Tamvel closed while applying visual edit %1 (%2). The edits before it were "
                                     "applied; this one was written whole or not at all, and the rest were not applied.")
                          .arg(edit.number)
                          .arg(edit.instruction),
                lastEngine);
            co_await std::move(noting);
            if (!self || cancel.isCancelled())
                co_return;
        }
        const ChangeSetErrors notes = co_await m_host.applyEdit(result, edit.instruction);
        // Cancellation isn't asked here, because the files may already be written and the edit
        // must still be counted. The check at the top of the loop stops the next edit.
        if (!self)
            co_return;
        // An answer without files doesn't count as applied even when no errors came back; its own
        // text then serves as the reason.
        if (!result.fileOperations.isEmpty() && notes.isEmpty()) {
            ++applied;
            if (!review.changes.isEmpty())
                changes << QStringLiteral("- Edit %1 (%2): %3")
                               .arg(edit.number)
                               .arg(edit.instruction, review.changes.join(QStringLiteral(", ")));
        } else {
            fail(notes.isEmpty() ? result.displayText : messagesOf(notes).join(u' '));
        }
    }
    m_host.setBatchStatus(std::nullopt);
    QString summary;
    // Each finished pass either raised applied or added a failure, so an empty failure list means
    // applied equals total.
    if (failures.isEmpty() && total == 1)
        summary = QStringLiteral("Done. Your visual edit is applied and live in the preview.");
    else if (failures.isEmpty())
        summary = QStringLiteral("Done. All %1 visual edits are applied, one at a time and in order, and the preview is "
                                 "up to date.")
                      .arg(total);
    else
        summary = QStringLiteral("Applied %1 of %2 visual edits. These didn't go through:\n\n%3\n\nTurn Visual Edit back "
                                 "on to retry just those.")
                      .arg(applied)
                      .arg(total)
                      .arg(failures.join(u'\n'));
    // What each applied edit changed, as its review named it.
    if (!changes.isEmpty())
        summary += QStringLiteral("\n\nWhat changed:\n") + changes.join(u'\n');
    if (!keptFromModel.isEmpty())
        summary += QStringLiteral("\n\n") + keptFromModel.modelLine();
    m_host.finishBatch(TarnChatMessage::make(TarnChatRole::assistant, summary, {}, lastEngine));
}
