#pragma once

#include "editor/DirectoryPanel.h"

#include <QHash>
#include <QPointer>
#include <QScrollArea>

class DirectoryMoveSheet;
class QMessageBox;
class QVBoxLayout;

// The file tree: one section per folder group, the hidden section at the
// bottom, and the confirmations and move sheet of the panel's state.
// Rebuilt from the panel after each change (never in the middle of a drag).
class DirectoryPanelView : public QScrollArea
{
    Q_OBJECT
public:
    explicit DirectoryPanelView(DirectoryPanel *panel, QWidget *parent = nullptr);

    DirectoryPanel *panel() const { return m_panel; }
    bool isSectionExpanded(const QString &directoryPath) const { return m_expanded.value(directoryPath, true); }
    void setSectionExpanded(const QString &directoryPath, bool expanded);
    DirectoryMoveSheet *moveSheet() const;

public slots:
    // Rebuilds the rows now (queued after every change).
    void refresh();

private:
    void scheduleRefresh();
    void presentConfirmations();

    DirectoryPanel *m_panel;
    QWidget *m_content = nullptr;
    QHash<QString, bool> m_expanded;
    bool m_refreshQueued = false;
    QPointer<QMessageBox> m_extensionAlert;
    QPointer<QMessageBox> m_deleteAlert;
    QPointer<DirectoryMoveSheet> m_moveSheet;
    QString m_moveSheetTargetID;
};
