#pragma once

#include "account/ErrorDescription.h"

#include <QByteArray>
#include <QString>

#include <exception>

// The failure of anything that runs git: what kind of failure it is, the
// sentence a person reads (what happened and what to do), and git's own
// words, credentials masked, for whoever needs them.
class GitHubError : public std::exception, public DescribedError
{
public:
    enum class Kind {
        commandFailed,        // git stopped for a reason of its own; its words are the detail
        gitNotFound,
        invalidRepositoryURL,
        signInRefused,        // GitHub took no token, or not this one
        noPushAccess,         // the account may read but not write the repository
        repositoryNotFound,   // no such repository, or none this account can see
        gitHubUnreachable,    // no connection to GitHub at all
        pushRejected,         // GitHub holds history the folder still lacks after combining
        destinationExists,    // a pull's folder is there already, with files in it
        fileSystem            // a local file or folder of the run; the detail is the sentence
    };

    // Git's failure read from its words (git speaks English to the runner).
    static GitHubError fromGitOutput(const QString &maskedText);
    static GitHubError commandFailed(const QString &detail);
    static GitHubError fileSystem(const QString &sentence);
    static GitHubError gitNotFound();
    static GitHubError invalidRepositoryURL();
    static GitHubError pushRejected();
    static GitHubError destinationExists(const QString &folderName);

    // The kind git's (English) words describe.
    static Kind kindOfGitOutput(const QString &text);

    Kind kind() const { return m_kind; }
    QString description() const override { return m_description; }
    QString detail() const { return m_detail; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    GitHubError(Kind kind, QString description, QString detail = {});

    Kind m_kind;
    QString m_description;
    QString m_detail;
    QByteArray m_what;
};
