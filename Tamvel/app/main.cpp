#include "app/ui/TamvelApp.h"
#include "account/AccountServiceClient.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QMessageBox>

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QApplication application(argc, argv);
    // Started by the desktop with a sign-in callback: the running instance takes it.
    const QList<QUrl> callbacks =
        SingleInstance::schemeArguments(application.arguments().mid(1), AccountServiceClient::urlScheme);
    if (!callbacks.isEmpty()) {
        const SingleInstance::HandOffResult handed = SingleInstance::handOff(callbacks);
        if (handed.outcome == SingleInstance::HandOffResult::Outcome::delivered)
            return 0;
        // The name is another user's: the address goes nowhere, and the person hears why.
        if (handed.outcome == SingleInstance::HandOffResult::Outcome::refused) {
            QMessageBox::critical(nullptr, QStringLiteral("Tamvel"), handed.error->description());
            return 1;
        }
    }
    TamvelApp app;
    app.start();
    return application.exec();
}
