#pragma once

#include "app/BottomToolbarModel.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QHBoxLayout;

// The row of controls along the bottom of the main window, rebuilt from
// BottomToolbarModel whenever its state changes. It keeps no project state.
class BottomToolbar : public QWidget
{
    Q_OBJECT
public:
    using AutosaveState = BottomToolbarModel::AutosaveState;

    explicit BottomToolbar(QWidget *parent = nullptr);

    void setState(const BottomToolbarModel::State &state, PreviewDeviceMode deviceMode,
                  const AutosaveState &autosave);
    // The autosave control alone, for the countdown's every tick.
    void setAutosave(const AutosaveState &autosave);

signals:
    // Each command the row's controls issue.
    void commandIssued(BottomToolbarModel::Command command);
    void deviceModeChosen(PreviewDeviceMode mode);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void rebuild();
    void updateAutosaveControl();
    QWidget *makeControl(const BottomToolbarModel::Item &item);

    QHBoxLayout *m_row;
    BottomToolbarModel::State m_state;
    PreviewDeviceMode m_deviceMode = PreviewDeviceMode::desktop;
    AutosaveState m_autosave;
    bool m_built = false;
    QPointer<QLabel> m_autosaveStatus;
    QPointer<QToolButton> m_autosaveSwitch;
    QPointer<QWidget> m_autosaveKnob;
    QPointer<QToolButton> m_stopSaving;
    std::optional<AutosaveState> m_shownAutosave; // what the control shows, seconds aside
};
