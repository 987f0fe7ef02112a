#include "app/ui/TreePaneBinder.h"

#include "filetree/DirectoryPanel.h"
#include "filetree/DirectoryPanelWorkspace.h"
#include "filetree/ui/DirectoryPanelView.h"

TreePaneBinder::TreePaneBinder(ProjectWorkspace &workspace, QObject *parent)
    : QObject(parent)
{
    m_panel = new DirectoryPanel(&workspace, this);
    connectDirectoryPanel(*m_panel, workspace);
    auto *view = new DirectoryPanelView(m_panel);
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, QColor(38, 38, 42));
    view->setPalette(palette);
    m_view = view;
}
