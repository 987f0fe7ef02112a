#pragma once

#include <QObject>
#include <QPointer>

#include "app/ui/AppMenus.h"
#include "app/ui/MainWindow.h"
#include "platform/SingleInstance.h"
#include "publish/hosting/HostingStores.h"

#include <memory>
#include <optional>

namespace ProjectPathSafety {
class WriteFaults;
}

class ChatSendHost;
class DesktopProjectPanels;
class HostingOAuthSession;
class HostingSiteSettings;
class HostingTokens;
class OwnerAuthentication;
class Mainscreen;
class OnDeviceModel;
class ProjectWorkspace;
class TypingIndicatorClock;
class UpdateChecker;


// The application: starts the process-wide services in their fixed order,
// declares the auxiliary windows and opens the main window. It is the host
// of the menu bar.
class TamvelApp : public QObject, private AppMenuHost, private SingleInstance::InstanceRequestHandler
{
    Q_OBJECT
public:
    // Process attributes that must be set before QApplication exists.
    static void configureProcess();

    // The chat's typing indicator counts on chatClock (null: the system's);
    // writeFaults, when given, stands in for the disk the project is saved to
    // (the end-to-end flows' slow disk). Both outlive the app.
    explicit TamvelApp(const TypingIndicatorClock *chatClock = nullptr,
                       const ProjectPathSafety::WriteFaults *writeFaults = nullptr);
    ~TamvelApp() override;

    void start();

    MainWindow *mainWindow() const { return m_mainWindow; }
    ProjectWorkspace *workspace() const { return m_workspace; }
    // What the export window's hosting panes share.
    const HostingStores &hosting() const { return *m_hosting; }

private:
    // Start-up work that waits until the main window is on screen.
    void afterFirstFrame();

    // AppMenuHost
    void openWindow(const QString &identifier) override;
    void openHelpPage(const QString &path) override;
    void openSupportPage(const QString &path) override;
    void composeFeedback() override;
    void checkForUpdates() override;
    void setAutosaveEnabled(bool on) override;
    void stepChangeSet(bool forward) override;
    bool canStepChangeSet(bool forward) const override;
    void showAbout() override;
    // InstanceRequestHandler: another Tamvel asks for the window that edits a folder.
    bool handleInstanceRequest(const QByteArray &request) override;
    void bringWindowForward();

    const ProjectPathSafety::WriteFaults *m_writeFaults;
    std::unique_ptr<DesktopProjectPanels> m_panels;
    std::shared_ptr<OnDeviceModel> m_onDeviceModel;
    // Outlives the main window and the chat sends it starts.
    std::unique_ptr<ChatSendHost> m_chatSendHost;
    // Outlives every window that asks for the owner's password.
    std::unique_ptr<OwnerAuthentication> m_ownerAuthentication;
    const TypingIndicatorClock *m_chatClock = nullptr;
    ProjectWorkspace *m_workspace = nullptr;
    UpdateChecker *m_updateChecker = nullptr;
    QPointer<MainWindow> m_mainWindow;
    QPointer<Mainscreen> m_mainscreen;
    // Outlive every export window (they close in the destructor's body).
    HostingTokens *m_hostingTokens = nullptr;
    HostingSiteSettings *m_hostingSites = nullptr;
    HostingOAuthSession *m_hostingSignIn = nullptr;
    std::optional<HostingStores> m_hosting;
};
