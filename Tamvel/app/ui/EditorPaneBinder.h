#pragma once

#include "app/ui/ProjectSheets.h"

#include "editor/CodeEditorCoordinator.h"

#include <QObject>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <optional>

class CodeEditorView;
class ProjectWorkspace;
class WorkspaceChangeSets;

// The code editor pane's wiring: the editor over the selected file's live
// text, kept current with every change of it; the reveals of what the
// preview points at; and the wait for the editor's last keys, said in its
// corner once it takes a moment.
class EditorPaneBinder : public QObject, public TypingCatchUp, private CodeEditorHost
{
    Q_OBJECT
public:
    EditorPaneBinder(ProjectWorkspace &workspace, WorkspaceChangeSets &changeSets, QObject *parent = nullptr);

    CodeEditorView *view() const { return m_view; }
    // The editor's bindings, as the editor sees them.
    CodeEditorHost &host() { return *this; }
    // The editor's settings from the current state.
    CodeEditor state() const;
    // Scrolls the editor to the occurrence of text (again, even to the same text).
    void reveal(const QString &text, int occurrence);
    // What the corner says while the window waits for nothing.
    void setPageNote(const QString &note);
    // Waits for the editor's last keys, and asks the person to look when
    // it never answers.
    QCoro::Task<> catchUp() override;

signals:
    // A command of the editor page's own shortcuts, after its message was handled.
    void commandRun(CodeEditorCommand command);

private:
    QString editorText() const override;
    void setEditorText(const QString &text) override;
    bool applyEditorEdits(const QList<TextReplacement> &edits) override;
    std::optional<CodeEditorRevealRequest> editorRevealRequest() const override;
    void runEditorCommand(CodeEditorCommand command) override { emit commandRun(command); }
    void updateNote();

    ProjectWorkspace &m_workspace;
    CodeEditorView *m_view = nullptr;
    std::optional<QUuid> m_revealRequestID;
    QString m_revealText;
    int m_revealOccurrence = 0;
    QString m_pageNote;
    int m_waitsShown = 0; // catch-ups that have waited long enough to be said
};
