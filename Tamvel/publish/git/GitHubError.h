#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// The failure of anything that runs git. The description is shown to the
// user unchanged: a git message in it has already had its credentials masked.
class GitHubError : public std::exception
{
public:
    enum class Kind { commandFailed, gitNotFound, invalidRepositoryURL };

    static GitHubError commandFailed(const QString &message);
    static GitHubError gitNotFound();
    static GitHubError invalidRepositoryURL();

    Kind kind() const { return m_kind; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    GitHubError(Kind kind, QString description);

    Kind m_kind;
    QString m_description;
    QByteArray m_what;
};
