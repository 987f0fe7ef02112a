/*
 * Turns reports from the workspace, its change sets and the toolbar actions into message boxes
 * over the anchor's window. The boxes are shown without blocking, so each answer comes back later
 * through a signal: to the workspace for an interrupted change, to the toolbar actions for an
 * export. Failed and stopped saves only inform. Export reports are not carried by their signal but
 * read from the actions each time it comes.
 */
#include "app/ui/ProjectAlerts.h"

#include "platform/DesktopServices.h"
#include "workspace/ProjectSaving.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/ToolbarActions.h"
#include "workspace/WorkspaceChangeSets.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

// Returns at once, before any answer, so a caller can still name the box, add buttons and connect
// to it. The box deletes itself on closing, so the pointer must not be kept past that. The anchor
// must not be null.
QMessageBox *showProjectAlert(QWidget *anchor, const QString &title, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, anchor->window());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->show();
    return box;
}

ProjectAlertsBinder::ProjectAlertsBinder(ProjectWorkspace &workspace, WorkspaceChangeSets &changeSets,
                                         ToolbarActions &actions, QWidget *anchor, QObject *parent)
    : QObject(parent)
    , m_actions(actions)
    , m_anchor(anchor)
{
    connect(&actions, &ToolbarActions::exportStateChanged, this, &ProjectAlertsBinder::showExportReports);
    connect(&changeSets, &WorkspaceChangeSets::changeSetFailed, this,
            [this](const QString &message) { showProjectAlert(m_anchor, QStringLiteral("Tamvel"), message); });
    // One report can add up to three buttons: two choices when settle is true, and one for kept
    // files when there are any. With neither, it is a plain OK box.
    connect(&workspace, &ProjectWorkspace::interruptedChangeSetPutRight, this,
            [this, &workspace](const QString &message, const QStringList &keptFolders, bool settle) {
                QMessageBox *box = showProjectAlert(m_anchor, QStringLiteral("Tamvel"), message);
                box->setObjectName(QStringLiteral("interruptedChangeAlert"));
                // A set whose record can't be confirmed is the person's to put back or keep; OK decides later.
                if (settle) {
                    // The box belongs to the window, not the workspace, and may still be open when
                    // the workspace is gone; the guarded pointer then makes a click do nothing.
                    QPointer<ProjectWorkspace> project(&workspace);
                    const auto choice = [box, project](const QString &text, const QString &name, UnconfirmedChoice chosen) {
                        // A click on any button closes a message box, so the handler only has to
                        // pass on the choice.
                        QPushButton *button = box->addButton(text, QMessageBox::ActionRole);
                        button->setObjectName(name);
                        connect(button, &QPushButton::clicked, box, [project, chosen] {
                            if (project)
                                project->settleInterruptedChangeSets(chosen);
                        });
                    };
                    choice(QStringLiteral("Put Back"), QStringLiteral("putBackChangeButton"), UnconfirmedChoice::putBack);
                    choice(QStringLiteral("Keep Change"), QStringLiteral("keepChangeButton"), UnconfirmedChoice::keep);
                    // The OK button has no handler here, so under its new words it closes the box
                    // and settles nothing.
                    box->button(QMessageBox::Ok)->setText(QStringLiteral("Decide Later"));
                    // Return must not pick either lasting choice by accident.
                    box->setDefaultButton(QMessageBox::Ok);
                }
                // The old texts wait in the app's hidden folder, which the tree never shows.
                if (!keptFolders.isEmpty()) {
                    QPushButton *show = box->addButton(QStringLiteral("Show Kept Files"), QMessageBox::ActionRole);
                    show->setObjectName(QStringLiteral("showKeptFilesButton"));
                    // Set again because the block above is skipped when settle is false.
                    box->setDefaultButton(QMessageBox::Ok);
                    // Only the first folder is opened: with two in the list, the second is not.
                    // The path is copied, as the list is gone by the time of the click.
                    connect(show, &QPushButton::clicked, this, [folder = keptFolders.front()] {
                        DesktopServices::openUrl(QUrl::fromLocalFile(folder));
                    });
                }
            });
    connect(&workspace, &ProjectWorkspace::saveFailed, this, [this](const QList<SaveFailure> &failures) {
        showProjectAlert(m_anchor, saveFailureTitle(), saveFailureMessage(failures))
            ->setObjectName(QStringLiteral("saveFailedAlert"));
    });
    connect(&workspace, &ProjectWorkspace::saveStopped, this, [this](int saved, const QStringList &unsaved) {
        showProjectAlert(m_anchor, saveStoppedTitle(), saveStoppedMessage(saved, unsaved))
            ->setObjectName(QStringLiteral("saveStoppedAlert"));
    });
}

// Runs at every change of export state, and a failure and a notice can both be waiting.
void ProjectAlertsBinder::showExportReports()
{
    if (!m_actions.renderPreviewErrorMessage().isEmpty()) {
        QMessageBox *box = showProjectAlert(m_anchor, QStringLiteral("Export Failed"), m_actions.renderPreviewErrorMessage());
        // finished comes however the box is closed, Escape included, so the failure is dismissed
        // either way.
        connect(box, &QMessageBox::finished, &m_actions, &ToolbarActions::dismissExportFailure);
    }
    const QString leftOut = QStringLiteral("renderPreviewNotice");
    // The state may change again while the notice is still up. Looking for an open box by name
    // keeps a second copy of the same notice from appearing.
    if (!m_actions.renderPreviewNotice().isEmpty() && !m_anchor->window()->findChild<QMessageBox *>(leftOut)) {
        QMessageBox *box = showProjectAlert(m_anchor, QStringLiteral("Render Preview"), m_actions.renderPreviewNotice());
        // The search above finds the box by this name, so the two must stay the same string.
        box->setObjectName(leftOut);
        connect(box, &QMessageBox::finished, &m_actions, &ToolbarActions::dismissRenderPreviewNotice);
    }
}
