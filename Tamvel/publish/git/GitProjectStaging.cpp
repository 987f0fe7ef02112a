#include "publish/git/GitProjectStaging.h"

#include "publish/DeployIgnoredNames.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <sys/stat.h>

namespace GitProjectStaging {

using GitCommandRunner::joinNames;
using GitCommandRunner::runWithNames;
using GitCommandRunner::splitNames;

QList<ListedPath> parseTaggedListing(const QByteArray &listing)
{
    QList<ListedPath> paths;
    for (const QByteArray &entry : splitNames(listing)) {
        if (entry.size() > 2 && entry.at(1) == ' ')
            paths.append({entry.mid(2), entry.at(0)});
    }
    return paths;
}

Decision decide(const QString &folder, const QList<ListedPath> &listing)
{
    const QByteArray root = QFile::encodeName(folder) + '/';
    Decision decision;
    for (const ListedPath &listed : listing) {
        // A folder that holds a repository of its own is staged as git stages one.
        const QByteArray path = listed.path.endsWith('/') ? listed.path.chopped(1) : listed.path;
        const QByteArray native = root + path;
        struct stat status;
        const bool present = ::lstat(native.constData(), &status) == 0;
        const bool isPrivate = DeployIgnoredNames::isPrivatePath(path);
        if (listed.tag == 'S') {
            // Kept out of the folder when it arrived: left as it came until the person makes that name.
            if (present && !isPrivate)
                decision.staged.append(path);
            continue;
        }
        if (isPrivate)
            decision.excluded.append(path);
        else if (!present || S_ISLNK(status.st_mode) || S_ISDIR(status.st_mode))
            decision.staged.append(path);
        else if (S_ISREG(status.st_mode) && !DeployIgnoredNames::beginsPrivateKeyFile(native))
            decision.staged.append(path);
        else
            decision.excluded.append(path);
    }
    return decision;
}

QCoro::Task<void> stageProject(GitCommandRunner::GitWorkTree where)
{
    auto listing = runWithNames({QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("-t"), QStringLiteral("--others"),
                                 QStringLiteral("--cached"), QStringLiteral("--exclude-standard")},
                                where);
    const QList<ListedPath> listed = parseTaggedListing(co_await listing);
    // Files' first bytes are read: off the caller's thread.
    auto deciding = QtConcurrent::run([folder = where.folder, listed] { return decide(folder, listed); });
    const Decision decision = co_await deciding;
    if (!decision.staged.isEmpty()) {
        auto staging = runWithNames({QStringLiteral("update-index"), QStringLiteral("--add"), QStringLiteral("--remove"),
                                     QStringLiteral("-z"), QStringLiteral("--stdin")},
                                    where, joinNames(decision.staged));
        co_await staging;
    }
    QList<QByteArray> excluded = decision.excluded;
    // The index is what a commit sends: whatever put a private name there, it leaves.
    auto reading = runWithNames({QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("-t"), QStringLiteral("--cached")}, where);
    for (const ListedPath &entry : parseTaggedListing(co_await reading)) {
        if (entry.tag != 'S' && DeployIgnoredNames::isPrivatePath(entry.path) && !excluded.contains(entry.path))
            excluded.append(entry.path);
    }
    if (!excluded.isEmpty()) {
        auto removing = runWithNames({QStringLiteral("update-index"), QStringLiteral("--force-remove"), QStringLiteral("-z"),
                                      QStringLiteral("--stdin")},
                                     where, joinNames(excluded));
        co_await removing;
    }
}

} // namespace GitProjectStaging
