#pragma once

#include <QObject>

// The application: starts the process-wide services in their fixed order and
// opens the main window; auxiliary windows open by identifier.
class TamvelApp : public QObject
{
    Q_OBJECT
public:
    // Process attributes that must be set before QApplication exists.
    static void configureProcess();

    void start();
};
