#pragma once

#include "preview/PreviewTypes.h"

#include <QObject>

class BottomToolbar;
class PreviewPaneBinder;
class ProjectWorkspace;
class PropertiesController;
class ToolbarActions;

// The bottom toolbar's wiring: its state drawn from the open project, the
// modes, the preview's page and history and the panes shown, and its
// autosave control following the countdown and the running save.
class ToolbarBinder : public QObject
{
    Q_OBJECT
public:
    struct PanesShown
    {
        bool tree = true;
        bool preview = true;
        bool editor = true;
        bool chat = true;
    };

    ToolbarBinder(ProjectWorkspace &workspace, ToolbarActions &actions, PropertiesController &properties,
                  const PreviewPaneBinder &preview, QObject *parent = nullptr);

    BottomToolbar *view() const { return m_view; }
    void update(const PanesShown &panes, PreviewDeviceMode deviceMode);

private:
    void updateAutosave();

    ProjectWorkspace &m_workspace;
    ToolbarActions &m_actions;
    PropertiesController &m_properties;
    const PreviewPaneBinder &m_preview;
    BottomToolbar *m_view = nullptr;
};
