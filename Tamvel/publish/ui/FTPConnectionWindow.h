#pragma once

#include "publish/server/FTPConnectionController.h"

#include <QWidget>

class ProjectContext;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class ActivityCard;
class PaneScrollAnchor;
class QVBoxLayout;
class RoundedPanel;

// The server destination of the Export and Publish window: FTP or SFTP,
// saved connections, the server's details, push and pull, and the activity
// log. Its state and actions live in FTPConnectionController; its fields,
// buttons and activity card are the publish panes' own (PublishPaneParts).
class FTPConnectionWindow : public QWidget, private ServerTransferPanels
{
    Q_OBJECT
public:
    // Pushes the project open in project.
    explicit FTPConnectionWindow(ProjectContext &project, ServerTransferSetup setup = {}, QWidget *parent = nullptr);
    ~FTPConnectionWindow() override;

    FTPConnectionController &controller() { return *m_controller; }

    QPushButton *pushButton() const { return m_push; }
    QPushButton *pullButton() const { return m_pull; }
    QListView *logView() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<std::optional<QString>> chooseDownloadFolder() override;
    QCoro::Task<bool> confirmPullIntoFolderWithFiles(QString folder) override;

    QWidget *makeHeaderCard();
    QWidget *makeDetailsCard();
    QWidget *makeActionsCard();
    void rebuildSavedConnections();
    void updateForm();
    void updateActions();

    ProjectContext &m_project;
    FTPConnectionController *m_controller = nullptr;
    QVBoxLayout *m_column = nullptr;
    RoundedPanel *m_savedCard = nullptr;
    std::optional<QList<SavedFTPConnection>> m_shownSaved;
    QVBoxLayout *m_savedRows = nullptr;
    QList<QAbstractButton *> m_protocolSegments;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_host = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_password = nullptr;
    QLineEdit *m_remotePath = nullptr;
    QCheckBox *m_remember = nullptr;
    QLabel *m_keyringNotice = nullptr;
    QPushButton *m_push = nullptr;
    QPushButton *m_pull = nullptr;
    QList<QWidget *> m_spinners;
    QLabel *m_noProjectNote = nullptr;
    ActivityCard *m_activityCard = nullptr;
    PaneScrollAnchor *m_anchor = nullptr;
};
