#include "publish/git/GitProjectStaging.h"

#include "platform/SecretFiles.h"
#include "platform/WaysOut.h"
#include "publish/OutgoingFiles.h"
#include "publish/server/ServerTransfer.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Why a link of the folder stays out of the repository, which keeps links as
// their text: one that leads out of the project, or names a place by this
// computer's own path, would publish that path.
std::optional<TransferSkip> linkProblem(const QByteArray &native, const QString &canonicalRoot)
{
    char text[PATH_MAX];
    const ssize_t length = ::readlink(native.constData(), text, sizeof text);
    char resolved[PATH_MAX];
    const QString target = ::realpath(native.constData(), resolved) ? QFile::decodeName(resolved) : QString();
    const bool inside = !target.isEmpty() && (target == canonicalRoot || target.startsWith(canonicalRoot + u'/'));
    if (length <= 0 || !inside)
        return TransferSkip::linkOutside;
    if (text[0] == '/')
        return TransferSkip::linkByLocalPath;
    return std::nullopt;
}

OutgoingFiles::Identity outgoingIdentity(const struct stat &status)
{
    return {quint64(status.st_dev), quint64(status.st_ino)};
}

} // namespace

namespace {

// What becomes of one listed path.
struct Verdict
{
    enum class Kind { none, staged, released, excluded };
    Kind kind = Kind::none;
    QString skipped; // the line of a link left out
    std::optional<WaysOut::KeptOut> kept; // what no repository publishes, and why
    // A regular file staged: its identity and number of names, for the hard links among them.
    OutgoingFiles::Identity identity;
    quint64 links = 1;
};

} // namespace

Decision decide(const QString &folder, const QList<ListedPath> &listing, const QSet<QByteArray> &ignored)
{
    const QByteArray root = QFile::encodeName(folder) + '/';
    const QString canonicalRoot = QFileInfo(folder).canonicalFilePath();
    // The application's own folders, where the project holds them: never staged.
    QList<QByteArray> applicationData;
    for (const QString &path : OutgoingFiles::applicationDataPaths()) {
        if (path.startsWith(canonicalRoot + u'/'))
            applicationData << QFile::encodeName(path.mid(canonicalRoot.size() + 1)) + '/';
    }
    const WaysOut::Rules rules(WaysOut::Way::repository, WaysOut::publishedExamples(folder));
    // Each path is judged by itself.
    const auto judge = [&](const ListedPath &listed) -> Verdict {
        using Kind = Verdict::Kind;
        // A folder that holds a repository of its own is staged as git stages one.
        const QByteArray path = listed.path.endsWith('/') ? listed.path.chopped(1) : listed.path;
        const QByteArray native = root + path;
        struct stat status{};
        const bool present = ::lstat(native.constData(), &status) == 0;
        const QString text = QString::fromUtf8(path);
        // Names that aren't UTF-8 meet the list with replacement characters: every private name is ASCII.
        std::optional<WaysOut::KeptOut> byName = rules.keptOutAt(text, listed.path.endsWith('/'));
        for (const QByteArray &own : applicationData) {
            if ((path + '/').startsWith(own))
                byName = WaysOut::KeptOut{QString::fromUtf8(own.chopped(1)), WaysOut::Why::applicationData, true};
        }
        const bool isPrivate = byName && byName->why != WaysOut::Why::tooling && byName->why != WaysOut::Why::clutter;
        if (listed.tag == 'S') {
            // Staging a path git takes as missing from the folder would remove it from the repository.
            const bool published = present && !byName && !ignored.contains(path)
                && ((S_ISLNK(status.st_mode) && !linkProblem(native, canonicalRoot))
                    || (S_ISREG(status.st_mode) && !SecretFiles::isPrivateContentFile(native)));
            return {published ? Kind::released : Kind::none, {}, {}, outgoingIdentity(status), S_ISREG(status.st_mode) ? quint64(status.st_nlink) : 1};
        }
        if (isPrivate)
            return {Kind::excluded, {}, byName};
        // What no repository publishes isn't added; what the repository already holds under such a name stays as it is.
        if (byName)
            return {Kind::none, {}, byName};
        if (present && S_ISLNK(status.st_mode)) {
            if (const std::optional<TransferSkip> problem = linkProblem(native, canonicalRoot))
                return {Kind::excluded, skippedLine(text, *problem)};
        }
        if (!present || S_ISLNK(status.st_mode) || S_ISDIR(status.st_mode))
            return {Kind::staged, {}};
        if (!S_ISREG(status.st_mode))
            return {Kind::excluded, {}};
        if (const std::optional<SecretFiles::Kind> kind = SecretFiles::contentFileKind(native))
            return {Kind::excluded, {}, WaysOut::KeptOut{text, WaysOut::fromSecret(*kind)}};
        return {Kind::staged, {}, {}, outgoingIdentity(status), quint64(status.st_nlink)};
    };
    // Reading the files' first bytes is most of the work: a large folder is read on several threads.
    constexpr qsizetype alone = 256;
    QList<Verdict> verdicts;
    if (listing.size() <= alone) {
        for (const ListedPath &listed : listing)
            verdicts.append(judge(listed));
    } else {
        verdicts = QtConcurrent::blockingMapped<QList<Verdict>>(listing, judge);
    }
    // A file with more names than the repository would get (a hard link to a file elsewhere) stays out.
    OutgoingFiles::HardLinks hardLinks;
    for (qsizetype i = 0; i < listing.size(); ++i) {
        if (verdicts[i].kind == Verdict::Kind::staged || verdicts[i].kind == Verdict::Kind::released)
            hardLinks.met(verdicts[i].identity, verdicts[i].links, QString::fromLatin1(listing[i].path)); // one text per name, whatever its bytes
    }
    for (qsizetype i = 0; i < listing.size(); ++i) {
        Verdict &verdict = verdicts[i];
        if ((verdict.kind == Verdict::Kind::staged || verdict.kind == Verdict::Kind::released)
            && hardLinks.reachesOutside(verdict.identity, verdict.links))
            verdict = {Verdict::Kind::excluded, skippedLine(QString::fromUtf8(listing[i].path), TransferSkip::hardLinkOutside)};
    }
    Decision decision;
    // The project's own repository, which git never lists: the push goes through a git directory of Tamvel's.
    struct stat own;
    if (::lstat((root + ".git").constData(), &own) == 0)
        decision.keptOut.add(QStringLiteral(".git"), WaysOut::Why::gitData, S_ISDIR(own.st_mode));
    for (qsizetype i = 0; i < listing.size(); ++i) {
        const QByteArray path = listing[i].path.endsWith('/') ? listing[i].path.chopped(1) : listing[i].path;
        if (const std::optional<WaysOut::KeptOut> &kept = verdicts[i].kept)
            decision.keptOut.add(kept->path, kept->why, kept->isFolder);
        switch (verdicts[i].kind) {
        case Verdict::Kind::none: break;
        case Verdict::Kind::released:
            decision.released.append(path);
            decision.staged.append(path);
            break;
        case Verdict::Kind::staged: decision.staged.append(path); break;
        case Verdict::Kind::excluded:
            decision.excluded.append(path);
            if (!verdicts[i].skipped.isEmpty())
                decision.skipped << verdicts[i].skipped;
            break;
        }
    }
    return decision;
}

QCoro::Task<Staged> stageProject(GitCommandRunner::GitWorkTree where)
{
    // Every name of the index and the folder, and again each tracked one that
    // changed ('C') or went ('R') since it was staged.
    auto listing = runWithNames({QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("-t"), QStringLiteral("--others"),
                                 QStringLiteral("--cached"), QStringLiteral("--modified"), QStringLiteral("--deleted"),
                                 QStringLiteral("--exclude-standard")},
                                where);
    const QList<ListedPath> tagged = parseTaggedListing(co_await listing);
    QSet<QByteArray> changed;
    for (const ListedPath &entry : tagged) {
        if (entry.tag == 'C' || entry.tag == 'R')
            changed.insert(entry.path);
    }
    QList<ListedPath> listed;
    QSet<QByteArray> unchanged;
    for (const ListedPath &entry : tagged) {
        if (entry.tag == 'C' || entry.tag == 'R')
            continue;
        if (entry.tag == 'H' && !changed.contains(entry.path))
            unchanged.insert(entry.path);
        listed.append(entry);
    }
    // Which of the paths kept out of the folder the project's ignore rules leave out there, as for any file.
    QList<QByteArray> keptOut;
    for (const ListedPath &entry : listed) {
        if (entry.tag == 'S')
            keptOut.append(entry.path);
    }
    QSet<QByteArray> ignored;
    if (!keptOut.isEmpty()) {
        auto checking = GitCommandRunner::runForResult({QStringLiteral("check-ignore"), QStringLiteral("--no-index"), QStringLiteral("-z"),
                                                        QStringLiteral("--stdin")},
                                                       where, std::nullopt, joinNames(keptOut));
        const GitCommandRunner::GitRunResult checked = co_await checking;
        // 1: none of them is ignored.
        if (checked.exitCode != 0 && checked.exitCode != 1)
            throw checked.failure();
        for (const QByteArray &path : splitNames(checked.bytes))
            ignored.insert(path);
    }
    // Files' first bytes are read: off the caller's thread.
    auto deciding = QtConcurrent::run([folder = where.folder, listed, ignored] { return decide(folder, listed, ignored); });
    const Decision decision = co_await deciding;
    if (!decision.released.isEmpty()) {
        auto releasing = runWithNames({QStringLiteral("update-index"), QStringLiteral("--no-skip-worktree"), QStringLiteral("-z"),
                                       QStringLiteral("--stdin")},
                                      where, joinNames(decision.released));
        co_await releasing;
    }
    // A tracked file as it was staged would be staged again to no effect.
    QList<QByteArray> staged;
    for (const QByteArray &path : decision.staged) {
        if (!unchanged.contains(path))
            staged.append(path);
    }
    if (!staged.isEmpty()) {
        auto staging = runWithNames({QStringLiteral("update-index"), QStringLiteral("--add"), QStringLiteral("--remove"),
                                     QStringLiteral("-z"), QStringLiteral("--stdin")},
                                    where, joinNames(staged));
        co_await staging;
    }
    // The index is what a commit sends: whatever put a private name there, it
    // leaves. The listing above held every name the index has, each private
    // one is among the excluded, and the staging adds none.
    const QList<QByteArray> &excluded = decision.excluded;
    if (!excluded.isEmpty()) {
        auto removing = runWithNames({QStringLiteral("update-index"), QStringLiteral("--force-remove"), QStringLiteral("-z"),
                                      QStringLiteral("--stdin")},
                                     where, joinNames(excluded));
        co_await removing;
    }
    co_return Staged{decision.skipped, decision.keptOut};
}

} // namespace GitProjectStaging
