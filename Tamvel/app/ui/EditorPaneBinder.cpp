/*
 * Ties the code editor view to the workspace's selected file. Workspace signals make state() build
 * fresh settings for the view, while the editor's reads and edits come back through the host
 * overrides, which forward to the workspace, so no copy of the text is kept here. A reveal is held
 * as a request that editorRevealRequest hands out until an applied edit or a new untitled project
 * drops it. catchUp lets a caller wait until the page has sent its last keys.
 */
#include "app/ui/EditorPaneBinder.h"

#include "editor/ui/CodeEditorView.h"
#include "platform/ui/QuestionBox.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QPointer>
#include <QTimer>

EditorPaneBinder::EditorPaneBinder(ProjectWorkspace &workspace, WorkspaceChangeSets &changeSets, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{
    // The view receives this object as its host during construction, and state() reads
    // m_workspace, so that reference has to be set in the initializer list.
    m_view = new CodeEditorView(*this, state());
    // The editor shows the selected file's current text after every change:
    // a stale text would be written back by the next keystroke or save.
    const auto update = [this] { m_view->update(state()); };
    // A braced list deduces one type, so signals with differing signatures can't share a loop.
    for (auto signal : {&ProjectWorkspace::selectedFileChanged, &ProjectWorkspace::readOnlyChanged})
        connect(&workspace, signal, this, update);
    for (auto signal : {&ProjectWorkspace::fileContentsChanged, &ProjectWorkspace::projectFilesChanged})
        connect(&workspace, signal, this, update);
    // The request names an occurrence in the text as it was; after an applied edit it could point
    // at the wrong place.
    connect(&changeSets, &WorkspaceChangeSets::editApplied, this, [this] { m_revealRequestID.reset(); });
    connect(&workspace, &ProjectWorkspace::untitledProjectStarted, this, [this] { m_revealRequestID.reset(); });
}

CodeEditor EditorPaneBinder::state() const
{
    CodeEditor editor;
    editor.language = m_workspace.selectedFile() ? m_workspace.selectedFile()->language : TarnProjectLanguage::other;
    if (m_workspace.selectedFile()) {
        editor.extension = fileExtension(m_workspace.selectedFile()->name).toLower();
        editor.fileName = m_workspace.selectedFile()->name;
    }
    editor.readOnlyReason = m_workspace.selectedFileReadOnlyReason();
    editor.placeholder = !m_workspace.selectedFile();
    return editor;
}

void EditorPaneBinder::reveal(const QString &text, int occurrence)
{
    // A fresh id makes a repeated reveal of the same text and occurrence a new request.
    m_revealRequestID = QUuid::createUuid();
    m_revealText = text;
    m_revealOccurrence = occurrence;
    m_view->update(state());
}

void EditorPaneBinder::setPageNote(const QString &note)
{
    m_pageNote = note;
    updateNote();
}

void EditorPaneBinder::updateNote()
{
    // A count, not a flag, because waits can overlap: when the first of two ends, the count goes
    // from 2 to 1 and the message stays.
    m_view->setNote(m_waitsShown > 0 ? QStringLiteral("Waiting for the editor's last keys…") : m_pageNote);
}

QCoro::Task<> EditorPaneBinder::catchUp()
{
    QPointer<EditorPaneBinder> self(this);
    // The last keys come in within a moment: past that, the editor says what the window waits for.
    auto *said = new QTimer(this);
    said->setSingleShot(true);
    bool shown = false;
    // The reference to shown points into this coroutine's frame, so the timer must not outlive it:
    // it is deleted below, or with the binder that is its parent.
    connect(said, &QTimer::timeout, this, [this, &shown] {
        shown = true;
        ++m_waitsShown;
        updateNote();
    });
    said->start(1000);
    QCoro::Task<bool> catchingUp = m_view->coordinator()->catchUpWithPage();
    const bool answered = co_await std::move(catchingUp);
    if (!self)
        co_return;
    // Deleted before shown is read, so a late timeout can't raise the count afterwards. An answer
    // after 300 ms leaves the note alone; one after 1500 ms takes back the increment made at 1000
    // ms.
    delete said;
    if (shown) {
        --m_waitsShown;
        updateNote();
    }
    if (answered)
        co_return;
    // What waited for the keys goes on once the person has read why some may be missing.
    QCoro::Task<int> telling = QuestionBox::answerLater(
        {QMessageBox::Warning,
         QStringLiteral("The Editor Didn't Answer"),
         QStringLiteral("The code editor sent nothing for %1 seconds, so Tamvel goes on with the text it has. Keys "
                        "typed just before may be missing from it: look at the file before you close it.")
             .arg(CodeEditorCoordinator::answerSeconds),
         {},
         QStringLiteral("editorDidNotAnswerAlert"),
         {{QStringLiteral("OK"), QMessageBox::AcceptRole}},
         0},
        m_view->window());
    // No member is used after this wait, so self needs no second check.
    co_await std::move(telling);
}

QString EditorPaneBinder::editorText() const
{
    return m_workspace.editorText();
}

void EditorPaneBinder::setEditorText(const QString &text)
{
    m_workspace.setEditorText(text);
}

bool EditorPaneBinder::applyEditorEdits(const QList<TextReplacement> &edits)
{
    return m_workspace.applyEditorEdits(edits);
}

std::optional<CodeEditorRevealRequest> EditorPaneBinder::editorRevealRequest() const
{
    // The id alone says whether a reveal is pending; the stored text and occurrence keep their old
    // values after a reset.
    if (!m_revealRequestID)
        return std::nullopt;
    return CodeEditorRevealRequest{*m_revealRequestID, m_revealText, m_revealOccurrence};
}
