#include "publish/git/GitHubError.h"

#include "publish/git/GitHubHosts.h"

GitHubError::GitHubError(Kind kind, QString description)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_what(m_description.toUtf8())
{
}

GitHubError GitHubError::commandFailed(const QString &message)
{
    return GitHubError(Kind::commandFailed, message);
}

GitHubError GitHubError::gitNotFound()
{
    return GitHubError(Kind::gitNotFound, QStringLiteral("Git isn't installed. Install the git package (run \"sudo apt install git\" "
                                                         "in a terminal), then try again."));
}

GitHubError GitHubError::invalidRepositoryURL()
{
    return GitHubError(Kind::invalidRepositoryURL, QStringLiteral("Enter a valid GitHub repository URL, like https://")
                                                       + GitHubHosts::webHost() + QStringLiteral("/owner/repo.git"));
}
