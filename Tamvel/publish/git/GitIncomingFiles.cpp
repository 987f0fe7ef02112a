/*
 * Brings the files of a commit into the project folder and then makes git's index agree. parseTree
 * and parseRawDiff turn git's listings into changes; bringIn hands these to bringInto on a worker
 * thread, which removes first, then vets the arrivals into a list of targets, streams their
 * contents through BlobStream and places links last. Folders holds the opened folders the targets
 * point into, and the position in the target list ties together git's answers, link targets and
 * private finds. Paths refused on the way are collected with their reasons, logged by bringIn and
 * marked in the index once it matches HEAD.
 */
#include "publish/git/GitIncomingFiles.h"

#include "platform/ProjectPathSafety.h"
#include "platform/SecretFiles.h"
#include "publish/git/GitHubError.h"
#include "publish/server/LocalTransferFiles.h"
#include "publish/server/ServerTransfer.h"

#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <climits>
#include <memory>
#include <unordered_map>

namespace GitIncomingFiles {

namespace {

// Modes are compared as the octal text git prints. An entry with repositoryMode names a commit of
// another repository, so there is no file content to fetch for it.
const QByteArray linkMode = "120000";
const QByteArray repositoryMode = "160000";

// Bytes that aren't UTF-8 turn into replacement characters here, so the result suits messages;
// lists handed back to git keep the raw bytes.
QString shownPath(const QByteArray &path)
{
    return QString::fromUtf8(path);
}

QString skipped(const QByteArray &path, const QString &because)
{
    return QStringLiteral("Skipped ") + escapedName(shownPath(path)) + QStringLiteral(": ") + because + u'.';
}

// "src/ui/a.txt" gives "src/ui"; "a.txt" gives the empty path, which is the key of the project
// root in Folders.
QByteArray parentOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray() : path.left(slash);
}

// Lossless only for a path nameProblem has accepted, since that has proved it valid UTF-8. Without
// a slash lastIndexOf gives -1, so mid(0) returns the whole path.
QString lastName(const QByteArray &path)
{
    return QString::fromUtf8(path.mid(path.lastIndexOf('/') + 1));
}

const QString privateStays = QStringLiteral("private files stay where they are");

// Why a path can't arrive by its spelling alone, or nothing.
std::optional<QString> nameProblem(const QByteArray &path)
{
    // Decoding comes first because the later checks work on the text. Stateless makes a sequence
    // cut off at the end count as an error instead of being held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(path);
    if (decoder.hasError())
        return QStringLiteral("its name isn't valid UTF-8");
    if (ProjectPathSafety::hasControlCharacter(text))
        return QStringLiteral("its name holds a control character");
    const QStringList parts = text.split(u'/');
    for (const QString &part : parts) {
        // Splitting keeps empty parts, so "/etc/x", "a//b", "a/" and the empty path are all
        // refused here along with "../x".
        if (part.isEmpty() || part == u"." || part == u"..")
            return QStringLiteral("it isn't a plain file name");
    }
    if (text.contains(u'\\'))
        return backslashNameReason();
    if (SecretFiles::isPrivatePath(text))
        return privateStays;
    return std::nullopt;
}

const QString somethingElseHere = QStringLiteral("something else has that name in the project");
const QString changedHere = QStringLiteral("it changed on this computer meanwhile, and stays as it is");

// The folders of the project on the way to each change, each reached by
// descriptor from the one above and never through a link.
class Folders
{
public:
    // The root under the empty path ends the recursion in at(): any accepted path reaches it by
    // dropping one name at a time.
    explicit Folders(std::unique_ptr<PullFolder> root)
    {
        m_opened.emplace(QByteArray(), std::move(root));
    }

    // The folder at `path`; when missing it is made if `make`, else none.
    // None with *problem set when something else holds a name on the way.
    PullFolder *at(const QByteArray &path, bool make, std::optional<QString> *problem)
    {
        // For "a/b/c", at() first gets "a/b", which gets "a", which gets the root; then each level
        // is opened on the way back. A folder already opened is answered from the map, so siblings
        // share one descriptor.
        if (const auto it = m_opened.find(path); it != m_opened.end())
            return it->second.get();
        PullFolder *parent = at(parentOf(path), make, problem);
        if (!parent)
            return nullptr;
        const QString name = lastName(path);
        const PullFolder::Occupant occupant = parent->occupant(name);
        if (occupant == PullFolder::Occupant::nothing && !make)
            return nullptr;
        if (occupant != PullFolder::Occupant::nothing && occupant != PullFolder::Occupant::folder) {
            *problem = somethingElseHere;
            return nullptr;
        }
        // A name nothing occupies gets this far only when `make` is set.
        auto child = parent->child(name, shownPath(path));
        if (!child)
            throw GitHubError::fileSystem(child.error());
        return m_opened.emplace(path, std::move(child).value()).first->second.get();
    }

private:
    // The folders are held by pointer, so those returned by at() stay valid when the map grows.
    // Targets borrow them, hence this object must outlive the target list.
    std::unordered_map<QByteArray, std::unique_ptr<PullFolder>> m_opened;
};

// A file or link on its way in.
struct Target
{
    Change change;
    PullFolder *folder = nullptr;
    QString name;
    bool isLink() const { return change.mode == linkMode; }
};

// Reads "git cat-file --batch" as it streams: one "<id> <type> <size>" line,
// the bytes and a line feed per object, in the order asked for. A file's
// bytes go straight into its pulled file; a link's are its target.
class BlobStream : public GitCommandRunner::GitOutputSink
{
public:
    explicit BlobStream(QList<Target> &targets)
        : m_targets(targets)
    {
    }

    // Works for any split of the stream. "<id> blob 5", line feed, "he" followed by "llo", line
    // feed: the first call reads the header and takes 2 bytes, leaving m_remaining at 3; the
    // second takes 3, reaching 0, and the line feed then calls finish(), which sets it back to -1.
    void receive(QByteArrayView bytes) override
    {
        m_buffer.append(bytes);
        qsizetype used = 0;
        while (used < m_buffer.size()) {
            if (m_remaining < 0) {
                const qsizetype lineEnd = m_buffer.indexOf('\n', used);
                if (lineEnd < 0)
                    break;
                begin(m_buffer.sliced(used, lineEnd - used));
                used = lineEnd + 1;
            } else if (m_remaining > 0) {
                const qsizetype length = qMin<qint64>(m_remaining, m_buffer.size() - used);
                take(m_buffer.constData() + used, length);
                m_remaining -= length;
                used += length;
            } else {
                finish(); // the line feed after the object
                used += 1;
            }
        }
        // Contents are used up as they come, so what can be left over is the beginning of a header
        // line.
        m_buffer.remove(0, used);
    }

    std::optional<QString> failure;
    QHash<int, QByteArray> linkTargets;
    QList<int> privateFiles; // began a private key, and were dropped

private:
    void begin(const QByteArray &header)
    {
        // Git answers in the order of the request, which is built from the same list, so counting
        // headers finds the target. An object wanted by two paths is asked for, and answered,
        // twice.
        ++m_current;
        const QList<QByteArray> fields = header.split(' ');
        bool ok = false;
        // An object git doesn't have is answered with "<id> missing", two fields instead of three,
        // and becomes a failure here.
        m_remaining = fields.size() == 3 ? fields.at(2).toLongLong(&ok) : -1;
        if (!ok || m_remaining < 0 || m_current >= m_targets.size()) {
            fail(QStringLiteral("Git couldn't read a file of the repository: ") + QString::fromUtf8(header));
            m_remaining = 0;
            return;
        }
        const Target &target = m_targets.at(m_current);
        m_scan = SecretFiles::ContentScan();
        if (failure || target.isLink())
            return;
        // Created at the header, not at the first bytes: an empty file has size 0, never reaches
        // take(), and is still committed by finish().
        auto created = target.folder->createFile(target.name, shownPath(target.change.path));
        if (created)
            m_file = std::move(created).value();
        else
            fail(created.error());
    }

    void take(const char *data, qsizetype length)
    {
        // After a failure the stream is still read to its end, but its contents are ignored.
        if (failure || m_current >= m_targets.size())
            return;
        if (m_targets.at(m_current).isLink()) {
            QByteArray &link = linkTargets[m_current];
            // Longer than any path: kept to a size that still says so.
            link.append(data, qMin<qsizetype>(length, PATH_MAX + 1 - link.size()));
        } else if (m_file) {
            m_scan.take(data, length);
            if (const auto written = m_file->write(data, length); !written)
                fail(written.error().sentence);
        }
    }

    void finish()
    {
        m_remaining = -1;
        if (failure || !m_file)
            return;
        // The scan is complete only now, so the verdict has to come before commit(); a private
        // file is let go uncommitted.
        if (m_scan.isPrivate()) {
            privateFiles << m_current;
            m_file.reset();
            return;
        }
        if (m_targets.at(m_current).change.mode == "100755")
            m_file->markExecutable();
        if (const auto committed = m_file->commit(); !committed)
            fail(committed.error().sentence);
        m_file.reset();
    }

    void fail(const QString &sentence)
    {
        // The first failure is the one reported; later ones may merely follow from it.
        if (!failure)
            failure = sentence;
        m_file.reset();
    }

    // A reference, with positions used as keys: the list must be complete before streaming and
    // stay unchanged while the results are in use.
    QList<Target> &m_targets;
    QByteArray m_buffer;
    SecretFiles::ContentScan m_scan; // the current file's first bytes, for a key or a key store
    int m_current = -1;
    qint64 m_remaining = -1; // -1: a header comes next
    std::unique_ptr<PullFile> m_file;
};

// The added slash keeps "/p/app-old" from counting as inside "/p/app".
bool isInside(const QString &root, const QString &path)
{
    return path == root || path.startsWith(root + u'/');
}

} // namespace

// An entry reads "100644 blob <id>", a tab, then the path. The first tab ends the fields, so a
// path may hold further tabs or spaces. Entries of any type are passed on; bringInto refuses
// repositories by their mode.
QList<Change> parseTree(const QByteArray &listing)
{
    QList<Change> changes;
    for (const QByteArray &entry : GitCommandRunner::splitNames(listing)) {
        const qsizetype tab = entry.indexOf('\t');
        const QList<QByteArray> fields = entry.left(tab).split(' ');
        if (tab > 0 && fields.size() == 3)
            changes.append({entry.mid(tab + 1), fields.at(0), fields.at(2)});
    }
    return changes;
}

// Fields are taken in pairs, so each record must carry exactly one path: the diff has to be made
// without rename or copy detection, whose records carry two. A removal gets an empty mode and
// object; anything else takes the new mode and new id, words 1 and 3.
QList<Change> parseRawDiff(const QByteArray &diff)
{
    QList<Change> changes;
    const QList<QByteArray> fields = GitCommandRunner::splitNames(diff);
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2) {
        // ":<old mode> <new mode> <old id> <new id> <status>", then the path.
        const QList<QByteArray> words = fields.at(i).split(' ');
        if (words.size() != 5 || !words.at(0).startsWith(':'))
            continue;
        if (words.at(4).startsWith('D'))
            changes.append({fields.at(i + 1), QByteArray(), QByteArray()});
        else
            changes.append({fields.at(i + 1), words.at(1), words.at(3)});
    }
    return changes;
}

namespace {

// What stayed out, and why; or why the folder couldn't take the rest.
struct Arrival
{
    QList<QByteArray> keptOut; // the index keeps them as they came, out of the folder
    // Holds a line for every path in keptOut, and also for files changed here, which aren't in
    // keptOut.
    QStringList skipped;
    std::optional<GitHubError> failure;
};

// Reads and writes the project folder and waits for git: on a worker thread.
Arrival bringInto(const GitCommandRunner::GitWorkTree &where, const QList<Change> &changes, const Folder &state)
{
    Arrival arrival;
    auto root = PullFolder::open(where.folder);
    if (!root)
        throw GitHubError::fileSystem(root.error());
    Folders folders(std::move(root).value());
    const auto keepOut = [&arrival](const QByteArray &path, const QString &because) {
        arrival.skipped << skipped(path, because);
        arrival.keptOut << path;
    };

    // Removals first: a name that turns from a file into a folder, or back, is free when its write comes.
    for (const Change &change : std::as_const(changes)) {
        if (!change.isRemoval() || nameProblem(change.path))
            continue;
        // The reason goes unused: if something else stands where a folder of the path should be,
        // the file to remove isn't there.
        std::optional<QString> problem;
        PullFolder *folder = folders.at(parentOf(change.path), false, &problem);
        const QString name = lastName(change.path);
        if (!folder || folder->occupant(name) == PullFolder::Occupant::nothing)
            continue;
        // Anything not listed in `ours` is left in place, with a line in the log.
        if (!state.ours.contains(change.path)) {
            arrival.skipped << skipped(change.path, changedHere);
            continue;
        }
        if (const auto removed = folder->remove(name, shownPath(change.path)); !removed)
            throw GitHubError::fileSystem(removed.error().sentence);
    }

    // This pass makes the parent folders and decides on each path, but writes no file yet; the
    // contents are then fetched with a single git command.
    QList<Target> targets;
    for (const Change &change : std::as_const(changes)) {
        if (change.isRemoval())
            continue;
        if (const std::optional<QString> problem = nameProblem(change.path)) {
            keepOut(change.path, *problem);
            continue;
        }
        if (change.mode == repositoryMode) {
            keepOut(change.path, QStringLiteral("it is a repository of its own"));
            continue;
        }
        std::optional<QString> problem;
        PullFolder *folder = folders.at(parentOf(change.path), true, &problem);
        if (!folder) {
            keepOut(change.path, problem.value_or(somethingElseHere));
            continue;
        }
        const QString name = lastName(change.path);
        const PullFolder::Occupant occupant = folder->occupant(name);
        if (occupant == PullFolder::Occupant::file || occupant == PullFolder::Occupant::link) {
            // Asked before `ours`, so a local change wins even for a path listed in both. It is
            // logged but not kept out: marking it skip-worktree would hide the local version from
            // git.
            if (state.changedHere.contains(change.path)) {
                arrival.skipped << skipped(change.path, changedHere);
                continue;
            }
            if (!state.ours.contains(change.path)) {
                keepOut(change.path, QStringLiteral("a file of this computer that isn't published has that name"));
                continue;
            }
        } else if (occupant != PullFolder::Occupant::nothing) {
            keepOut(change.path, somethingElseHere);
            continue;
        }
        targets.append({change, folder, name});
    }

    BlobStream stream(targets);
    if (!targets.isEmpty()) {
        QByteArray wanted;
        for (const Target &target : std::as_const(targets))
            wanted += target.change.object + '\n';
        const GitCommandRunner::GitRunResult result
            = GitCommandRunner::runOnWorker({QStringLiteral("cat-file"), QStringLiteral("--batch")}, where, wanted, stream);
        // Looked at before the exit code, as it names the file or reason that stopped the stream.
        if (stream.failure)
            throw GitHubError::fileSystem(*stream.failure);
        if (result.exitCode != 0)
            throw result.failure();
    }

    for (const int i : std::as_const(stream.privateFiles))
        keepOut(targets.at(i).change.path, privateStays);

    // Links last, when what they lead to is there, and again while one more
    // finds its way: each one is kept only if it leads to a place inside the
    // project that isn't private, as the system resolves it.
    const QString canonicalRoot = QFileInfo(where.folder).canonicalFilePath();
    QHash<int, QString> why;
    QList<int> pending;
    for (int i = 0; i < targets.size(); ++i) {
        if (targets.at(i).isLink())
            pending << i;
    }
    // With a -> b and b -> file.txt, the first pass can't resolve a, but commits b; that counts as
    // progress, and the second pass commits a. Another pass needs at least one link fewer, so the
    // loop ends, and links that only lead to each other stay pending.
    for (bool progress = true; progress && !pending.isEmpty();) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            const Target &target = targets.at(*it);
            const QByteArray linkTarget = stream.linkTargets.value(*it);
            std::unique_ptr<PullLink> link;
            // An absent entry, as for an empty link, gives an empty target and is refused. So is
            // one over PATH_MAX, which take() keeps one byte too long for this test, and one with
            // a null byte, where the system would cut the path short.
            if (!linkTarget.isEmpty() && linkTarget.size() <= PATH_MAX && !linkTarget.contains('\0'))
                if (auto made = target.folder->createLink(target.name, linkTarget, shownPath(target.change.path)))
                    link = std::move(made).value();
            const QString resolved = link ? link->resolvedTarget() : QString();
            if (resolved.isEmpty() || !isInside(canonicalRoot, resolved)) {
                // Overwritten on each pass, so the reason logged is that of the last attempt.
                why[*it] = QStringLiteral("it links to a place outside the project");
            } else if (SecretFiles::isPrivatePath(resolved.mid(canonicalRoot.size()))) {
                // What is left after the root starts with a slash: "/p/app/x/key" under "/p/app"
                // is tested as "/x/key".
                why[*it] = QStringLiteral("it links to a private part of the project");
            } else {
                if (const auto committed = link->commit(); !committed)
                    throw GitHubError::fileSystem(committed.error().sentence);
                it = pending.erase(it);
                progress = true;
                continue;
            }
            ++it;
        }
    }
    for (const int i : std::as_const(pending))
        keepOut(targets.at(i).change.path, why.value(i));
    return arrival;
}

} // namespace

// HEAD must already be at the commit the changes lead to, because the index is set from it at the
// end.
QCoro::Task<void> bringIn(GitCommandRunner::GitWorkTree where, QList<Change> changes, Folder folder, GitProgressLog log)
{
    // A worker's exception would come back wrapped: the failure travels as a value.
    auto arriving = QtConcurrent::run([where, changes = std::move(changes), folder = std::move(folder)] {
        try {
            return bringInto(where, changes, folder);
        } catch (const GitHubError &error) {
            Arrival failed;
            failed.failure = error;
            return failed;
        }
    });
    const Arrival arrival = co_await arriving;
    // Thrown before the index is touched, so it isn't moved to HEAD when the folder couldn't take
    // everything.
    if (arrival.failure)
        throw *arrival.failure;
    // The worker only collects the lines; they are logged here, back in the coroutine, because the
    // log belongs to the caller's thread.
    if (log) {
        for (const QString &line : arrival.skipped)
            log(line);
    }
    // Without -u this sets the index to HEAD and leaves the folder's files alone. It has to come
    // before the marking, since update-index can mark only paths the index already holds.
    auto reading = GitCommandRunner::run({QStringLiteral("read-tree"), QStringLiteral("-m"), QStringLiteral("HEAD")}, where);
    co_await reading;
    if (arrival.keptOut.isEmpty())
        co_return;
    // Names go as raw bytes separated by null bytes, so even those refused for bad UTF-8 or a line
    // feed reach git exactly. The mark keeps git from taking their absence from the folder for a
    // deletion.
    auto marking = GitCommandRunner::runWithNames({QStringLiteral("update-index"), QStringLiteral("--skip-worktree"), QStringLiteral("-z"),
                                                   QStringLiteral("--stdin")},
                                                  where, GitCommandRunner::joinNames(arrival.keptOut));
    co_await marking;
}

} // namespace GitIncomingFiles
