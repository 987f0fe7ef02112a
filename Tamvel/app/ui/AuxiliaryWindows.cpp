#include "app/ui/AuxiliaryWindows.h"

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
                              const HostingStores &hosting, ChatStreamingState *chatStreaming)
{
    registry.registerWindow({WindowIds::modelManagement, QStringLiteral("Model Management"), QSize(720, 580), false, true},
                            [&owner] { return new ModelManagementView(&ModelDiscoveryController::shared(), owner); });
    registry.registerWindow({WindowIds::account, QStringLiteral("Tamvel Account"), QSize(500, 640), false}, [] {
        return new AccountWindowView(TamvelAccountStore::shared(), AccountServiceClient::shared(),
                                     HelpLinks::productPage(QStringLiteral("account")));
    });
    registry.registerWindow({WindowIds::guide, QStringLiteral("How to Use Tamvel"), QSize(520, 620), false},
                            [onDevice] {
                                GuideAnswerEngines::Engines engines;
                                engines.onDevice = onDevice;
                                engines.account = GuideAccountAccess::forStore(TamvelAccountStore::shared());
                                return new TamvelGuideWindowView(engines);
                            });
    registry.registerWindow({WindowIds::exportPublish, QStringLiteral("Export & Publish"), QSize(580, 680), false, true},
                            [hosting] { return new ExportWindowView(hosting); });
    QPointer<ChatStreamingState> streaming(chatStreaming);
    registry.registerWindow({WindowIds::snakeGame, QStringLiteral("Tamvel Snake"), QSize(340, 420), true}, [streaming] {
        auto *content = new SnakeGameView(
            [](QObject *parent) { return new SnakeGameEngine(nullptr, SnakeGameEngine::Ticks::timers, parent); },
            streaming.data(), 16);
        content->setFixedSize(340, 420);
        return content;
    });
}
