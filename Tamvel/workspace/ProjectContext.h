#pragma once

#include <QObject>
#include <QUrl>

// The open project's folder and unsaved-changes flag, mirrored for the
// windows that live outside the main window. The app makes one and hands it
// to the workspace and the export window; main thread.
class ProjectContext : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QUrl projectRootURL READ projectRootURL WRITE setProjectRootURL NOTIFY projectRootURLChanged)
    Q_PROPERTY(bool hasUnsavedChanges READ hasUnsavedChanges WRITE setHasUnsavedChanges NOTIFY hasUnsavedChangesChanged)
public:
    explicit ProjectContext(QObject *parent = nullptr) : QObject(parent) {}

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
