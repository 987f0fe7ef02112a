#include "app/ui/MainWindow.h"

#include "app/ui/AppMenus.h"
#include "app/ui/WindowConfigurator.h"

#include <QMenuBar>

MainWindow::MainWindow(const AppMenuHandlers &handlers, QWidget *content, QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tamvel"));
    setMinimumSize(900, 560);
    m_checkForUpdates = buildAppMenus(menuBar(), handlers);
    setCentralWidget(content);
    m_configurator = new WindowConfigurator(this);
}
