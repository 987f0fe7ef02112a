#pragma once

#include "app/BottomToolbarModel.h"

#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <optional>

class QHBoxLayout;

// The row of controls along the bottom of the main window, following
// BottomToolbarModel. Its controls are made once and updated in place on each
// state change, so the keyboard focus and what assistive tools know of a
// control stay with it. It keeps no project state.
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
    // One place in the row and the control that stands there.
    struct Slot
    {
        BottomToolbarModel::Item item;
        QWidget *widget = nullptr;      // null for a flexible space
        QToolButton *button = nullptr;  // the control's button (the preview's toggle)
        QWidget *divider = nullptr;     // between the preview's toggle and its device buttons; a render's status label
        QList<QToolButton *> devices;
        bool shown = false;
        PreviewDeviceMode shownDeviceMode = PreviewDeviceMode::desktop;
    };

    void updateRow();
    void buildRow(const QList<BottomToolbarModel::Item> &items);
    void makeControl(qsizetype index);
    void showItem(Slot &slot, const BottomToolbarModel::Item &item);
    void updateAutosaveControl();
    // A small "Stop" that issues the command.
    QToolButton *stopButton(const QString &objectName, const QString &accessibleName, const QString &tooltip,
                            BottomToolbarModel::Command command);

    QHBoxLayout *m_row;
    BottomToolbarModel::State m_state;
    PreviewDeviceMode m_deviceMode = PreviewDeviceMode::desktop;
    AutosaveState m_autosave;
    bool m_built = false;
    QList<Slot> m_slots;
    QPointer<QLabel> m_autosaveStatus;
    QPointer<QToolButton> m_autosaveSwitch;
    QPointer<QWidget> m_autosaveKnob;
    QPointer<QToolButton> m_stopSaving;
    static constexpr int rowHeight = 34;
    static constexpr int renderLineHeight = 22;
    QWidget *m_renderLine;
    QLabel *m_renderStatus;
    std::optional<AutosaveState> m_shownAutosave; // what the control shows, seconds aside
};
