#pragma once

#include "publish/git/GitHubDeviceSignIn.h"
#include "publish/git/GitHubPushPipeline.h"
#include "publish/git/SavedGitHubConnections.h"

#include <QObject>
#include <QString>

#include <optional>

class QStringListModel;

// Where the text in the token field came from; it never picks a token.
enum class GitHubTokenSource { none, signIn, savedConnection };

// The state and actions of the GitHub pane: the device sign-in, the
// repository details with their saved list, and the push and pull jobs with
// their activity log. A push or pull always uses the three fields as they
// stand. Jobs are not cancelled when the pane goes away; their late writes
// are dropped. Main thread.
class GitHubConnectionModel : public QObject
{
    Q_OBJECT
public:
    // Keyring account of the sign-in's token and settings key of its login.
    static inline const QString signInTokenAccount = QStringLiteral("github-device-token");
    static inline const QString signedInLoginKey = QStringLiteral("TamvelGitHubSignedInLogin");
    static inline const QString defaultCommitMessage = QStringLiteral("Update from Tamvel");

    explicit GitHubConnectionModel(GitHubSignInClock &clock = GitHubSignInClock::system(), QObject *parent = nullptr);

    // ---- State ----
    QList<SavedGitHubConnection> savedConnections() const { return m_savedConnections; }
    QString connectionName() const { return m_connectionName; }
    QString repositoryURL() const { return m_repositoryURL; }
    QString username() const { return m_username; }
    QString personalAccessToken() const { return m_personalAccessToken; }
    QString commitMessage() const { return m_commitMessage; }
    bool rememberInKeychain() const { return m_rememberInKeychain; }
    bool isBusy() const { return m_isBusy; }
    QStringList logLines() const;
    // The log as a list model: lines are appended as rows, never reset one by one.
    QStringListModel *logModel() const { return m_log; }
    std::optional<QString> errorMessage() const { return m_errorMessage; }
    bool isAuthorizing() const { return m_isAuthorizing; }
    std::optional<GitHubDeviceCodeResponse> deviceCodeInfo() const { return m_deviceCodeInfo; }
    std::optional<QString> authStatusMessage() const { return m_authStatusMessage; }
    std::optional<QString> signedInAs() const { return m_signedInAs; }
    GitHubTokenSource tokenSource() const { return m_tokenSource; }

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
    void appendGitHubLog(const QString &line);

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
    void failGitHubSignIn(const QString &description);
    void finishTransfer(const std::optional<QString> &error);

    GitHubSignInClock &m_clock;
    QList<SavedGitHubConnection> m_savedConnections;
    QString m_connectionName;
    QString m_repositoryURL;
    QString m_username;
    QString m_personalAccessToken;
    QString m_commitMessage = defaultCommitMessage;
    bool m_rememberInKeychain = false;
    bool m_isBusy = false;
    QStringListModel *m_log = nullptr;
    std::optional<QString> m_errorMessage;
    bool m_isAuthorizing = false;
    std::optional<GitHubDeviceCodeResponse> m_deviceCodeInfo;
    std::optional<QString> m_authStatusMessage;
    std::optional<QString> m_signedInAs;
    GitHubTokenSource m_tokenSource = GitHubTokenSource::none;
    std::optional<QString> m_lastAutoFilledToken;

    friend struct GitHubConnectionJobs;
};
