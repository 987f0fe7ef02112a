#pragma once

#include "publish/PublishActivity.h"
#include "publish/git/GitHubDeviceSignIn.h"
#include "publish/git/GitHubHosts.h"
#include "publish/git/GitHubPushPipeline.h"
#include "publish/git/SavedGitHubConnections.h"

#include "platform/HttpCancelToken.h"

#include <QObject>
#include <QString>

#include <optional>

// Where the text in the token field came from; it never picks a token.
enum class GitHubTokenSource { none, signIn, savedConnection };

// The state and actions of the GitHub pane: the device sign-in, the
// repository details with their saved list, and the push and pull jobs with
// their activity. A push or pull always uses the three fields as they stand.
// Jobs are not cancelled when the pane goes away, their late writes are
// dropped; a sign-in still waiting for approval stops polling then. Tokens
// are read from and written to the keyring off the main thread. Main thread.
class ProjectContext;

class GitHubConnectionModel : public QObject
{
    Q_OBJECT
public:
    // Settings key of the sign-in's login (its token: KeyringAccounts::gitHubDeviceToken).
    static inline const QString signedInLoginKey = QStringLiteral("TamvelGitHubSignedInLogin");
    static inline const QString defaultCommitMessage = QStringLiteral("Update from Tamvel");

    // project: the open project a push sends; clock: the time and waits of
    // the sign-in's polling; clientID: the OAuth App it signs in to.
    GitHubConnectionModel(ProjectContext &project, Clock &clock,
                                   QString clientID = GitHubOAuthConfig::clientID(), QObject *parent = nullptr);
    ~GitHubConnectionModel() override;

    // ---- State ----
    QList<SavedGitHubConnection> savedConnections() const { return m_savedConnections; }
    QString connectionName() const { return m_connectionName; }
    QString repositoryURL() const { return m_repositoryURL; }
    QString username() const { return m_username; }
    QString personalAccessToken() const { return m_personalAccessToken; }
    QString commitMessage() const { return m_commitMessage; }
    bool rememberInKeychain() const { return m_rememberInKeychain; }
    // The push or pull, and the last failure (of a sign-in too).
    PublishActivity &activity() { return m_activity; }
    const PublishActivity &activity() const { return m_activity; }
    bool isAuthorizing() const { return m_isAuthorizing; }
    std::optional<GitHubDeviceCodeResponse> deviceCodeInfo() const { return m_deviceCodeInfo; }
    std::optional<QString> authStatusMessage() const { return m_authStatusMessage; }
    std::optional<QString> signedInAs() const { return m_signedInAs; }
    GitHubTokenSource tokenSource() const { return m_tokenSource; }
    // A stored token is on its way from the keyring.
    bool isReadingToken() const { return m_tokenReading; }
    // Why the token of the last repository saved isn't in the keyring, until the next push or pull.
    std::optional<QString> keyringNotice() const { return m_keyringNotice; }

    // Each of the three details keeps a character once horizontal blanks are trimmed.
    bool hasRepositoryDetails() const;
    std::optional<GitHubRepositoryCredentials> repositoryCredentials() const;
    bool hasOpenProject() const;

    // ---- Edits from the pane's fields ----
    void setConnectionName(const QString &text);
    void setRepositoryURL(const QString &text);
    void setUsername(const QString &text);
    void setCommitMessage(const QString &text);
    void setRememberInKeychain(bool remember);
    // The user typed into the token field.
    void personalAccessTokenChanged(const QString &text);

    // ---- Actions ----
    // Reloads the saved list and, unless signed in, the stored sign-in.
    void restoreGitHubSignIn();
    void startGitHubSignIn();
    void signOutOfGitHub();
    void applySavedGitHubConnection(const SavedGitHubConnection &entry);
    void removeSavedGitHubConnection(const SavedGitHubConnection &entry);
    void clearPersonalAccessToken();
    void pushToGitHub();
    // parentFolder: what the folder panel gave; the repository goes into a new folder under it.
    void pullIntoNewProject(const QString &parentFolder);
    void openGitHubTokenSettings();

    // The folder a pull would clone into under parentFolder.
    QString pullDestination(const QString &parentFolder) const;

signals:
    void changed();
    // The user code is to go on the clipboard (the pane owns the clipboard).
    void userCodeReadyToCopy(const QString &userCode);

private:
    SavedGitHubConnection connectionRecord(const GitHubRepositoryCredentials &credentials) const;
    void presentGitHubDeviceCode(const GitHubDeviceCodeResponse &reply);
    void completeGitHubSignIn(const QString &login, const QString &token);
    void failGitHubSignIn(PublishFailure failure);
    void startTransfer();
    void finishTransfer(std::optional<PublishFailure> failure);
    QCoro::Task<void> readStoredSignIn(quint64 read);
    QCoro::Task<void> readSavedToken(quint64 read, QUuid id);
    // Stores the sign-in's token and then its login; the login only once the keyring took the token.
    QCoro::Task<void> keepGitHubSignIn(QString login, QString token);
    void useToken(const QString &token, GitHubTokenSource source);

    ProjectContext &m_project;
    Clock &m_clock;
    const QString m_clientID;
    CancelToken m_signInCancel; // cancelled when the model goes
    QList<SavedGitHubConnection> m_savedConnections;
    QString m_connectionName;
    QString m_repositoryURL;
    QString m_username;
    QString m_personalAccessToken;
    QString m_commitMessage = defaultCommitMessage;
    bool m_rememberInKeychain = false;
    PublishActivity m_activity;
    quint64 m_tokenRead = 0; // a keyring read fills the token only while it is the latest
    bool m_tokenReading = false;
    bool m_isAuthorizing = false;
    std::optional<GitHubDeviceCodeResponse> m_deviceCodeInfo;
    std::optional<QString> m_authStatusMessage;
    std::optional<QString> m_signedInAs;
    GitHubTokenSource m_tokenSource = GitHubTokenSource::none;
    std::optional<QString> m_lastAutoFilledToken;
    std::optional<QString> m_keyringNotice;

    friend struct GitHubConnectionJobs;
};
