// Entry point of the end-to-end tests: the process starts the way the
// application's own main() starts it, but with empty settings, data and
// cache folders of its own.
#include "app/ui/TamvelApp.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // A second process a flow starts (and kills) works in the first one's folders.
    const bool shared = qEnvironmentVariableIsSet("TAMVEL_E2E_SHARED_HOME");
    QTemporaryDir home;
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        if (!shared)
            qputenv(name, home.filePath(QString::fromLatin1(name).toLower()).toUtf8());
    TamvelApp::configureProcess();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
