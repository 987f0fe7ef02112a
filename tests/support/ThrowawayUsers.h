#pragma once

// Local accounts a test runs processes as (root only), made for one run and
// removed again however the test ends.
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

// A user's ids, to run a process as.
struct UserIdentity
{
    uid_t uid;
    gid_t gid;
};

// Users made for one test run: random names, no password, no home, no group
// or subordinate ids of their own; removed again when this goes.
class ThrowawayUsers
{
public:
    struct User
    {
        QString name;
        UserIdentity identity;
    };

    ~ThrowawayUsers()
    {
        for (const User &user : std::as_const(m_users))
            QProcess::execute(QStringLiteral("/usr/sbin/userdel"), {user.name});
    }

    // Empty with the reason when one could not be made.
    QString add(int count)
    {
        for (int i = 0; i < count; ++i) {
            QString name = QStringLiteral("tvt");
            for (int c = 0; c < 9; ++c)
                name += QLatin1Char("abcdefghijklmnopqrstuvwxyz0123456789"[QRandomGenerator::global()->bounded(36)]);
            int status = -1;
            // The password files are locked while another program writes them.
            for (int attempt = 0; attempt < 10 && status != 0; ++attempt) {
                if (attempt > 0)
                    QTest::qWait(200);
                status = QProcess::execute(QStringLiteral("/usr/sbin/useradd"),
                                           {QStringLiteral("--no-create-home"), QStringLiteral("--no-user-group"),
                                            QStringLiteral("--no-log-init"), QStringLiteral("--shell"),
                                            QStringLiteral("/usr/sbin/nologin"), QStringLiteral("-K"),
                                            QStringLiteral("SUB_UID_COUNT=0"), QStringLiteral("-K"),
                                            QStringLiteral("SUB_GID_COUNT=0"), name});
            }
            const passwd *entry = status == 0 ? ::getpwnam(name.toUtf8().constData()) : nullptr;
            if (!entry)
                return QStringLiteral("useradd %1 failed with %2").arg(name).arg(status);
            m_users.append({name, {entry->pw_uid, entry->pw_gid}});
        }
        return QString();
    }

    // The same, once this process is known to be able to: empty, or why not
    // (not root, a program missing). programs: those the test runs as the
    // users, looked for too.
    QString addWherePossible(int count, const QStringList &programs)
    {
        if (::geteuid() != 0)
            return QStringLiteral("making the accounts these tests run as needs root");
        for (const QString &program : QStringList{"/usr/sbin/useradd", "/usr/sbin/userdel"} + programs)
            if (!QFile::exists(program))
                return program + QStringLiteral(" is missing");
        return add(count);
    }

    const User &operator[](qsizetype i) const { return m_users.at(i); }

private:
    QList<User> m_users;
};
