// The main screen as host of the toolbar actions and the welcome overlay, and
// the code editor's commands.
#include "app/ui/Mainscreen.h"

#include "app/NewFilePanel.h"
#include "app/ui/ProjectAlerts.h"

#include "app/ui/AppServices.h"
#include "platform/Clock.h"

#include "chat/ChatPanelController.h"
#include "editor/CodeCleanup.h"
#include "platform/DesktopServices.h"
#include "platform/ui/QuestionBox.h"
#include "preview/ui/CanvasLivePreview.h"
#include "publish/ProjectZipExporter.h"
#include "publish/ZipTool.h"
#include "publish/ui/RenderPreviewExporter.h"
#include "workspace/ProjectWorkspace.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

using BottomToolbarModel::Command;

// MARK: toolbar actions

std::optional<QString> Mainscreen::formatForCleanup(const QString &text, TarnProjectLanguage language)
{
    return CodeCleanup::formatForLanguage(language, text);
}

// Inspect and Visual Edit exclude each other: each one's start drops the other's state.
void Mainscreen::clearActiveInspection()
{
    m_picks.clearActive();
}

void Mainscreen::clearVisualEditAnnotations()
{
    // The chat controller pointer starts out null, and a call before it is set does nothing.
    if (m_chat)
        m_chat->setVisualEdits({});
}

bool Mainscreen::isPreviewPageShown() const
{
    // The pane's setting is passed along with the page's file, which is empty while the preview
    // shows no project page.
    return BottomToolbarModel::isPreviewPageShown(m_showPreviewCanvas, shownPageFileID());
}

void Mainscreen::revealInFileManager(const QString &path)
{
    // The export is done either way; without a file manager the person learns where it went.
    DesktopServices::revealFile(path, this, [this, path] {
        // The path is captured by copy, as the callback may run after the caller's string is gone.
        // For “/home/me/site.zip” the alert names “site.zip” and the folder “/home/me”.
        const QFileInfo saved(path);
        showProjectAlert(this, QStringLiteral("Tamvel"), QStringLiteral("“%1” is saved in %2. No file manager opened to show it.")
                                                .arg(saved.fileName(), QDir::toNativeSeparators(saved.absolutePath())))
            ->setObjectName(QStringLiteral("notShownInFolderAlert"));
    });
}

void Mainscreen::exportProjectZip(const QString &folder, std::function<void(const ZipExportResult &)> completion)
{
    // The zip tool is looked up again for each export; no earlier result is kept here.
    ProjectZipExporter::exportProjectZip(folder, ZipTool::locate(), std::move(completion));
}

void Mainscreen::exportRenderPreviewPDF(const QList<TarnProjectFile> &files, const QString &folder,
                                        const QHash<QUuid, QString> &fileContents,
                                        const QSet<QString> &nonUtf8Paths,
                                        std::function<void(const RenderPreviewProgress &)> progress,
                                        std::function<void(const RenderPreviewExportResult &)> completion)
{
    // Kept only so that Stop can reach the render; a later export takes its place. The exporter
    // takes completion before progress, the reverse of this method's own order.
    m_renderExport = RenderPreviewExporter::exportRenderPreviewPDF(files, folder, fileContents, nonUtf8Paths, m_services.clock,
                                                                   std::move(completion), std::move(progress));
}

void Mainscreen::stopRenderPreviewExport()
{
    // The guarded pointer is null before the first export and again once the exporter is
    // destroyed, so a late Stop does nothing.
    if (m_renderExport)
        m_renderExport->stop();
}

// MARK: code editor

void Mainscreen::runEditorCommand(CodeEditorCommand command)
{
    // There is no default case, so a compiler that checks enum switches can point out a command
    // added later.
    switch (command) {
    // Saving has to wait for the editor, or the last keys would be missing from the file. The
    // returned task can be dropped: a QCoro task starts at once and runs on without its holder.
    case CodeEditorCommand::save: afterEditorCaughtUp([this] { m_workspace.saveProject(); }); break;
    // Only brings the selected file's text into the project; this case gives the preview no order
    // of its own.
    case CodeEditorCommand::runPreview: m_workspace.syncSelectedFileText(); break;
    case CodeEditorCommand::newFile: m_newFile->presentNewFileSheet(); break;
    // The pane command is a toggle, so without the test a tree already on screen would be hidden.
    case CodeEditorCommand::openFile:
        if (!m_showProjectTree)
            setPaneShown(Command::toggleTree);
        break;
    case CodeEditorCommand::toggleSidebar: setPaneShown(Command::toggleTree); break;
    case CodeEditorCommand::toggleCommandPalette: {
        if (!m_chat)
            break;
        // The reply is written here and added at the end: the whole list is read, extended and set
        // back, so earlier messages stay.
        QList<TarnChatMessage> messages = m_chat->chatMessages();
        messages.append(TarnChatMessage::make(TarnChatRole::assistant,
                                              QStringLiteral("Command Palette support is coming next. For now, use the "
                                                             "bottom toolbar or IDE shortcuts.")));
        m_chat->setChatMessages(messages);
        break;
    }
    // The page runs these itself.
    case CodeEditorCommand::find:
    case CodeEditorCommand::duplicateLine:
    case CodeEditorCommand::deleteLine: break;
    // True moves the focus forward and false backward, through the window's own override.
    case CodeEditorCommand::focusNext: focusNextPrevChild(true); break;
    case CodeEditorCommand::focusPrevious: focusNextPrevChild(false); break;
    }
}
