#include "app/ui/TamvelApp.h"

#include <QApplication>

int main(int argc, char **argv)
{
    TamvelApp::configureProcess();
    QApplication application(argc, argv);
    TamvelApp app;
    app.start();
    return application.exec();
}
