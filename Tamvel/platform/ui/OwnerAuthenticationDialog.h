#pragma once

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

    // Makes this dialog the prompt of OwnerAuthentication.
    static void install();

private:
    QLineEdit *m_password;
};
