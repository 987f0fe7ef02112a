#pragma once

#include "platform/Result.h"

#include "workspace/AIFileOperationApply.h"
#include "workspace/ProjectChangeHistory.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

#include <optional>

class ProjectWorkspace;
class ReferenceDate;

// Who made an edit of the project: decides which checks its files still need.
enum class ChangeSetOrigin {
    // A model's files that no guard has seen yet: the model-output guards run.
    model,
    // A chat reply's files (quick edits included): each writer of the reply
    // ran the model-output guards on what it produced, against its own request.
    chatReply,
    // The properties panel's own edit: no model made it, so no model-output
    // guard applies, and no site-wide upkeep joins it.
    panel,
    // A chat reply's edit of one picked element (its writers ran the guards):
    // its own source and rules only, so no site-wide upkeep is added.
    elementEdit,
};

// Asked before undo, redo or revert overwrite text typed since the set was
// written (unsavedPaths: those whose typing is not saved yet), or a change
// another program made on disk; the paths are those files. Each task ends
// with the person's answer, true: overwrite them. The step waits for it
// while the window goes on (a reply may land meanwhile: the step looks again).
class ChangeSetOverwriteQuestion
{
public:
    virtual ~ChangeSetOverwriteQuestion() = default;
    virtual QCoro::Task<bool> confirmOverwrite(QStringList paths, QStringList unsavedPaths) = 0;
    virtual QCoro::Task<bool> confirmOverwriteChangedOnDisk(QStringList paths) = 0;
    // Files an edit would replace though the person protected them (made
    // read-only, or with a second name); unanswered, they are left alone.
    virtual QCoro::Task<bool> confirmReplaceProtected(QList<ProtectedFile> files);
};

// What one write into a change set did.
struct ChangeSetWrite
{
    ChangeSetErrors notes; // why operations were not written; empty when all were
    WrittenFiles written;  // every file written, with why
    bool stopped = false;  // the person stopped it before any file was replaced

    bool operator==(const ChangeSetWrite &) const = default;
};

// Every edit of the open project of a ProjectWorkspace, as undoable change
// sets: the one road by which files are written, and undo, redo and revert.
// Main thread only.
class WorkspaceChangeSets : public QObject
{
    Q_OBJECT

public:
    // The reference date (the year the site-wide upkeep moves copyright
    // years to) outlives the change sets.
    WorkspaceChangeSets(ProjectWorkspace *workspace, const ReferenceDate &referenceDate, QObject *parent = nullptr);
    // A reply's files still being written are written to their end first.
    ~WorkspaceChangeSets() override;

    ProjectWorkspace *workspace() const;
    // The date the edits carry (the site-wide upkeep's year, a reply's prompts).
    const ReferenceDate &referenceDate() const { return m_referenceDate; }
    const ProjectChangeHistory *changeHistory() const { return &m_history; }

    // One edit as one undoable set: opens it, writes all operations or none,
    // and closes it (filed under messageID when a chat message made it, for
    // revert). Why operations were not written; empty when all were.
    QCoro::Task<ChangeSetErrors> applyEdit(AIFileOperations operations, ChangeSetOrigin origin,
                                           QString summaryOrRequest, std::optional<QUuid> messageID = {});

    // A set kept open while a reply arrives: written to any number of times,
    // then finished; it is one undo step. It belongs to the project open when
    // it began: once another folder is open, every write to it is refused
    // (projectClosed) and nothing is written. Each write is all or nothing.
    //
    // Writes, undo, redo and revert take turns in the order asked: each reads
    // the project once the one before it has taken in what it wrote, and its
    // disk's work runs off the window's thread while the window goes on. Each
    // task ends once its files are in the project.
    QUuid beginFileChangeSet();
    QCoro::Task<ChangeSetErrors> applyToChangeSet(QUuid changeSetID, AIFileOperations operations,
                                                  ChangeSetOrigin origin, QString summaryOrRequest);
    // The same, saying which files it wrote and why. Many files, or a large
    // project, are written as a reply's are (writeReplyToChangeSet).
    QCoro::Task<ChangeSetWrite> writeToChangeSet(QUuid changeSetID, AIFileOperations operations,
                                                 ChangeSetOrigin origin, QString summaryOrRequest);
    // A reply's files: the same, but a reply of many files, or into a large
    // project, is also checked off the window's thread, and until it is
    // written no other change set is written: those are refused as busy.
    // Cancelling `stop` ends it with nothing written, until the first file is
    // replaced.
    QCoro::Task<ChangeSetWrite> writeReplyToChangeSet(QUuid changeSetID, AIFileOperations operations,
                                                      ChangeSetOrigin origin, QString summaryOrRequest,
                                                      CancelToken stop);
    // A reply's files are being written off the window's thread.
    bool isWritingReply() const { return m_replyWrites > 0; }
    // A set that wrote nothing leaves no undo step. Finished while an undo,
    // redo or revert is under way, it joins the history after it.
    void finishFileChangeSet(const QUuid &changeSetID, const std::optional<QUuid> &messageID);

    bool canRevertChatMessage(const QUuid &messageID) const { return m_history.canRevertChatMessage(messageID); }
    QCoro::Task<void> revertChatMessageChanges(QUuid messageID);

    // Ctrl+Z and Ctrl+Shift+Z.
    QCoro::Task<void> undo();
    QCoro::Task<void> redo();

    // Unset: undo, redo and revert overwrite without asking.
    // A project open read-only writes nothing: every edit is refused with a readOnlyProject error.
    void setOverwriteQuestion(ChangeSetOverwriteQuestion *question) { m_overwriteQuestion = question; }
    ChangeSetOverwriteQuestion *overwriteQuestion() const { return m_overwriteQuestion; }

signals:
    // An edit's files were written (all of `operations`, as the caller gave
    // them): the editor's pending reveal request no longer applies.
    void editApplied(ChangeSetOrigin origin, const QString &summaryOrRequest, const AIFileOperations &operations);
    // An undo, redo or revert could not write its files; the message is for the user.
    void changeSetFailed(const QString &message);

private:
    ProjectFilesInput currentProject() const;
    // Whether the set may be written into now, or why not (read-only,
    // another folder, a reply being written).
    Result<void, ChangeSetError> writable(const QUuid &changeSetID, const AIFileOperations &operations) const;
    // After a commit refused protected files: whether the person agreed to
    // replace them (with the project read again, and those agreed to, in project).
    QCoro::Task<bool> agreedToReplace(AIFileApplyResult refused, ProjectFilesInput *project);
    // A few files into a small project, checked on the window's thread.
    QCoro::Task<ChangeSetWrite> writeHere(QUuid changeSetID, AIFileOperations operations, ChangeSetOrigin origin,
                                          QString summaryOrRequest);
    // Takes in what a write did; true when it wrote into the open project.
    // A write of many files, or into a large project, is merged into the
    // project's list on a worker, and merged again should the list change
    // meanwhile.
    QCoro::Task<bool> installWrite(AIFileApplyResult result, QString root, ChangeSetOrigin origin,
                                   QString summaryOrRequest, AIFileOperations operations,
                                   const KnownDiskFiles *stamps = nullptr);
    void install(const ProjectWriteOutcome &outcome, const QString &root);
    // Says what a commit's first look for interrupted sets put right.
    void tellRecovery(const ChangeSetRecovery &recovery, const QString &root);
    ConfirmOverwrite confirmOverwrite() const;
    Result<void, ChangeSetError> writableProject() const;
    // Tells of the refusal; true when the project is read-only.
    bool refuseWhenReadOnly();
    // The same while a reply's files are being written.
    bool refuseWhileWritingReply();
    // An undo or redo, or the revert of the message's set.
    QCoro::Task<void> stepHistory(HistoryStep step, std::optional<QUuid> revertedMessage);
    // Commits a prepared edit, its disk's work on the change sets' thread
    // (and, when given, what each written file now is on disk looked at there too).
    QCoro::Task<AIFileApplyResult> commitPrepared(PreparedEdit prepared, QUuid changeSetID, ProjectFilesInput project,
                                                  CancelToken stop, KnownDiskFiles *stamps, bool *stopped);

    // Writes and history steps' commits take turns, in the order they asked.
    // takeTurn ends holding it (at once when it is free and nobody waits);
    // endTurn gives it to the next.
    QCoro::Task<void> takeTurn();
    void endTurn();
    bool turnIsFree() const { return !m_turnHeld && m_servedTurn == m_nextTurn; }
    // Gives the turn back when it goes.
    struct TurnHeld
    {
        explicit TurnHeld(WorkspaceChangeSets *held) : changeSets(held) {}
        TurnHeld(const TurnHeld &) = delete;
        ~TurnHeld()
        {
            if (changeSets)
                changeSets->endTurn();
        }
        QPointer<WorkspaceChangeSets> changeSets;
    };
    QCoro::Task<void> untilTurnIsFree();
    // Ends once a write or a history step ended, or a set waiting for a step
    // joined the history (changed() says so).
    QCoro::Task<void> nextChange();
    void changed();

    QPointer<ProjectWorkspace> m_workspace;
    const ReferenceDate &m_referenceDate;
    ProjectChangeHistory m_history;
    // The project folder each open set began in.
    QHash<QUuid, QString> m_openSetFolders;
    ChangeSetOverwriteQuestion *m_overwriteQuestion = nullptr;
    int m_historySteps = 0;  // undo, redo or revert under way
    int m_finishesWaiting = 0; // sets finished during one, still to join the history
    bool m_turnHeld = false; // a write or a history step's commit is under way
    quint64 m_nextTurn = 0;   // the number the next to ask gets
    quint64 m_servedTurn = 0; // the number whose turn it is
    int m_replyWrites = 0;   // replies being written off the window's thread
    FileChangeSetThread m_diskThread; // the one doing a turn's disk work
    QList<QPointer<QTimer>> m_waiting; // nextChange's, each woken once
};
