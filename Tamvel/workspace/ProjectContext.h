#pragma once

#include <QObject>
#include <QUrl>

// The open project's folder and unsaved-changes flag, mirrored for the
// windows that live outside the main window. One shared instance; main thread.
class ProjectContext : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl projectRootURL READ projectRootURL WRITE setProjectRootURL NOTIFY projectRootURLChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges WRITE setHasUnsavedChanges NOTIFY hasUnsavedChangesChanged)
public:
    // The program's one instance; a test makes its own.
    static ProjectContext &shared();
    ProjectContext() = default;

    QUrl projectRootURL() const { return m_projectRootURL; } // empty while untitled
    void setProjectRootURL(const QUrl &url);
    bool hasUnsavedChanges() const { return m_hasUnsavedChanges; }
    void setHasUnsavedChanges(bool value);

signals:
    void projectRootURLChanged();
    void hasUnsavedChangesChanged();

private:
    QUrl m_projectRootURL;
    bool m_hasUnsavedChanges = false;
};
