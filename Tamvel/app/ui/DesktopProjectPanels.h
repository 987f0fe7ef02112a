#pragma once

#include "workspace/ProjectPanels.h"

#include <QDialog>
#include <QPointer>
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

private:
    QPointer<QWidget> m_window;
};
