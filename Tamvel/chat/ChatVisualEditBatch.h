#pragma once

#include "chat/ChatSendTypes.h"
#include "workspace/FileChangeSetCommit.h"
#include "workspace/PickedElement.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

// One numbered visual-edit marker of the preview, as the chat sends it.
struct ChatVisualEdit
{
    // The marker's edit: the preview and the chat know it by this id.
    QUuid id;
    // Its place in the list, from 1: only a label, shown on the page too.
    int number = 0;
    QString instruction;
    // The marked element as the page reported it, handed back to resolveVisualEdit.
    ReportedElement selection;
    // The page the marker was placed on, where the element is looked for first.
    std::optional<QUuid> pageFileID;

    bool operator==(const ChatVisualEdit &) const = default;
};

// What a visual-edit batch needs from the chat it runs in.
class ChatVisualEditBatchHost
{
public:
    virtual ~ChatVisualEditBatchHost() = default;

    // False while another send runs, or when there is no project folder yet
    // (the host then asks for one): no batch starts.
    virtual bool mayStartBatch() = 0;
    // The batch's request joins the chat as the person's message; the prompt empties.
    virtual void postBatchRequest(const QString &text) = 0;
    // Visual Edit mode ends (the preview drops its markers).
    virtual void endVisualEditing() = 0;
    // The batch's send starts; its token is cancelled when the send is stopped.
    virtual CancelToken startBatchSend() = 0;
    virtual void setBatchStatus(const std::optional<QString> &status) = 0;
    // One edit's request over the project as it is now and the chat so far,
    // with the edit's element as found there (none: not in the source).
    virtual ChatSendRequest editRequest(const ChatVisualEdit &edit, const QString &prompt) = 0;
    virtual QCoro::Task<ChatSendResult> sendEditRequest(ChatSendRequest request) = 0;
    virtual ElementEditReview reviewEdit(const PickedElement &element, const AIFileOperations &operations,
                                         const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                         const QString &instruction) = 0;
    // Before an edit's files are written the chat is saved with this answer,
    // what a person reads should Tamvel close before the summary is saved.
    virtual QCoro::Task<> noteEditBeingWritten(QString text, std::optional<QString> engineLabel) = 0;
    // Writes the edit's files into the batch's change set; empty: written.
    virtual QCoro::Task<ChangeSetErrors> applyEdit(ChatSendResult result, QString instruction) = 0;
    // The summary lands in the chat and the send ends.
    virtual void finishBatch(const TarnChatMessage &summary) = 0;
};

// The numbered visual edits the person marked in the preview, and their
// batch: one request per edit, in order, each reviewed as its element's own
// edit, then one summary. Main thread only.
class ChatVisualEditBatch : public QObject
{
    Q_OBJECT

public:
    // The host outlives the batch.
    explicit ChatVisualEditBatch(ChatVisualEditBatchHost &host, QObject *parent = nullptr);

    const QList<ChatVisualEdit> &edits() const { return m_edits; }
    // The list in this order, numbered 1, 2, 3 …
    void setEdits(QList<ChatVisualEdit> edits);
    // The preview saved a marker: a known edit keeps its place and takes the new instruction.
    void saveEdit(const QUuid &id, const QString &instruction, ReportedElement selection,
                  std::optional<QUuid> pageFileID);
    // The rest are numbered 1, 2, 3 … again, and the preview, which follows the list, with them.
    void removeEdit(const QUuid &id);

    // Sends the edits that have an instruction, with the context shared by all;
    // the list empties. Nothing happens when the host refuses or none has one.
    void send(const QString &sharedContext);

    // Said of a picked or marked element the pages' source doesn't hold.
    static QString elementNotInSourceText();

signals:
    void editsChanged();

private:
    QCoro::Task<> run(CancelToken cancel, QList<ChatVisualEdit> edits, QString sharedContext);

    ChatVisualEditBatchHost &m_host;
    QList<ChatVisualEdit> m_edits;
};
