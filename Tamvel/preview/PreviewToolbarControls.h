#pragma once

#include "preview/PreviewTypes.h"

#include <QWidget>

#include <functional>

class QToolButton;

// The preview's toolbar group for the main window: Back, Forward, Home and
// the Desktop/Tablet/Mobile device control.
class PreviewToolbarControls : public QWidget
{
    Q_OBJECT
public:
    explicit PreviewToolbarControls(QWidget *parent = nullptr);

    // Back and Forward are dimmed when they cannot move.
    void setNavigationState(bool canGoBack, bool canGoForward);
    void setDeviceMode(PreviewDeviceMode mode);

    std::function<void(const PreviewNavigationCommand &)> onNavigationCommand;
    std::function<void(PreviewDeviceMode)> onDeviceModeChanged;

    QToolButton *backButton() const { return m_back; }
    QToolButton *forwardButton() const { return m_forward; }
    QToolButton *homeButton() const { return m_home; }
    QToolButton *deviceButton(PreviewDeviceMode mode) const;

private:
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
    QToolButton *m_home = nullptr;
    QList<QToolButton *> m_deviceButtons;
};
