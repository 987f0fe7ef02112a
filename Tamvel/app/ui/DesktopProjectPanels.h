#pragma once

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

    std::optional<QString> chooseProjectFolder() override;
    // The chooser that chooseProjectFolder runs: one folder, with its message.
    static std::unique_ptr<QDialog> makeProjectFolderChooser(QWidget *parent);
    std::optional<QString> chooseSaveLocation(const SavePanelRequest &request) override;
    bool confirmReplace(const QString &path) override;
    void terminateApplication() override;
    DiskConflictAnswer resolveDiskConflicts(const QList<DiskConflict> &conflicts) override;
    // "Switch to Other Window" asks the running Tamvel to come forward.
    ProjectInUseAnswer answerProjectInUse(const QString &folder) override;

    // What a later launch sends the running one to bring its window forward.
    static QUrl showWindowRequest();

private:
    QPointer<QWidget> m_window;
};
