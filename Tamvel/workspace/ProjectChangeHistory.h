#pragma once

#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

// One file's change inside a change set.
struct FileChangeRecord
{
    QUuid fileID;
    QString path;
    // None: the file did not exist before the change.
    std::optional<QString> previousContent;
    // None: the change removes the file (the inverse of a set that created it).
    std::optional<QString> newContent;

    bool operator==(const FileChangeRecord &) const = default;
};

struct AppliedChangeSet
{
    QUuid id;
    QList<FileChangeRecord> records; // at most one per file; order carries no meaning

    bool operator==(const AppliedChangeSet &) const = default;
};

// The undo and redo stacks of the open project, the change sets filed per
// chat message, and the change sets still open while a request runs.
// Main thread only.
class ProjectChangeHistory : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)

public:
    static constexpr qsizetype stackLimit = 10;

    explicit ProjectChangeHistory(QObject *parent = nullptr);

    bool canUndo() const { return m_canUndo; }
    bool canRedo() const { return m_canRedo; }
    const QList<AppliedChangeSet> &undoStack() const { return m_undoStack; }
    const QList<AppliedChangeSet> &redoStack() const { return m_redoStack; }
    const QSet<QUuid> &revertedMessageIDs() const { return m_revertedMessageIDs; }

    void resetChangeHistory();

    // Opens a pending change set and returns its identifier.
    QUuid beginFileChangeSet();
    bool hasPendingChangeSet(const QUuid &changeSetID) const { return m_pendingRecords.contains(changeSetID); }
    // The pending record of a file, if that set already wrote it.
    std::optional<FileChangeRecord> pendingRecord(const QUuid &changeSetID, const QUuid &fileID) const;
    // Files a record into an open set (ignored when the set is not open); an
    // earlier record's previousContent is kept when it has one.
    void fileRecord(const QUuid &changeSetID, const FileChangeRecord &record);
    // The same for many files at once, each looked up in a table.
    void fileRecords(const QUuid &changeSetID, const QList<FileChangeRecord> &records);

    // Closes an open set; one that filed no record leaves no undo step.
    std::optional<AppliedChangeSet> commitPendingChangeSet(const QUuid &changeSetID, const std::optional<QUuid> &messageID);
    void pushAppliedChangeSet(const AppliedChangeSet &set, const std::optional<QUuid> &messageID);

    std::optional<AppliedChangeSet> popUndoChangeSet();
    std::optional<AppliedChangeSet> popRedoChangeSet();
    // The set the next pop would return, without moving anything.
    std::optional<AppliedChangeSet> peekUndoChangeSet() const;
    std::optional<AppliedChangeSet> peekRedoChangeSet() const;

    std::optional<AppliedChangeSet> changeSetForMessage(const QUuid &messageID) const;
    // The message's set is in the project (not undone, or redone since) and
    // the message was not reverted.
    bool canRevertChatMessage(const QUuid &messageID) const;
    // revertSet, on the undo stack, reverted the message's changes: undone,
    // the message can be reverted again; redone, it can't.
    void markMessageReverted(const QUuid &messageID, const QUuid &revertSetID);

    // The file at `from` is now at `to`, known as `toID`: every record of it,
    // open sets' too, follows, so its steps undo and redo where it now is.
    void followFileMove(const QString &from, const QString &to, const QUuid &toID);
    // The project's files were read again under new ids: each record takes
    // the id of the file now at its path.
    void followFileIDs(const QList<TarnProjectFile> &files);

signals:
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);
    // canRevertChatMessage changed for some message.
    void revertedMessagesChanged();

private:
    void publish(bool canUndo, bool canRedo);
    void setMessageReverted(const QUuid &setID, bool reverted);
    // Undone: the set's files are back as they were before it; redone: not.
    void setUndone(const QUuid &setID, bool undone);
    template<typename Change>
    void changeEveryRecord(Change change);

    bool m_canUndo = false;
    bool m_canRedo = false;
    QList<AppliedChangeSet> m_undoStack;
    QList<AppliedChangeSet> m_redoStack;
    QHash<QUuid, AppliedChangeSet> m_changeSetsByMessageID;
    QSet<QUuid> m_revertedMessageIDs;
    QHash<QUuid, QUuid> m_messageRevertedBySet; // revert set id → message id
    // Sets undone and not redone since, also those a later edit dropped from the redo stack.
    QSet<QUuid> m_undoneSetIDs;
    // Pending sets keep their records in filing order.
    QHash<QUuid, QList<FileChangeRecord>> m_pendingRecords;
};
