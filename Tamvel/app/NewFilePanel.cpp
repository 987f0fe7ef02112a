#include "app/NewFilePanel.h"

#include "workspace/ProjectWorkspace.h"

NewFilePanel::NewFilePanel(ProjectWorkspace &workspace, QObject *parent)
    : QObject(parent)
    , m_workspace(workspace)
{
}

void NewFilePanel::present()
{
    m_fileName.clear();
    m_collisionMessage.clear();
    m_shown = true;
    emit changed();
}

void NewFilePanel::cancel()
{
    close();
}

void NewFilePanel::close()
{
    m_fileName.clear();
    m_collisionMessage.clear();
    m_shown = false;
    emit changed();
}

void NewFilePanel::setFileName(const QString &name)
{
    if (m_fileName == name)
        return;
    m_fileName = name;
    emit changed();
}

void NewFilePanel::create()
{
    const std::optional<QString> refused = m_workspace.createNewFile(m_fileName);
    if (!refused) {
        close();
        return;
    }
    if (refused->isEmpty())
        return;
    m_collisionMessage = *refused;
    emit changed();
}
