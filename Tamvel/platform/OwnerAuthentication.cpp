#include "platform/OwnerAuthentication.h"

#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

namespace {

// The PAM stack that checks a login password.
const char *const pamService = "login";

// Answers PAM's hidden-input questions with the password; PAM frees the copies.
int conversation(int count, const pam_message **messages, pam_response **responses, void *data)
{
    if (count <= 0)
        return PAM_CONV_ERR;
    auto *replies = static_cast<pam_response *>(calloc(size_t(count), sizeof(pam_response)));
    if (!replies)
        return PAM_BUF_ERR;
    const char *password = static_cast<const char *>(data);
    for (int i = 0; i < count; ++i) {
        const int style = messages[i]->msg_style;
        if (style == PAM_PROMPT_ECHO_OFF || style == PAM_PROMPT_ECHO_ON)
            replies[i].resp = strdup(password);
    }
    *responses = replies;
    return PAM_SUCCESS;
}

bool pamCheck(const QByteArray &user, QByteArray password)
{
    pam_conv conv{conversation, password.data()};
    pam_handle_t *handle = nullptr;
    int status = pam_start(pamService, user.constData(), &conv, &handle);
    if (status == PAM_SUCCESS)
        status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    if (handle)
        pam_end(handle, status);
    password.fill('\0');
    return status == PAM_SUCCESS;
}

} // namespace

QCoro::Task<bool> PamPasswordCheck::checkPassword(QString userName, QString password)
{
    if (userName.isEmpty() || password.isEmpty())
        co_return false;
    const QByteArray user = userName.toLocal8Bit();
    QByteArray secret = password.toUtf8();
    password.fill(QChar(u'\0'));
    QFuture<bool> checking = QtConcurrent::run(pamCheck, user, secret);
    const bool ok = co_await checking;
    secret.fill('\0');
    co_return ok;
}

LoginPasswordAuthentication::LoginPasswordAuthentication(PasswordPrompt &prompt, PasswordCheck &check)
    : m_prompt(prompt)
    , m_check(check)
{
}

QString LoginPasswordAuthentication::currentUserName()
{
    if (const passwd *entry = getpwuid(getuid()))
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QCoro::Task<bool> LoginPasswordAuthentication::authenticate(QString reason)
{
    QString errorText;
    for (int attempt = 0; attempt < maximumAttempts; ++attempt) {
        QCoro::Task<std::optional<QString>> asking = m_prompt.askForPassword(reason, errorText);
        std::optional<QString> password = co_await std::move(asking);
        if (!password)
            co_return false;
        QCoro::Task<bool> checking = m_check.checkPassword(currentUserName(), *password);
        if (co_await std::move(checking))
            co_return true;
        password->fill(QChar(u'\0'));
        errorText = QStringLiteral("Incorrect password. Try again.");
    }
    co_return false;
}
