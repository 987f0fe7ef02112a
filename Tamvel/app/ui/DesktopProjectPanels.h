#pragma once

#include "workspace/ProjectFolderLock.h"
#include "workspace/ProjectPanels.h"

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

// The desktop's open and save panels for the project state.
class DesktopProjectPanels : public ProjectPanels
{
public:
    explicit DesktopProjectPanels(QWidget *window = nullptr) : m_window(window) {}
    void setWindow(QWidget *window) { m_window = window; }

    QCoro::Task<std::optional<QString>> chooseProjectFolder(ProjectFolderPurpose purpose) override;
    // The chooser that chooseProjectFolder runs: one folder, with its message.
    static std::unique_ptr<QDialog> makeProjectFolderChooser(QWidget *parent, ProjectFolderPurpose purpose);
    QCoro::Task<std::optional<QString>> chooseSaveLocation(SavePanelRequest request) override;
    QCoro::Task<bool> confirmReplace(QString path) override;
    void terminateApplication() override;
    QCoro::Task<DiskConflictAnswer> resolveDiskConflicts(QList<DiskConflict> conflicts) override;
    QCoro::Task<bool> confirmReplaceProtected(QList<ProtectedFile> files) override;
    // "Switch to Other Window" asks the Tamvel that edits the folder to come
    // forward; another user's can't be, and isn't offered.
    QCoro::Task<ProjectInUseAnswer> answerProjectInUse(QString folder, ProjectFolderLock::Holder holder) override;
    QCoro::Task<bool> offerEditing(QString folder) override;

    // What one Tamvel asks the others so that the one editing the folder (or
    // one inside or around it: the folder, then those around it) comes forward.
    static QByteArray showWindowRequest(const QList<ProjectFolderLock::Identity> &folderAndAround);
    static std::optional<QList<ProjectFolderLock::Identity>> folderOfShowWindowRequest(const QByteArray &request);

private:
    QPointer<QWidget> m_window;
};
