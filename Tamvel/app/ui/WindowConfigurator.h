#pragma once

#include "app/WindowFrame.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

class QWidget;

// Keeps a top-level window's frame in the settings: debounced on move and
// resize, at once on a screen change and at quit; restores it on first
// configuration. A click on the close button becomes the application's
// close request instead of closing the window.
class WindowConfigurator : public QObject
{
    Q_OBJECT
public:
    explicit WindowConfigurator(QWidget *window, QString identifier = QStringLiteral("main"));

    // Restores the saved frame, or fills the screen's available area.
    void configureWindow();
    void saveFrameNow();

    static QList<WindowFrame::Screen> currentScreens();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleFrameSave();

    QPointer<QWidget> m_window;
    QString m_identifier;
    QTimer m_saveTimer;
};
