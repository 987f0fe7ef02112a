#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Confirms that the person at the computer is its owner before a secret is
// shown. The application's is LoginPasswordAuthentication over the password
// dialog and PAM; tests pass their own at construction.
class OwnerAuthentication
{
public:
    virtual ~OwnerAuthentication() = default;
    // True once the owner is confirmed; false when the person cancels or the
    // check fails.
    virtual QCoro::Task<bool> authenticate(QString reason) = 0;
};

// The question for the password.
class PasswordPrompt
{
public:
    virtual ~PasswordPrompt() = default;
    // Shows the question and gives the typed password, or none when the user
    // cancels. errorText is empty on the first try and says why on later ones.
    virtual QCoro::Task<std::optional<QString>> askForPassword(QString reason, QString errorText) = 0;
};

// Whether a password is the user's own.
class PasswordCheck
{
public:
    virtual ~PasswordCheck() = default;
    virtual QCoro::Task<bool> checkPassword(QString userName, QString password) = 0;
};

// The system's check: PAM's "login" stack on a worker thread. The password is
// never logged.
class PamPasswordCheck final : public PasswordCheck
{
public:
    QCoro::Task<bool> checkPassword(QString userName, QString password) override;
};

// Asks for the user's own login password, up to maximumAttempts times.
// prompt and check outlive it.
class LoginPasswordAuthentication final : public OwnerAuthentication
{
public:
    static constexpr int maximumAttempts = 3;

    LoginPasswordAuthentication(PasswordPrompt &prompt, PasswordCheck &check);

    // False when the user cancels or after maximumAttempts wrong passwords.
    QCoro::Task<bool> authenticate(QString reason) override;

    static QString currentUserName();

private:
    PasswordPrompt &m_prompt;
    PasswordCheck &m_check;
};
