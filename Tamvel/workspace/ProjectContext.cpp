/*
 * Each setter returns early on an equal value, so a binding that writes back what it read starts
 * no signal loop.
 */
#include "workspace/ProjectContext.h"


void ProjectContext::setProjectRootURL(const QUrl &url)
{
    if (m_projectRootURL == url)
        return;
    m_projectRootURL = url;
    emit projectRootURLChanged();
}

void ProjectContext::setHasUnsavedChanges(bool value)
{
    if (m_hasUnsavedChanges == value)
        return;
    m_hasUnsavedChanges = value;
    emit hasUnsavedChangesChanged();
}
