#include "app/ui/AuxiliaryWindows.h"

#include "account/TamvelAccountStore.h"
#include "account/ui/AccountWindowView.h"
#include "app/AppCommands.h"
#include "app/HelpLinks.h"
#include "platform/AccountServiceClient.h"
#include "models/ModelDiscoveryController.h"
#include "models/ui/ModelManagementView.h"
#include "platform/ui/WindowRegistry.h"
#include "publish/ui/ExportWindowView.h"

#include <QWidget>

namespace {
QWidget *emptyContent()
{
    auto *widget = new QWidget;
    widget->setAutoFillBackground(true);
    return widget;
}
} // namespace

void registerAuxiliaryWindows(WindowRegistry &registry)
{
    registry.registerWindow({WindowIds::modelManagement, QStringLiteral("Model Management"), QSize(720, 580), false,
                             [] { return new ModelManagementView(&ModelDiscoveryController::shared()); }});
    registry.registerWindow({WindowIds::account, QStringLiteral("Tamvel Account"), QSize(500, 640), false, [] {
                                 return new AccountWindowView(TamvelAccountStore::shared(), AccountServiceClient::shared(),
                                                              HelpLinks::productPage(QStringLiteral("account")));
                             }});
    registry.registerWindow({WindowIds::guide, QStringLiteral("How to Use Tamvel"), QSize(520, 620), false,
                             emptyContent});
    registry.registerWindow({WindowIds::exportPublish, QStringLiteral("Export & Publish"), QSize(580, 680), false,
                             [] { return new ExportWindowView; }});
    registry.registerWindow({WindowIds::snakeGame, QStringLiteral("Tamvel Snake"), QSize(340, 420), true, [] {
                                 QWidget *content = emptyContent();
                                 content->setFixedSize(340, 420);
                                 return content;
                             }});
}
