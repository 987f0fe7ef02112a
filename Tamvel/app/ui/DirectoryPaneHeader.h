#pragma once

#include <QWidget>

class QToolButton;

// The file tree pane's header: its title, the project folder shown in the
// file manager (while there is one) and the folder importer's button.
class DirectoryPaneHeader : public QWidget
{
    Q_OBJECT
public:
    explicit DirectoryPaneHeader(QWidget *parent = nullptr);

    // The folder the reveal button opens; empty hides it.
    void setProjectRootPath(const QString &path);

signals:
    void openProjectInFinder(const QString &folder);
    void showProjectFolderImporter();

private:
    QString m_projectRootPath;
    QToolButton *m_reveal;
    QToolButton *m_select;
};
