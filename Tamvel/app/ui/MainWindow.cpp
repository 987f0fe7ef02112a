#include "app/ui/MainWindow.h"

#include "app/ui/AppMenus.h"
#include "app/ui/WindowConfigurator.h"

#include <QMenuBar>

MainWindow::MainWindow(AppMenuHost *menuHost, QWidget *content, QWidget *parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Tamvel"));
    m_checkForUpdates = buildAppMenus(menuBar(), menuHost);
    setCentralWidget(content);
    // No smaller than what it holds: a narrower window would cut off the
    // content's right edge instead of fitting it. Set now, because the
    // remembered frame is fitted to this size before the layout first runs.
    setMinimumSize(minimumSizeHint());
    m_configurator = new WindowConfigurator(this);
}
