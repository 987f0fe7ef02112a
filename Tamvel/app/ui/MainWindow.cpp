#include "app/ui/MainWindow.h"

#include "app/ui/AppMenus.h"
#include "app/ui/WindowConfigurator.h"

#include <QMenuBar>

MainWindow::MainWindow(AppMenuHost *menuHost, QWidget *content, QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tamvel"));
    setMinimumSize(900, 560);
    m_checkForUpdates = buildAppMenus(menuBar(), menuHost);
    setCentralWidget(content);
    m_configurator = new WindowConfigurator(this);
}
