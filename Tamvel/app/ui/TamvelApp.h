#pragma once

#include <QObject>
#include <QPointer>

#include "app/ui/MainWindow.h"

#include <memory>

class ChatSendHost;
class DesktopProjectPanels;
class ProjectWorkspace;
class UpdateChecker;


// The application: starts the process-wide services in their fixed order,
// declares the auxiliary windows and opens the main window.
class TamvelApp : public QObject
{
    Q_OBJECT
public:
    // Process attributes that must be set before QApplication exists.
    static void configureProcess();

    TamvelApp();
    ~TamvelApp() override;

    void start();

    MainWindow *mainWindow() const { return m_mainWindow; }
    ProjectWorkspace *workspace() const { return m_workspace; }

private:
    // Start-up work that waits until the main window is on screen.
    void afterFirstFrame();

    std::unique_ptr<DesktopProjectPanels> m_panels;
    // Outlives the main window and the chat sends it starts.
    std::unique_ptr<ChatSendHost> m_chatSendHost;
    ProjectWorkspace *m_workspace = nullptr;
    UpdateChecker *m_updateChecker = nullptr;
    QPointer<MainWindow> m_mainWindow;
};
