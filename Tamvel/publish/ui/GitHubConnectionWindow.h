#pragma once

#include "publish/git/SavedGitHubConnections.h"
#include "publish/ui/PublishPaneParts.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class GitHubConnectionModel;
class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QVBoxLayout;
class BusySpinner;
class ActivityCard;
class PaneScrollAnchor;
class RoundedPanel;

// The GitHub pane: sign in with a device code, pick or type a repository,
// push the open project to it or pull it into a new folder that opens as the
// project, and follow the run in the ACTIVITY card. A view over
// GitHubConnectionModel; the Export window builds it without its header.
class GitHubConnectionWindow : public QWidget
{
    Q_OBJECT
public:
    // The pane takes the model it shows.
    GitHubConnectionWindow(bool showsHeader, GitHubConnectionModel *model, QWidget *parent = nullptr);
    ~GitHubConnectionWindow() override;

    GitHubConnectionModel *model() const { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build(bool showsHeader);
    QWidget *makeHeader();
    QWidget *makeSignInCard();
    QWidget *makeDetailsCard();
    QWidget *makeTransferCard();
    void refresh();
    void rebuildSavedRows();
    // The folder panel is awaited: the window goes on while it is up.
    QCoro::Task<> choosePullFolder();

    GitHubConnectionModel *m_model = nullptr;
    QList<SavedGitHubConnection> m_shownSaved;

    QWidget *m_signedInBlock = nullptr;
    QLabel *m_signedInText = nullptr;
    QLabel *m_signedInStatus = nullptr;
    QWidget *m_signedOutBlock = nullptr;
    std::optional<SignInButton> m_signIn;
    QWidget *m_codeNotice = nullptr;
    QLabel *m_userCode = nullptr;
    QLabel *m_signedOutStatus = nullptr;

    RoundedPanel *m_savedCard = nullptr;
    QVBoxLayout *m_savedRows = nullptr;

    QLineEdit *m_connectionName = nullptr;
    QLineEdit *m_repositoryURL = nullptr;
    QLineEdit *m_username = nullptr;
    QLineEdit *m_token = nullptr;
    QLineEdit *m_commitMessage = nullptr;
    QAbstractButton *m_clearToken = nullptr;
    QLabel *m_tokenNote = nullptr;
    QCheckBox *m_remember = nullptr;
    QLabel *m_keyringNotice = nullptr;

    QPushButton *m_pushButton = nullptr;
    QPushButton *m_pullButton = nullptr;
    QList<BusySpinner *> m_transferSpinners;
    QLabel *m_noProjectNote = nullptr;

    ActivityCard *m_activityCard = nullptr;
    PaneScrollAnchor *m_anchor = nullptr;
};
