#pragma once

#include <QObject>

class DirectoryPanel;
class ProjectWorkspace;
class QWidget;

// The file tree's wiring: its panel over the workspace's files, selection
// and hidden marks, and the view drawn from it.
class TreePaneBinder : public QObject
{
    Q_OBJECT
public:
    explicit TreePaneBinder(ProjectWorkspace &workspace, QObject *parent = nullptr);

    DirectoryPanel &panel() const { return *m_panel; }
    QWidget *view() const { return m_view; }

private:
    DirectoryPanel *m_panel = nullptr;
    QWidget *m_view = nullptr;
};
