#pragma once

#include <QObject>
#include <QPointer>

#include "app/ui/AppMenus.h"
#include "app/ui/AppServices.h"
#include "app/ui/MainWindow.h"
#include "chat/ChatSendParts.h"
#include "platform/ReferenceDate.h"
#include "platform/SingleInstance.h"
#include "publish/hosting/HostingStores.h"

#include <memory>
#include <optional>

namespace ProjectPathSafety {
class WriteFaults;
}

class AccountProductSession;
class AttachmentReader;
class QuickEditSendHost;
class DesktopProjectPanels;
class HostingOAuthSession;
class HostingSiteSettings;
class HostingTokens;
class OwnerAuthentication;
class Mainscreen;
class OnDeviceModel;
class ProjectWorkspace;
class SystemClock;
class UpdateChecker;


// The application: makes its services in their fixed order and hands them
// down, declares the auxiliary windows and opens the main window. It is the
// host of the menu bar.
class TamvelApp : public QObject, private AppMenuHost, private SingleInstance::InstanceRequestHandler
{
    Q_OBJECT
public:
    // Process attributes that must be set before QApplication exists.
    static void configureProcess();

    // Everything that waits or times does so on clock (null: the system's);
    // writeFaults, when given, stands in for the disk the project is saved to
    // (the end-to-end flows' slow disk). Both outlive the app.
    explicit TamvelApp(Clock *clock = nullptr, const ProjectPathSafety::WriteFaults *writeFaults = nullptr);
    ~TamvelApp() override;

    void start();

    MainWindow *mainWindow() const { return m_mainWindow; }
    ProjectWorkspace *workspace() const { return m_workspace; }
    // What the windows are made with (once start() ran).
    const AppServices &services() const { return *m_services; }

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
    std::unique_ptr<SystemClock> m_systemClock;
    Clock &m_clock;
    ReferenceDate m_referenceDate{m_clock};
    // The services, owned here and gone with the app.
    ProjectContext *m_project = nullptr;
    AccountServiceClient *m_accountClient = nullptr;
    TamvelAccountStore *m_account = nullptr;
    std::unique_ptr<AccountProductSession> m_productSession;
    ModelDiscoveryController *m_models = nullptr;
    FigmaAuthSession *m_figma = nullptr;
    std::unique_ptr<DesktopProjectPanels> m_panels;
    std::shared_ptr<OnDeviceModel> m_onDeviceModel;
    // Outlive the main window and the chat sends it starts.
    std::unique_ptr<QuickEditSendHost> m_quickEdit;
    std::unique_ptr<AttachmentReader> m_attachmentReader;
    std::optional<ChatSendParts> m_chatSend;
    // Outlives every window that asks for the owner's password.
    std::unique_ptr<OwnerAuthentication> m_ownerAuthentication;
    ProjectWorkspace *m_workspace = nullptr;
    UpdateChecker *m_updateChecker = nullptr;
    QPointer<MainWindow> m_mainWindow;
    QPointer<Mainscreen> m_mainscreen;
    // Outlive every export window (they close in the destructor's body).
    HostingTokens *m_hostingTokens = nullptr;
    HostingSiteSettings *m_hostingSites = nullptr;
    HostingOAuthSession *m_hostingSignIn = nullptr;
    std::optional<HostingStores> m_hosting;
    std::optional<AppServices> m_services;
};
