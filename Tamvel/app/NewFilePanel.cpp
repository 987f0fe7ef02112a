#include "app/NewFilePanel.h"

#include "workspace/ProjectWorkspace.h"

NewFilePanel::NewFilePanel(ProjectWorkspace &workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{
}

void NewFilePanel::setNewFilePanelShown(bool shown)
{
    m_newFileName.clear();
    m_newFileCollisionMessage.clear();
    m_showNewFilePanel = shown;
    emit changed();
}

void NewFilePanel::setNewFileName(const QString &name)
{
    if (m_newFileName == name)
        return;
    m_newFileName = name;
    emit changed();
}

void NewFilePanel::createNewFile()
{
    const Result<void, QString> created = m_workspace.createNewFile(m_newFileName);
    if (created) {
        setNewFilePanelShown(false);
        return;
    }
    if (created.error().isEmpty())
        return;
    m_newFileCollisionMessage = created.error();
    emit changed();
}
