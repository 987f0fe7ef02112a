/*
 * Keeps the undo and redo stacks of applied change sets, and tracks which chat messages' sets can
 * still be reverted. A set is opened with beginFileChangeSet, gathers one record per file, and on
 * commit moves to the undo stack, from where popUndoChangeSet and popRedoChangeSet pass it back
 * and forth. These methods only move and return sets; writing the files is left to the caller. The
 * stacks, the sets by message and the pending records hold separate copies, so a change to a
 * record's path or file id must reach them all.
 */
#include "workspace/ProjectChangeHistory.h"

namespace {
// Drops the oldest sets, which stand at the front, so the latest stay within reach.
void trimFront(QList<AppliedChangeSet> &stack)
{
    if (stack.size() > ProjectChangeHistory::stackLimit)
        stack.remove(0, stack.size() - ProjectChangeHistory::stackLimit);
}
} // namespace

ProjectChangeHistory::ProjectChangeHistory(QObject *parent)
    : QObject(parent)
{
}

// Signals only a value that differs from the last one announced. Callers alter the stacks first,
// so a slot that peeks at them finds the new state.
void ProjectChangeHistory::publish(bool canUndo, bool canRedo)
{
    if (m_canUndo != canUndo) {
        m_canUndo = canUndo;
        emit canUndoChanged(canUndo);
    }
    if (m_canRedo != canRedo) {
        m_canRedo = canRedo;
        emit canRedoChanged(canRedo);
    }
}

// Open change sets are dropped too: filing into one afterwards does nothing, and committing it
// returns none.
void ProjectChangeHistory::resetChangeHistory()
{
    // The replies' revert buttons go with the sets they would revert.
    const bool messagesHadSets = !m_changeSetsByMessageID.isEmpty();
    m_undoneSetIDs.clear();
    m_undoStack.clear();
    m_redoStack.clear();
    m_changeSetsByMessageID.clear();
    m_revertedMessageIDs.clear();
    m_messageRevertedBySet.clear();
    m_pendingRecords.clear();
    publish(false, false);
    if (messagesHadSets)
        emit revertedMessagesChanged();
}

// The empty entry is what marks the set as open, since records for an unknown id are ignored. The
// id stays the set's own after the commit.
QUuid ProjectChangeHistory::beginFileChangeSet()
{
    const QUuid id = QUuid::createUuid();
    m_pendingRecords.insert(id, {});
    return id;
}

std::optional<FileChangeRecord> ProjectChangeHistory::pendingRecord(const QUuid &changeSetID, const QUuid &fileID) const
{
    const auto set = m_pendingRecords.constFind(changeSetID);
    if (set == m_pendingRecords.constEnd())
        return std::nullopt;
    for (const FileChangeRecord &record : *set) {
        if (record.fileID == fileID)
            return record;
    }
    return std::nullopt;
}

// A file changed twice in one set keeps a single record: after "a" to "b" and then "b" to "c", the
// new record replaces the old but takes over "a" as its previous content, so undoing goes back to
// before the whole set.
void ProjectChangeHistory::fileRecord(const QUuid &changeSetID, const FileChangeRecord &record)
{
    const auto set = m_pendingRecords.find(changeSetID);
    if (set == m_pendingRecords.end())
        return;
    for (FileChangeRecord &existing : *set) {
        if (existing.fileID == record.fileID) {
            const std::optional<QString> earlier = existing.previousContent;
            existing = record;
            if (earlier)
                existing.previousContent = earlier;
            return;
        }
    }
    set->append(record);
}

void ProjectChangeHistory::fileRecords(const QUuid &changeSetID, const QList<FileChangeRecord> &records)
{
    const auto set = m_pendingRecords.find(changeSetID);
    if (set == m_pendingRecords.end())
        return;
    // Positions by file spare a search of the whole set for each record. They stay valid because
    // records are only replaced in place or appended.
    QHash<QUuid, qsizetype> at;
    for (qsizetype i = 0; i < set->size(); ++i)
        at.insert(set->at(i).fileID, i);
    for (const FileChangeRecord &record : records) {
        const auto existing = at.constFind(record.fileID);
        if (existing == at.constEnd()) {
            // Noted before the append, when the size is the new record's position; a second record
            // for the same file in this batch then merges with it.
            at.insert(record.fileID, set->size());
            set->append(record);
            continue;
        }
        FileChangeRecord &kept = (*set)[*existing];
        const std::optional<QString> earlier = kept.previousContent;
        kept = record;
        if (earlier)
            kept.previousContent = earlier;
    }
}

std::optional<AppliedChangeSet> ProjectChangeHistory::commitPendingChangeSet(const QUuid &changeSetID,
                                                                             const std::optional<QUuid> &messageID)
{
    const auto it = m_pendingRecords.find(changeSetID);
    if (it == m_pendingRecords.end())
        return std::nullopt;
    // Copied out before the erase, which invalidates the iterator. The entry goes even when it is
    // empty, so a set can be committed only once.
    const QList<FileChangeRecord> records = *it;
    m_pendingRecords.erase(it);
    if (records.isEmpty())
        return std::nullopt;
    const AppliedChangeSet set{changeSetID, records};
    pushAppliedChangeSet(set, messageID);
    return set;
}

void ProjectChangeHistory::pushAppliedChangeSet(const AppliedChangeSet &set, const std::optional<QUuid> &messageID)
{
    if (set.records.isEmpty())
        return;
    m_undoStack.append(set);
    trimFront(m_undoStack);
    // A new change starts from the present state, so sets undone earlier no longer fit on top of
    // it. Their ids stay in m_undoneSetIDs, and a message whose set was undone remains closed to
    // reverting.
    m_redoStack.clear();
    // This copy is not subject to the stack's limit, so a message can still be reverted after its
    // set has been trimmed from the undo stack.
    if (messageID)
        m_changeSetsByMessageID.insert(*messageID, set);
    publish(true, false);
}

std::optional<AppliedChangeSet> ProjectChangeHistory::popUndoChangeSet()
{
    if (m_undoStack.isEmpty())
        return std::nullopt;
    const AppliedChangeSet set = m_undoStack.takeLast();
    m_redoStack.append(set);
    trimFront(m_redoStack);
    publish(!m_undoStack.isEmpty(), true);
    // If this set was itself the revert of a message, undoing it brings that message's changes
    // back, so the message may be reverted again.
    setMessageReverted(set.id, false);
    setUndone(set.id, true);
    return set;
}

std::optional<AppliedChangeSet> ProjectChangeHistory::popRedoChangeSet()
{
    if (m_redoStack.isEmpty())
        return std::nullopt;
    const AppliedChangeSet set = m_redoStack.takeLast();
    // No trim is needed: sets waiting for redo all left the undo stack since the last push, so the
    // two together stay within the limit.
    m_undoStack.append(set);
    publish(true, !m_redoStack.isEmpty());
    setMessageReverted(set.id, true);
    setUndone(set.id, false);
    return set;
}

std::optional<AppliedChangeSet> ProjectChangeHistory::peekUndoChangeSet() const
{
    return m_undoStack.isEmpty() ? std::nullopt : std::optional(m_undoStack.last());
}

std::optional<AppliedChangeSet> ProjectChangeHistory::peekRedoChangeSet() const
{
    return m_redoStack.isEmpty() ? std::nullopt : std::optional(m_redoStack.last());
}

std::optional<AppliedChangeSet> ProjectChangeHistory::changeSetForMessage(const QUuid &messageID) const
{
    const auto it = m_changeSetsByMessageID.constFind(messageID);
    return it == m_changeSetsByMessageID.constEnd() ? std::nullopt : std::optional(*it);
}

bool ProjectChangeHistory::canRevertChatMessage(const QUuid &messageID) const
{
    const auto set = m_changeSetsByMessageID.constFind(messageID);
    return set != m_changeSetsByMessageID.constEnd() && !m_undoneSetIDs.contains(set->id)
        && !m_revertedMessageIDs.contains(messageID);
}

void ProjectChangeHistory::markMessageReverted(const QUuid &messageID, const QUuid &revertSetID)
{
    // Filed first, because setMessageReverted finds the message through this entry. It stays
    // afterwards, so undo and redo of the revert can flip the mark.
    m_messageRevertedBySet.insert(revertSetID, messageID);
    setMessageReverted(revertSetID, true);
}

void ProjectChangeHistory::setMessageReverted(const QUuid &setID, bool reverted)
{
    const auto message = m_messageRevertedBySet.constFind(setID);
    if (message == m_messageRevertedBySet.constEnd())
        return;
    // Settled before the insert below, which would hide whether the mark is new; remove() both
    // clears the mark and tells whether there was one.
    const bool changed = reverted ? !m_revertedMessageIDs.contains(*message) : m_revertedMessageIDs.remove(*message);
    if (reverted)
        m_revertedMessageIDs.insert(*message);
    if (changed)
        emit revertedMessagesChanged();
}

void ProjectChangeHistory::setUndone(const QUuid &setID, bool undone)
{
    const bool changed = undone ? !m_undoneSetIDs.contains(setID) : m_undoneSetIDs.remove(setID);
    if (undone)
        m_undoneSetIDs.insert(setID);
    if (!changed)
        return;
    // The signal concerns messages only, so a set that belongs to none changes its mark silently.
    for (const AppliedChangeSet &set : std::as_const(m_changeSetsByMessageID)) {
        if (set.id == setID) {
            emit revertedMessagesChanged();
            return;
        }
    }
}

template<typename Change>
void ProjectChangeHistory::changeEveryRecord(Change change)
{
    for (QList<AppliedChangeSet> *stack : {&m_undoStack, &m_redoStack}) {
        for (AppliedChangeSet &set : *stack) {
            for (FileChangeRecord &record : set.records)
                change(record);
        }
    }
    for (AppliedChangeSet &set : m_changeSetsByMessageID) {
        for (FileChangeRecord &record : set.records)
            change(record);
    }
    for (QList<FileChangeRecord> &records : m_pendingRecords) {
        for (FileChangeRecord &record : records)
            change(record);
    }
}

// The path and the id change together, so that undoing an older set finds the file at its new
// place.
void ProjectChangeHistory::followFileMove(const QString &from, const QString &to, const QUuid &toID)
{
    changeEveryRecord([&](FileChangeRecord &record) {
        if (record.path == from) {
            record.path = to;
            record.fileID = toID;
        }
    });
}

// The path is the key here and the id follows it; a record whose path is not among the files, such
// as a deleted file's, keeps its old id.
void ProjectChangeHistory::followFileIDs(const QList<TarnProjectFile> &files)
{
    QHash<QString, QUuid> idByPath;
    for (const TarnProjectFile &file : files)
        idByPath.insert(file.path, file.id);
    changeEveryRecord([&](FileChangeRecord &record) {
        if (const auto id = idByPath.constFind(record.path); id != idByPath.constEnd())
            record.fileID = *id;
    });
}
