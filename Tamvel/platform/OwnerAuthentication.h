#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Confirms that the person at the computer is its owner before a secret is
// shown: asks for the user's own login password and checks it with PAM.
namespace OwnerAuthentication {

// The question for the password; the views install their dialog at start-up.
class PasswordPrompt
{
public:
    virtual ~PasswordPrompt() = default;
    // Shows the question and gives the typed password, or none when the user
    // cancels. errorText is empty on the first try and says why on later ones.
    virtual QCoro::Task<std::optional<QString>> askForPassword(QString reason, QString errorText) = 0;
};

// prompt (none: no prompt) stays while installed.
void setPasswordPrompt(PasswordPrompt *prompt);

constexpr int maximumAttempts = 3;

// True once a typed password checks out; false when the user cancels, after
// maximumAttempts wrong passwords, or when no prompt is installed.
QCoro::Task<bool> authenticate(QString reason);

// Checks userName's password with PAM on a worker thread. The password is
// never logged.
QCoro::Task<bool> checkPassword(QString userName, QString password);

QString currentUserName();

// Tests decide the outcome of authenticate() without a prompt or PAM; none
// restores the real path.
void setAnswerForTesting(std::optional<bool> answer);

// Tests keep the prompt and stand in for PAM only; unset restores PAM.
using PasswordCheck = std::function<bool(const QString &password)>;
void setPasswordCheckForTesting(PasswordCheck check);

} // namespace OwnerAuthentication
