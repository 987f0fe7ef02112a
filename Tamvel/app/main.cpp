#include "app/ui/TamvelApp.h"
#include "account/AccountServiceClient.h"
#include "platform/SingleInstance.h"

#include <QApplication>

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QApplication application(argc, argv);
    // Started by the desktop with a sign-in callback: the running instance takes it.
    const QList<QUrl> callbacks =
        SingleInstance::schemeArguments(application.arguments().mid(1), AccountServiceClient::urlScheme);
    if (!callbacks.isEmpty() && SingleInstance::handOff(callbacks))
        return 0;
    TamvelApp app;
    app.start();
    return application.exec();
}
