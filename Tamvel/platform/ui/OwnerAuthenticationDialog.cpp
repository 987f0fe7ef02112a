#include "platform/ui/OwnerAuthenticationDialog.h"

#include "platform/OwnerAuthentication.h"
#include "platform/ui/Theme.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

OwnerAuthenticationDialog::OwnerAuthenticationDialog(const QString &reason, const QString &errorText, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Enter Your Password"));
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(reason);
    title->setWordWrap(true);
    title->setObjectName(QStringLiteral("reason"));
    layout->addWidget(title);
    auto *hint = new QLabel(QStringLiteral("Enter your login password to allow this."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    m_password = new QLineEdit;
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setPlaceholderText(QStringLiteral("Password"));
    layout->addWidget(m_password);
    auto *error = new QLabel(errorText);
    error->setObjectName(QStringLiteral("error"));
    error->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::errorText().name()));
    error->setVisible(!errorText.isEmpty());
    layout->addWidget(error);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    m_password->setFocus();
}

QString OwnerAuthenticationDialog::password() const
{
    return m_password->text();
}

QCoro::Task<std::optional<QString>> OwnerAuthenticationDialog::ask(QString reason, QString errorText)
{
    // Not deleted on close: the awaited signal resumes this coroutine through a
    // queued call with the dialog as context, which a deleted dialog never gets.
    // Over the window that asked, never over an earlier prompt on its way out.
    QWidget *parent = QApplication::activeWindow();
    while (qobject_cast<OwnerAuthenticationDialog *>(parent))
        parent = parent->parentWidget();
    QPointer<OwnerAuthenticationDialog> dialog = new OwnerAuthenticationDialog(reason, errorText, parent);
    dialog->open();
    QCoro::Task<int> finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await std::move(finished);
    if (!dialog)
        co_return std::nullopt;
    std::optional<QString> password;
    if (result == QDialog::Accepted)
        password = dialog->password();
    dialog->deleteLater();
    co_return password;
}

QCoro::Task<std::optional<QString>> OwnerAuthenticationDialogPrompt::askForPassword(QString reason, QString errorText)
{
    return OwnerAuthenticationDialog::ask(std::move(reason), std::move(errorText));
}
