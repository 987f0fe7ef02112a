#pragma once

#include "platform/OwnerAuthentication.h"

#include <QDialog>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QLineEdit;

// Asks for the user's login password, window-modal over parent.
class OwnerAuthenticationDialog : public QDialog
{
    Q_OBJECT
public:
    OwnerAuthenticationDialog(const QString &reason, const QString &errorText, QWidget *parent = nullptr);

    QString password() const;

    // The typed password, or none when the user cancels.
    static QCoro::Task<std::optional<QString>> ask(QString reason, QString errorText);

private:
    QLineEdit *m_password;
};

// Asks through the dialog, over the active window.
class OwnerAuthenticationDialogPrompt final : public PasswordPrompt
{
public:
    QCoro::Task<std::optional<QString>> askForPassword(QString reason, QString errorText) override;
};

// The application's owner check: the login password, asked in the dialog and
// checked by PAM.
class SystemOwnerAuthentication final : public OwnerAuthentication
{
public:
    QCoro::Task<bool> authenticate(QString reason) override { return m_login.authenticate(std::move(reason)); }

private:
    OwnerAuthenticationDialogPrompt m_prompt;
    PamPasswordCheck m_pam;
    LoginPasswordAuthentication m_login{m_prompt, m_pam};
};
