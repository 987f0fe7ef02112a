/*
 * Builds the pane as a header over two notes over the tree view, and keeps the header and notes in
 * step with the workspace. A new project root clears what was said about the last project, while a
 * replaced project or a finished disk sync asks anew for hidden page folders. Renames reported by
 * the panel are gathered and looked at together on a later turn of the event loop, to find links
 * left to the old names. The folder chooser runs without blocking; its result goes to
 * ProjectLeaving, as does the folder opened from the hidden pages note.
 */
#include "app/ui/TreePaneBinder.h"

#include "app/ProjectLeaving.h"
#include "app/ui/DesktopProjectPanels.h"
#include "app/ui/DirectoryPaneHeader.h"
#include "app/ui/ProjectNoteView.h"
#include "filetree/DirectoryPanel.h"
#include "filetree/DirectoryPanelWorkspace.h"
#include "filetree/ui/DirectoryPanelView.h"
#include "platform/DesktopServices.h"
#include "platform/PlainNames.h"
#include "workspace/ProjectNotes.h"
#include "workspace/ProjectWorkspace.h"

#include <QDir>
#include <QFileDialog>
#include <QTimer>
#include <QVBoxLayout>

TreePaneBinder::TreePaneBinder(ProjectWorkspace &workspace, ProjectLeaving &leaving, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
    , m_leaving(leaving)
{
    m_panel = new DirectoryPanel(&workspace, this);
    connectDirectoryPanel(*m_panel, workspace);
    auto *pane = new QWidget;
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, QColor(38, 38, 42));
    pane->setPalette(palette);
    auto *stack = new QVBoxLayout(pane);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    m_header = new DirectoryPaneHeader;
    stack->addWidget(m_header);
    auto *notes = new QVBoxLayout;
    notes->setContentsMargins(8, 0, 8, 0);
    notes->setSpacing(6);
    m_hiddenPagesNote = new ProjectNoteView(QStringLiteral("hiddenPagesNote"));
    m_linksNote = new ProjectNoteView(QStringLiteral("linksLeftNote"));
    notes->addWidget(m_hiddenPagesNote);
    notes->addWidget(m_linksNote);
    stack->addLayout(notes);
    auto *tree = new DirectoryPanelView(m_panel);
    tree->setAutoFillBackground(true);
    tree->setPalette(palette);
    stack->addWidget(tree, 1);
    m_view = pane;

    // Also run by hand once below, for a project already open when the pane is made. The closed
    // flag is reset before sayHiddenPages, which would otherwise stay silent for the new project.
    const auto followRoot = [this] {
        m_header->setProjectRootPath(m_workspace.projectRootPath());
        // The notes were the project's that was left.
        m_hiddenPagesClosed = false;
        // A sayLinksLeft may still be queued for these moves; it then finds an empty list.
        m_moves.clear();
        m_linksNote->say(QString());
        sayHiddenPages();
    };
    connect(&workspace, &ProjectWorkspace::projectRootURLChanged, this, followRoot);
    followRoot();
    connect(m_header, &DirectoryPaneHeader::openProjectInFinder, this,
            [](const QString &folder) { DesktopServices::openUrl(QUrl::fromLocalFile(folder)); });
    connect(m_header, &DirectoryPaneHeader::showProjectFolderImporter, this,
            &TreePaneBinder::showProjectFolderImporter);

    for (auto signal : {&ProjectWorkspace::projectReplaced, &ProjectWorkspace::diskSyncFinished})
        connect(&workspace, signal, this, &TreePaneBinder::sayHiddenPages);
    connect(m_hiddenPagesNote, &ProjectNoteView::closed, this, [this] { m_hiddenPagesClosed = true; });
    connect(m_hiddenPagesNote, &ProjectNoteView::actionChosen, this, [this] {
        // Asked again at the click, as the folders may have changed since the note was written;
        // with none left there is nothing to open.
        const QStringList folders = m_workspace.hiddenPageFolders();
        if (!folders.isEmpty())
            m_leaving.openProjectAtURL(QUrl::fromLocalFile(QDir(m_workspace.projectRootPath()).filePath(folders.first())));
    });
    connect(m_panel, &DirectoryPanel::fileRenamed, this,
            [this](const TarnProjectFile &before, const TarnProjectFile &after) { noteMove(before.path, after.path); });
}

void TreePaneBinder::sayHiddenPages()
{
    const QStringList folders = m_workspace.hiddenPageFolders();
    if (m_hiddenPagesClosed || folders.isEmpty()) {
        m_hiddenPagesNote->say(QString());
        return;
    }
    m_hiddenPagesNote->say(ProjectNotes::hiddenPagesNote(folders), QStringLiteral("Open %1").arg(PlainNames::plain(folders.first())));
}

void TreePaneBinder::noteMove(const QString &before, const QString &after)
{
    // A folder's files move one by one: the note is said once they all have.
    if (m_moves.isEmpty())
        QTimer::singleShot(0, this, &TreePaneBinder::sayLinksLeft);
    // Added after the test above, so one timer serves the batch: three files moved in one go start
    // it once, and sayLinksLeft gets three pairs.
    m_moves.append({before, after});
}

void TreePaneBinder::sayLinksLeft()
{
    // Emptying the list here lets the next move start a new timer.
    const QList<std::pair<QString, QString>> moves = std::exchange(m_moves, {});
    const QString note = ProjectNotes::linksLeftNote(moves, m_workspace.projectFiles(), m_workspace.fileContents());
    // A move that leaves no link behind leaves the last note as it is.
    if (!note.isEmpty())
        m_linksNote->say(note);
}

void TreePaneBinder::showProjectFolderImporter()
{
    if (m_importer) {
        m_importer->raise();
        return;
    }
    std::unique_ptr<QDialog> made =
        DesktopProjectPanels::makeProjectFolderChooser(m_view->window(), ProjectFolderPurpose::openProject);
    // From here WA_DeleteOnClose frees the dialog, and m_importer, a QPointer, turns null with it,
    // which lets the next request open a new one.
    QDialog *importer = made.release();
    m_importer = importer;
    importer->setAttribute(Qt::WA_DeleteOnClose);
    importer->setWindowModality(Qt::WindowModal);
    connect(importer, &QDialog::accepted, this, [this, importer] {
        // Without a file dialog inside, an empty list goes on to handleFolderImport.
        const QFileDialog *files = importer->findChild<QFileDialog *>();
        m_leaving.handleFolderImport(files ? files->selectedFiles() : QStringList());
    });
    importer->open();
}
