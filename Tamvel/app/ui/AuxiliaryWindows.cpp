#include "app/ui/AuxiliaryWindows.h"

#include "app/ui/AppServices.h"

#include "account/TamvelAccountStore.h"
#include "account/ui/AccountWindowView.h"
#include "app/AppCommands.h"
#include "app/HelpLinks.h"
#include "chat/ChatStreamingState.h"
#include "extras/GuideAnswerEngines.h"
#include "extras/ui/GuideWindowView.h"
#include "extras/ui/SnakeGameView.h"
#include "account/AccountServiceClient.h"
#include "models/ModelDiscoveryController.h"
#include "models/ui/ModelManagementView.h"
#include "platform/ui/WindowRegistry.h"
#include "publish/ui/ExportWindowView.h"

#include <QPointer>
#include <QWidget>

void registerAuxiliaryWindows(WindowRegistry &registry, OwnerAuthentication &owner, std::shared_ptr<OnDeviceModel> onDevice,
                              const AppServices &services, ChatStreamingState *chatStreaming)
{
    ModelDiscoveryController *models = &services.models;
    registry.registerWindow({WindowIds::modelManagement, QStringLiteral("Model Management"), QSize(720, 580), false, true},
                            [&owner, models] { return new ModelManagementView(models, owner); });
    TamvelAccountStore *account = &services.account;
    AccountServiceClient *accountClient = &services.accountClient;
    registry.registerWindow({WindowIds::account, QStringLiteral("Tamvel Account"), QSize(500, 640), false},
                            [account, accountClient] {
                                return new AccountWindowView(*account, *accountClient,
                                                             HelpLinks::productPage(QStringLiteral("account")));
                            });
    registry.registerWindow({WindowIds::guide, QStringLiteral("How to Use Tamvel"), QSize(520, 620), false},
                            [onDevice, account] {
                                GuideAnswerEngines::Engines engines;
                                engines.onDevice = onDevice;
                                engines.account = GuideAccountAccess::forStore(*account);
                                return new TamvelGuideWindowView(engines);
                            });
    const HostingStores hosting = services.hosting;
    registry.registerWindow({WindowIds::exportPublish, QStringLiteral("Export & Publish"), QSize(580, 680), false, true},
                            [hosting] { return new ExportWindowView(hosting); });
    QPointer<ChatStreamingState> streaming(chatStreaming);
    Clock *clock = &services.clock;
    const WindowRegistry::Window snake{WindowIds::snakeGame, QStringLiteral("Tamvel Snake"), QSize(340, 420), true};
    registry.registerWindow(snake, [streaming, clock] {
        auto *content = new SnakeGameView(
            [clock](QObject *parent) { return new SnakeGameEngine(*clock, nullptr, parent); }, streaming.data(), 16);
        content->setFixedSize(340, 420);
        return content;
    });
}
