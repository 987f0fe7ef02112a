/*
 * Turns what Git printed, or a failure the caller has already recognised, into a GitHubError with
 * a kind, a description to show and a detail. For Git's output, fromGitOutput sorts the text by
 * known phrases through kindOfGitOutput, then uses a ready sentence or builds one around Git's own
 * words from gitReason. Text that matches no phrase ends in commandFailed. The remaining factories
 * each build one kind directly and look at no output.
 */
#include "publish/git/GitHubError.h"

#include "publish/git/GitHubHosts.h"

namespace {

bool containsAny(const QString &text, std::initializer_list<const char *> signs)
{
    for (const char *sign : signs) {
        if (text.contains(QLatin1String(sign), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Git's text without its "fatal: " or "error: " labels, one line.
QString gitReason(const QString &text)
{
    QStringList lines;
    for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        // Each label comes off at most once and in this order: "fatal: error: x" becomes "x", but
        // "error: fatal: x" keeps "fatal: x".
        for (const char *label : {"fatal: ", "error: "}) {
            if (line.startsWith(QLatin1String(label)))
                line = line.mid(int(qstrlen(label)));
        }
        // Output of nothing but blank and hint lines gives an empty string, which commandFailed
        // allows for.
        if (!line.isEmpty() && !line.startsWith(QLatin1String("hint: ")))
            lines << line;
    }
    return lines.join(u' ');
}

// Opens with "This means", so it only reads right after Git's own reason, where fromGitOutput puts
// it.
QString pushAccessExplanation()
{
    return QStringLiteral("This means the signed-in GitHub account or token doesn't have push access to this exact "
                          "repository. Check that: you're signed in as the account that owns (or is a collaborator on) "
                          "this repo, the repository URL is correct, and if you pasted a personal access token by hand, "
                          "it has the \"repo\" scope (classic) or \"Contents: Read and write\" (fine-grained) for this "
                          "repository. If you signed in with Sign In with GitHub, try signing out and back in to refresh "
                          "the authorization.");
}

} // namespace

// m_what is converted from the member because the description parameter has been moved from by
// then; m_description therefore has to be declared before m_what in the class.
GitHubError::GitHubError(Kind kind, QString description, QString detail)
    : m_kind(kind)
    , m_description(std::move(description))
    , m_detail(std::move(detail))
    , m_what(m_description.toUtf8())
{
}

// The first matching group wins: text with both "returned error: 403" and "Repository not found"
// is noPushAccess. The phrases are English, so translated messages can fall through to
// commandFailed.
GitHubError::Kind GitHubError::kindOfGitOutput(const QString &text)
{
    if (containsAny(text, {"could not read Username", "could not read Password", "Authentication failed",
                           "Invalid username or password", "returned error: 401"}))
        return Kind::signInRefused;
    // The repository's name stands between "Permission to" and "denied", so the two are looked for
    // separately, as are the two ends of the quoted address in the next test.
    if (containsAny(text, {"write access to repository not granted", "returned error: 403"})
        || (text.contains(QLatin1String("Permission to"), Qt::CaseInsensitive) && text.contains(QLatin1String("denied"))))
        return Kind::noPushAccess;
    if (containsAny(text, {"Repository not found", "returned error: 404", "does not appear to be a git repository"})
        || (text.contains(QLatin1String("repository '")) && text.contains(QLatin1String("' not found"))))
        return Kind::repositoryNotFound;
    if (containsAny(text, {"Could not resolve host", "Failed to connect to", "Couldn't connect to server", "Connection timed out",
                           "Operation timed out", "Connection refused", "Network is unreachable", "Connection reset"}))
        return Kind::gitHubUnreachable;
    return Kind::commandFailed;
}

// Nothing is masked here, and noPushAccess and commandFailed show Git's words in the description,
// so a token has to be masked before the call.
GitHubError GitHubError::fromGitOutput(const QString &maskedText)
{
    switch (kindOfGitOutput(maskedText)) {
    case Kind::signInRefused:
        return GitHubError(Kind::signInRefused,
                           QStringLiteral("GitHub didn't accept the sign-in for this repository. Sign in with GitHub again, or "
                                          "paste a personal access token that can reach the repository, then try again."),
                           maskedText);
    case Kind::noPushAccess:
        // Git's own words, then what they mean here.
        return GitHubError(Kind::noPushAccess,
                           gitReason(maskedText) + QStringLiteral("\n\n") + pushAccessExplanation(), maskedText);
    case Kind::repositoryNotFound:
        return GitHubError(Kind::repositoryNotFound,
                           QStringLiteral("GitHub has no repository at this address that this account can see. Check the "
                                          "repository URL, and create the repository on GitHub first if it doesn't exist yet."),
                           maskedText);
    case Kind::gitHubUnreachable:
        return GitHubError(Kind::gitHubUnreachable,
                           QStringLiteral("Tamvel couldn't reach GitHub. Check your internet connection, then try again."),
                           maskedText);
    default:
        return commandFailed(maskedText);
    }
}

// An "error: bad path" line followed by a hint is shown as "Git stopped before it finished: bad
// path", while the detail keeps both lines.
GitHubError GitHubError::commandFailed(const QString &detail)
{
    const QString reason = gitReason(detail);
    return GitHubError(Kind::commandFailed,
                       reason.isEmpty() ? QStringLiteral("Git stopped before it finished. Try again.")
                                        : QStringLiteral("Git stopped before it finished: ") + reason,
                       detail);
}

GitHubError GitHubError::fileSystem(const QString &sentence)
{
    return GitHubError(Kind::fileSystem, sentence, sentence);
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

// kindOfGitOutput never returns this kind, so a caller that recognises a rejected push has to ask
// for it here.
GitHubError GitHubError::pushRejected()
{
    return GitHubError(Kind::pushRejected,
                       QStringLiteral("GitHub got new changes while Tamvel was combining them with this project, so nothing "
                                      "was pushed. Push again."));
}

// A name that itself holds "%1" is shown unchanged, since arg doesn't scan the text it puts in.
GitHubError GitHubError::destinationExists(const QString &folderName)
{
    return GitHubError(Kind::destinationExists,
                       QStringLiteral("A folder named “%1” with files in it is already there. Choose another folder for the "
                                      "pull, or move that folder away first.")
                           .arg(folderName));
}
