#pragma once

#include <QObject>
#include <QPointer>

#include "app/MainWindow.h"


// The application: starts the process-wide services in their fixed order,
// declares the auxiliary windows and opens the main window.
class TamvelApp : public QObject
{
    Q_OBJECT
public:
    // Process attributes that must be set before QApplication exists.
    static void configureProcess();

    void start();

    MainWindow *mainWindow() const { return m_mainWindow; }

private:
    QPointer<MainWindow> m_mainWindow;
};
