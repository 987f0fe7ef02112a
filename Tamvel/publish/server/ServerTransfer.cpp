/*
 * Sends a project folder up to a server and brings a server folder down, with the same templates
 * serving FTP and SFTP through Side. A push makes the remote folders, walks the project into an
 * ordered list of entries, then opens each file afresh, checks its content and uploads it. A pull
 * recurses through the server's listings and puts a download in place once its size has been
 * checked. Failures that end a transfer are thrown, while most things left out are told through
 * the log. A push closes the client it was given; a pull leaves it open.
 */
#include "publish/server/ServerTransfer.h"

#include "platform/ProjectPathSafety.h"
#include "platform/SecretFiles.h"
#include "platform/WaysOut.h"
#include "publish/OutgoingFiles.h"
#include "publish/server/LocalTransferFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <tuple>

namespace {

const QChar ellipsis(0x2026);

// Holds what differs between the two clients: the protocol, the error types thrown and the closing
// call. There is no general body, so using the templates with another client fails to compile
// until it has a specialization.
template<typename Client>
struct Side;

template<>
struct Side<FTPClient>
{
    static constexpr ServerTransferProtocol protocol = ServerTransferProtocol::ftp;
    static FTPError transferFailed(const QString &text) { return FTPError::transferFailed(text); }
    static FTPError fileSystem(const QString &text) { return FTPError::fileSystem(text); }
    static void close(FTPClient &client) { client.disconnect(); }
};

template<>
struct Side<SFTPClient>
{
    static constexpr ServerTransferProtocol protocol = ServerTransferProtocol::sftp;
    static SFTPError transferFailed(const QString &text) { return SFTPError::transferFailed(text); }
    static SFTPError fileSystem(const QString &text) { return SFTPError::fileSystem(text); }
    static void close(SFTPClient &client) { client.closeSFTP(); }
};

QString parentOf(const QString &remotePath)
{
    const qsizetype slash = remotePath.lastIndexOf(u'/');
    return slash < 0 ? QString() : remotePath.left(slash);
}

// The root and each folder above it, outermost first.
QStringList remoteFolderChain(const QString &root)
{
    QStringList folders;
    for (qsizetype slash = root.indexOf(u'/'); slash >= 0; slash = root.indexOf(u'/', slash + 1)) {
        // Passes over the leading slash of an absolute path and the second of a doubled one.
        // "/www/site" gives "/www" and then, below, "/www/site"; the bare "/" is not asked for.
        if (slash > 0 && root.at(slash - 1) != u'/')
            folders << root.left(slash);
    }
    if (!root.isEmpty())
        folders << root;
    return folders;
}

bool isInsideFolder(const QString &folder, const QString &path)
{
    // The added slash keeps "site2" from counting as inside "site". The empty folder is the root,
    // which holds any path.
    return folder.isEmpty() || path == folder || path.startsWith(folder + u'/');
}

// The project walk, folder by folder by descriptor. `chain` holds the real
// folders on the way down (relative to the root, "" the root itself), so that
// a link back to one of them, or to a folder above one, is never entered.
class ProjectWalk
{
public:
    explicit ProjectWalk(const OutgoingFiles::Project &project)
        : m_project(project)
        , m_applicationData(OutgoingFiles::applicationDataFolders())
        , m_rules(WaysOut::Way::site, WaysOut::publishedExamples(project.canonicalPath()))
    {
    }

    // `prefix` is the folder's path as it goes up ("" or ending in "/"), `source` its real path.
    bool folder(const OutgoingFiles::Folder &folder, const QString &prefix, const QString &source, const QStringList &chain)
    {
        const std::optional<QList<OutgoingFiles::Entry>> listed = folder.entries();
        // The chain holds just the root here. An unreadable root ends the walk, since it would
        // otherwise pass for an empty project.
        if (!listed && chain.size() == 1) {
            failure = QStringLiteral("Couldn't read the project folder.");
            return false;
        }
        if (!listed) // an unreadable folder below the root is passed over
            return true;
        // The name of the folder being listed, for rules that look at a file together with its
        // parent: the prefix "a/b/" gives "b". At the root it is empty.
        const QString folderName = prefix.isEmpty() ? QString() : prefix.chopped(1).section(u'/', -1);
        for (const OutgoingFiles::Entry &entry : *listed) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString name = decoder(entry.name);
            const QString relative = prefix + name;
            if (decoder.hasError()) {
                // Decoding has already replaced the bad bytes, so the native path is kept beside
                // the text for the log to show what the name really holds.
                entries << ProjectEntry{ProjectEntry::Kind::skipped, relative, QString(), TransferSkip::unreadableName,
                                        prefix.toUtf8() + entry.name};
                continue;
            }
            if (ProjectPathSafety::hasControlCharacter(name)) {
                skip(relative, TransferSkip::controlCharacter);
                continue;
            }
            using Type = OutgoingFiles::Entry::Type;
            const bool isFolder = entry.type == Type::folder;
            // Asked before anything is opened, so a folder kept out by its own name is not entered
            // and gives one entry for all it holds. A link counts as a file here, whatever it
            // leads to.
            if (const std::optional<WaysOut::Why> why = m_rules.byOwnName(folderName, name, relative, isFolder)) {
                keep(relative, *why, isFolder);
                continue;
            }
            switch (entry.type) {
            case Type::link:
                if (!link(folder, entry.name, relative, chain))
                    return false;
                break;
            case Type::folder: {
                const std::shared_ptr<const OutgoingFiles::Folder> child = folder.folder(entry.name);
                if (!child) {
                    skip(relative, TransferSkip::changedMeanwhile);
                    break;
                }
                // The path as it goes up and the real path travel side by side. They part once a
                // link has been followed: below a link "pub" to "drafts", the one says "pub/a" and
                // the other "drafts/a".
                if (!enter(*child, relative, source + name, chain))
                    return false;
                break;
            }
            case Type::file: {
                int openError = 0;
                // Opened through the folder's own handle rather than by a full path, so a folder
                // above that is swapped meanwhile doesn't lead the read elsewhere.
                const FileHandle opened = folder.file(entry.name, &openError);
                file(relative, source + name, opened, openError);
                break;
            }
            case Type::other: skip(relative, TransferSkip::specialFile); break;
            }
        }
        return true;
    }

    QList<ProjectEntry> entries;
    std::optional<QString> failure;

private:
    bool enter(const OutgoingFiles::Folder &child, const QString &relative, const QString &source, const QStringList &chain)
    {
        // Compared by identity and not by path, so such a folder is also recognised when it is
        // reached through a link.
        if (m_applicationData.contains(child.identity())) {
            keep(relative, WaysOut::Why::applicationData, true);
            return true;
        }
        // The chain counts the root, so its size is the depth of the folder about to be entered: 1
        // for a folder directly in the project. Going too deep fails the whole walk rather than
        // cutting off a part of it in silence.
        if (chain.size() > OutgoingFiles::deepestFolder) {
            failure = OutgoingFiles::tooDeepSentence();
            return false;
        }
        // The folder's entry comes before those of its contents; the push relies on this order to
        // make a folder before it uploads into it.
        entries << ProjectEntry{ProjectEntry::Kind::folder, relative, source};
        return folder(child, relative + u'/', source + u'/', chain + QStringList{source});
    }

    void skip(const QString &relative, TransferSkip reason)
    {
        entries << ProjectEntry{ProjectEntry::Kind::skipped, relative, QString(), reason};
    }

    void keep(const QString &relative, WaysOut::Why why, bool isFolder)
    {
        ProjectEntry kept{ProjectEntry::Kind::keptOut, relative, QString()};
        kept.why = why;
        kept.keptFolder = isFolder;
        entries << kept;
    }

    // Sorts one file into kept out, skipped or sent. The name is judged first, so a private file
    // is reported as kept out even when it couldn't be opened, and its content is read just when
    // the name has passed.
    void file(const QString &relative, const QString &source, const FileHandle &opened, int openError)
    {
        // Both paths are asked, since a file reached through a link goes up under one name and
        // lies under another; a rule that fits either keeps it out.
        std::optional<WaysOut::Why> byName = m_rules.byName(relative, false);
        if (!byName)
            byName = m_rules.byName(source, false);
        std::optional<WaysOut::Why> byContent;
        if (byName)
            keep(relative, *byName, false);
        else if (!opened.isOpen())
            skip(relative, openError == ENOENT ? TransferSkip::goneMeanwhile : TransferSkip::changedMeanwhile);
        else if ((byContent = WaysOut::byContent(opened)))
            keep(relative, *byContent, false);
        else {
            // Notes this name of the file for the hard link check that follows the walk. Files
            // kept out or skipped don't get here, so their names are not noted.
            const auto [identity, links] = OutgoingFiles::HardLinks::of(opened);
            m_hardLinks.met(identity, links, source);
            // The index is taken before the entry is appended, so it points at the one added just
            // below. Nothing may be inserted into or removed from the list ahead of it afterwards.
            if (links > 1)
                m_linked.append({entries.size(), identity, links});
            entries << ProjectEntry{ProjectEntry::Kind::file, relative, source};
        }
    }

public:
    // Once every name has been met: a file with names elsewhere stays.
    void leaveOutHardLinksToElsewhere()
    {
        // The entry is replaced where it stands instead of being removed, which keeps the
        // remaining indexes right and gives the push a skipped line to log.
        for (const auto &[index, identity, links] : std::as_const(m_linked)) {
            if (m_hardLinks.reachesOutside(identity, links))
                entries[index] = ProjectEntry{ProjectEntry::Kind::skipped, entries.at(index).relativePath, QString(),
                                              TransferSkip::hardLinkOutside};
        }
    }

private:

    // Resolves the link to a real path inside the project and treats the target as a folder or
    // file standing at the link's place. A refused link becomes a skipped entry and still returns
    // true; false comes just from entering a folder whose walk must stop.
    bool link(const OutgoingFiles::Folder &folder, const QByteArray &name, const QString &relative, const QStringList &chain)
    {
        // A dangling link has no canonical path: its target could be anywhere.
        const std::optional<QString> target = m_project.relativePathOf(folder.resolvedLink(name));
        // An empty target is the project root itself, which holds the link, and so counts as a
        // loop; no target means outside the project.
        if (!target || target->isEmpty()) {
            skip(relative, target ? TransferSkip::linkLoop : TransferSkip::linkOutside);
            return true;
        }
        // A target no site publishes, as a file or as a folder, is never reached through a link either.
        if (m_rules.byName(*target, false) || m_rules.byName(*target, true)) {
            skip(relative, TransferSkip::linkToUnpublished);
            return true;
        }
        // The target is reached from the root like any folder, so no link on its way is followed either.
        int error = 0;
        if (const std::shared_ptr<const OutgoingFiles::Folder> targetFolder = m_project.folder(*target, &error)) {
            // With the chain "", "a", "a/b", a link to "a" is a loop, for "a" is among the folders
            // on the way down. A link to "a/c" is not, as none of the three lies in it, and the
            // folder is walked again under the link's name.
            const bool loops = std::any_of(chain.begin(), chain.end(), [&](const QString &above) { return isInsideFolder(*target, above); });
            if (loops) {
                skip(relative, TransferSkip::linkLoop);
                return true;
            }
            return enter(*targetFolder, relative, *target, chain);
        }
        // ENOTDIR says the target is there but is no folder, so it is tried as a file below. With
        // any other error it can't be told what it is, and it is skipped.
        if (error != ENOTDIR) {
            skip(relative, TransferSkip::changedMeanwhile);
            return true;
        }
        // A target that won't open with EINVAL is taken as neither file nor folder. Other failures
        // go on to file(), which picks the reason from the error.
        FileHandle opened = m_project.file(*target, &error);
        if (!opened.isOpen() && error == EINVAL)
            skip(relative, TransferSkip::specialFile);
        else
            file(relative, *target, opened, error);
        return true;
    }

    const OutgoingFiles::Project &m_project;
    const QSet<OutgoingFiles::Identity> m_applicationData;
    const WaysOut::Rules m_rules;
    OutgoingFiles::HardLinks m_hardLinks;
    QList<std::tuple<qsizetype, OutgoingFiles::Identity, quint64>> m_linked; // the entries of files with more than one name
};

// An empty folder is the login folder, so the name stands alone; a leading slash would make the
// path absolute.
QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + u'/' + name;
}

// What an earlier push left in the folder under names of its own, once it
// broke off: an old file set aside goes back where nothing took its name,
// and else goes, as does every upload left half done. An old file whose
// name was too long to carry stays, and is said.
template<typename Client>
QCoro::Task<> tidyLeftovers(Client &client, QString folder, QString shownFolder, TransferLog log)
{
    QList<FTPEntry> entries;
    try {
        QCoro::Task<QList<FTPEntry>> listing = client.listDirectory(folder.isEmpty() ? QStringLiteral(".") : folder);
        entries = co_await listing;
    } catch (const std::exception &) {
        // Unlisted, nothing is known to tidy: the push goes on, and says any trouble of its own.
        co_return;
    }
    // Gathered in full before the loop, since what becomes of an old copy depends on whether its
    // original name is taken anywhere in the listing.
    QSet<QString> names;
    for (const FTPEntry &entry : std::as_const(entries))
        names.insert(entry.name);
    for (const FTPEntry &entry : std::as_const(entries)) {
        // Folders and links are left alone even when their names fit the pattern, for a push
        // leaves plain files.
        const std::optional<PushLeftoverName> own = entry.isDirectory || entry.isLink ? std::nullopt : pushLeftoverOf(entry.name);
        if (!own)
            continue;
        const QString path = joined(folder, entry.name);
        if (own->aside && own->original.isEmpty()) {
            log(QStringLiteral("Left %1 on the server: it holds the old copy of a file an earlier push was replacing when it "
                               "broke off, whose name was too long to write beside it. Remove it once you no longer need it.")
                    .arg(escapedName(joined(shownFolder, entry.name))));
            continue;
        }
        // "index.html.tamvel-old-1a2b3c4d.part" goes back to "index.html" when that name is
        // missing. When it is there, the old copy has been replaced and is removed further down.
        if (own->aside && !names.contains(own->original)) {
            QCoro::Task<bool> renaming = client.renameFile(path, joined(folder, own->original));
            if (co_await renaming) {
                // Marks the name as taken, so a second old copy of the same file is removed
                // instead of being renamed over the one just restored.
                names.insert(own->original);
                log(QStringLiteral("Put %1 back on the server: an earlier push broke off while replacing it, and its old "
                                   "copy waited under %2.")
                        .arg(escapedName(joined(shownFolder, own->original)), escapedName(entry.name)));
            }
            // Reached after a refused rename too: the old copy may be the last one the server has,
            // so it stays.
            continue;
        }
        // What comes this far is a half-done upload or an old copy whose original name is in use.
        // A refusal isn't logged, and the push goes on.
        QCoro::Task<bool> removing = client.removeFile(path);
        if (co_await removing)
            log(QStringLiteral("Removed %1, which an earlier push left on the server when it broke off.")
                    .arg(escapedName(joined(shownFolder, entry.name))));
    }
}

// The push after the client is connected; the client is closed on every way out.
template<typename Client>
QCoro::Task<> pushWith(Client &client, QString remotePath, QString projectFolder, TransferLog log, PushProgress *progress)
{
    using S = Side<Client>;
    const QString root = normalizeRemotePath(remotePath, S::protocol);
    WaysOut::KeptOutList keptOut;
    try {
        // Every folder of the remote path, so that a path whose parents are
        // missing works; one that can't be made ends the push with the server's words.
        const QStringList rootFolders = remoteFolderChain(root);
        for (const QString &folder : rootFolders) {
            QCoro::Task<> made = client.makeDirectory(folder);
            co_await made;
        }

        const std::shared_ptr<const OutgoingFiles::Project> project = OutgoingFiles::Project::open(projectFolder);
        if (!project)
            throw S::transferFailed(QStringLiteral("Couldn't read the project folder."));
        const Result<QList<ProjectEntry>, QString> entries = enumerateProjectFolder(*project);
        if (!entries)
            throw S::transferFailed(entries.error());
        // A project folder "my-site" passes over "my-site.zip" at its top without a log line; the
        // same name in a subfolder still goes up, since the whole relative path is compared.
        // cleanPath drops a trailing slash, which would leave the file name empty.
        const QString archiveName = QFileInfo(QDir::cleanPath(projectFolder)).fileName() + QStringLiteral(".zip");
        // Starts with the folders made above, so they aren't asked for a second time.
        QSet<QString> createdFolders(rootFolders.begin(), rootFolders.end());
        QSet<QString> tidied;
        for (const ProjectEntry &entry : *entries) {
            const QString &relative = entry.relativePath;
            if (relative == archiveName)
                continue;
            if (entry.kind == ProjectEntry::Kind::keptOut) {
                keptOut.add(relative, entry.why, entry.keptFolder);
                continue;
            }
            if (entry.kind == ProjectEntry::Kind::skipped) {
                // The native path is filled just for names that aren't valid UTF-8; they are
                // logged byte by byte.
                log(entry.nativePath.isEmpty() ? skippedLine(relative, entry.skip) : skippedLine(entry.nativePath, entry.skip));
                continue;
            }
            const QString remote = root.isEmpty() ? relative : root + u'/' + relative;
            if (entry.kind == ProjectEntry::Kind::folder) {
                if (!createdFolders.contains(remote)) {
                    createdFolders.insert(remote);
                    log(QStringLiteral("Creating folder ") + relative + ellipsis);
                    QCoro::Task<> made = client.makeDirectory(remote);
                    co_await made;
                }
                // Also a folder none of whose files go up this time (moved
                // on, kept out) gets back what a push broke off in it.
                if (!tidied.contains(remote)) {
                    tidied.insert(remote);
                    QCoro::Task<> tidying = tidyLeftovers(client, remote, relative, log);
                    co_await tidying;
                }
                continue;
            }
            // Opened again from the project folder down, as the walk went:
            // whatever changed since, no link leads the read out of the project.
            const QString shownName = relative.mid(relative.lastIndexOf(u'/') + 1);
            int openError = 0;
            FileHandle source = project->file(entry.sourcePath, &openError);
            if (!source.isOpen() && (openError == ELOOP || openError == ENOTDIR || openError == EINVAL)) {
                // A link, or something else, now on its way or in its place: left where it is, and said.
                log(skippedLine(relative, TransferSkip::changedMeanwhile));
                continue;
            }
            if (!source.isOpen() && openError == ENOENT) {
                // Removed since the walk: the rest of the site still goes up.
                log(skippedLine(relative, TransferSkip::goneMeanwhile));
                continue;
            }
            // Any other failure, such as a file that may not be read, ends the push instead of
            // leaving the site short of a file.
            if (!source.isOpen())
                throw S::transferFailed(QStringLiteral("Couldn't read \"") + shownName + QStringLiteral("\" from disk."));
            // Checked again on the very handle that is uploaded, because the file may have been
            // rewritten since the walk looked at it.
            if (const std::optional<WaysOut::Why> why = WaysOut::byContent(source)) {
                keptOut.add(relative, *why);
                continue;
            }
            const QString parent = parentOf(remote);
            // The walk lists a folder ahead of its files, so the parent is normally made by now.
            // For a file directly in the login folder the parent is empty and there is nothing to
            // make.
            if (!parent.isEmpty() && !createdFolders.contains(parent)) {
                createdFolders.insert(parent);
                QCoro::Task<> made = client.makeDirectory(parent);
                co_await made;
            }
            // Before its first upload, each folder gets back what an earlier push broke off in it.
            if (!tidied.contains(parent)) {
                // The root has no entry of its own in the list, so this is where it gets tidied,
                // just before the first file that lies directly in it. If no such file goes up, it
                // isn't tidied.
                tidied.insert(parent);
                QCoro::Task<> tidying = tidyLeftovers(client, parent, parentOf(relative), log);
                co_await tidying;
            }
            log(QStringLiteral("Uploading ") + relative + ellipsis);
            // Set before the upload begins, so it also holds when the very first file fails
            // halfway.
            if (progress)
                progress->uploadStarted = true;
            // The handle moves into the upload and must not be used after this.
            QCoro::Task<UploadResult> upload = client.uploadFile(std::move(source), shownName, remote);
            const UploadResult uploaded = co_await upload;
            if (!uploaded.modeCarried)
                log(QStringLiteral("Uploaded ") + escapedName(relative)
                    + QStringLiteral(" without its permission to run: the server doesn't let Tamvel set file modes."));
        }
    } catch (...) {
        // Closing has to be a plain call, since co_await isn't allowed inside a catch block. The
        // error goes on to the caller unchanged.
        S::close(client);
        throw;
    }
    // Files kept out are gathered and told in one line at the end, unlike skipped ones, which are
    // logged as they come.
    if (!keptOut.isEmpty())
        log(keptOut.line());
    log(QStringLiteral("Push complete."));
    S::close(client);
}

// Counts what goes into a download's file, and takes no more than the
// listing said it holds, with a little room for a file rewritten meanwhile.
struct CountedSink : DownloadSink
{
    // The room is 64 KiB or a 64th of the listed size, whichever is more; the two meet at 4 MiB. A
    // file listed at 1,000,000 bytes may bring 1,065,536, one of 64 MiB may bring 65 MiB. Without
    // a listed size there is no limit.
    CountedSink(DownloadSink &inner, std::optional<qint64> listed)
        : inner(inner)
        , most(listed ? std::optional(*listed + std::max<qint64>(64 * 1024, *listed / 64)) : std::nullopt)
    {
    }
    Result<void, DownloadError> write(const char *data, qsizetype size) override
    {
        // Tested before the piece is counted or passed on, so nothing past the limit reaches the
        // inner sink. The flag lets the pull tell this stop from a failure of the connection.
        if (most && bytes + size > *most) {
            grew = true;
            return Unexpected(DownloadError{QStringLiteral("the file grew past its listed size")});
        }
        bytes += size;
        return inner.write(data, size);
    }
    DownloadSink &inner;
    const std::optional<qint64> most;
    qint64 bytes = 0;
    bool grew = false;
};

// Why a listed file didn't come as listed, once its folder is listed again;
// none when the server can't be asked (the failure is the pull's).
template<typename Client>
QCoro::Task<std::optional<QString>> changedMeanwhile(Client &client, QString folder, FTPEntry listed, bool grew)
{
    QList<FTPEntry> now;
    try {
        QCoro::Task<QList<FTPEntry>> listing = client.listDirectory(folder.isEmpty() ? QStringLiteral(".") : folder);
        now = co_await listing;
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    const auto found = std::find_if(now.cbegin(), now.cend(), [&](const FTPEntry &entry) { return entry.name == listed.name; });
    if (found == now.cend())
        co_return QStringLiteral("it was removed from the server while Tamvel pulled");
    // A size that the server gives in one listing and not in the other counts as a change too, and
    // is shown as 0 bytes in the sentence.
    if (grew || found->size != listed.size)
        co_return QStringLiteral("it changed on the server while Tamvel pulled (listed at %1 bytes, %2)")
            .arg(listed.size.value_or(0))
            .arg(grew ? QStringLiteral("it went on past that") : QStringLiteral("now %1").arg(found->size.value_or(0)));
    // Listed just as before: the file itself doesn't explain the failure, so the caller treats it
    // as one of the transfer.
    co_return std::nullopt;
}

// Why a listed name is not pulled, by its text alone.
std::optional<TransferSkip> pullSkip(const QString &name)
{
    // A server may list any text as a name. These would lead to the folder itself, above it or
    // into another one when joined to the local path.
    if (name.isEmpty() || name.contains(u'/') || name == u"." || name == u"..")
        return TransferSkip::unusableName;
    // Zip tools and systems elsewhere take a name apart at each backslash: ..\..\x climbs out there.
    if (name.contains(u'\\'))
        return TransferSkip::backslashName;
    if (ProjectPathSafety::hasControlCharacter(name))
        return TransferSkip::controlCharacter;
    if (SecretFiles::isPrivateName(name))
        return TransferSkip::privateFile;
    if (pushLeftoverOf(name))
        return TransferSkip::pushLeftover;
    return std::nullopt;
}

// `shown` is the folder's path inside the pull ("" or ending in "/"), `depth` its number of folders.
template<typename Client>
QCoro::Task<> pullInto(Client &client, QString remotePath, const PullFolder &folder, QString shown, int depth, TransferLog log)
{
    using S = Side<Client>;
    QCoro::Task<QList<FTPEntry>> listing = client.listDirectory(remotePath.isEmpty() ? QStringLiteral(".") : remotePath);
    const QList<FTPEntry> entries = co_await listing;
    for (const FTPEntry &entry : entries) {
        const QString path = shown + entry.name;
        std::optional<TransferSkip> skip = entry.unreadableName ? TransferSkip::unreadableName : pullSkip(entry.name);
        // The name alone has passed above; this asks again with the folders it lies in.
        if (!skip && SecretFiles::isPrivatePath(path))
            skip = TransferSkip::privateFile;
        // A link to a folder isn't entered, as it could loop or lead out of the chosen remote
        // folder. A link to a file goes on and is downloaded like a file.
        if (!skip && entry.isLink && entry.isDirectory)
            skip = TransferSkip::linkToServerFolder;
        // Checks the local side: writing to a name held by a link could land wherever that link
        // leads.
        if (!skip && folder.occupant(entry.name) == PullFolder::Occupant::link)
            skip = TransferSkip::linkInPlace;
        if (skip) {
            log(entry.unreadableName ? skippedLine(shown.toUtf8() + entry.rawName, *skip) : skippedLine(path, *skip));
            continue;
        }
        const QString childRemote = remotePath.isEmpty() ? entry.name : remotePath + u'/' + entry.name;
        if (entry.isDirectory) {
            // The chosen folder has depth 0. Files at the deepest level still come, but a folder
            // found there ends the whole pull.
            if (depth == deepestPulledFolder)
                throw S::transferFailed(QStringLiteral("The folders on the server go more than %1 deep, so Tamvel stopped: a "
                                                       "site doesn't nest that far, a loop on the server does. Check the "
                                                       "remote path, then try again.")
                                            .arg(deepestPulledFolder));
            log(QStringLiteral("Entering ") + entry.name + u'/' + ellipsis);
            const auto child = folder.child(entry.name, path);
            if (!child)
                throw S::fileSystem(child.error());
            // The child folder is handed down by reference, so it has to stay in scope until the
            // inner pull has been awaited to its end.
            QCoro::Task<> inner = pullInto(client, childRemote, **child, path + u'/', depth + 1, log);
            co_await inner;
        } else {
            log(QStringLiteral("Downloading ") + entry.name + ellipsis);
            const auto created = folder.createFile(entry.name, path);
            if (!created)
                throw S::fileSystem(created.error());
            // Owned by `created`, which lasts to the end of this pass. The download takes its
            // place at commit, so leaving earlier, by continue or by a throw, keeps what the local
            // folder had under that name.
            PullFile *const file = created->get();
            CountedSink counted(*file, entry.size);
            std::exception_ptr failed;
            try {
                QCoro::Task<> download = client.downloadFile(childRemote, counted);
                co_await download;
            } catch (const std::exception &) {
                // Carried out of the handler because the server has to be asked again below, and
                // co_await isn't allowed inside a catch block.
                failed = std::current_exception();
            }
            if (failed) {
                // A file that went or changed since the listing is passed over
                // and said, and the rest still comes; any other failure ends the pull.
                QCoro::Task<std::optional<QString>> asking = changedMeanwhile(client, remotePath, entry, counted.grew);
                if (const std::optional<QString> why = co_await asking) {
                    log(QStringLiteral("Skipped ") + escapedName(path) + QStringLiteral(": ") + *why + u'.');
                    continue;
                }
                // Throws the first error with its own type and words, not one about the second
                // listing.
                std::rethrow_exception(failed);
            }
            // A server that ends a transfer early may still say it went well:
            // the listing says how much should come, unless the file changed since.
            if (entry.size && counted.bytes != *entry.size) {
                QCoro::Task<std::optional<QString>> asking = changedMeanwhile(client, remotePath, entry, false);
                if (const std::optional<QString> why = co_await asking) {
                    log(QStringLiteral("Skipped ") + escapedName(path) + QStringLiteral(": ") + *why + u'.');
                    continue;
                }
            }
            // Still short or long after asking: listed at 500 bytes, 300 arrived, and the server
            // lists 500 as before or gave no new listing. Had it now said 300, the file would have
            // been skipped above as changed.
            if (entry.size && counted.bytes != *entry.size)
                throw S::transferFailed(QStringLiteral("Download of \"%1\" did not complete: the server listed it at %2 bytes, "
                                                       "but %3 arrived. Nothing was written in its place; try again.")
                                            .arg(childRemote)
                                            .arg(*entry.size)
                                            .arg(counted.bytes));
            if (const auto committed = file->commit(); !committed) {
                // A change made locally during the pull costs just this file; any other failure to
                // commit ends the pull.
                if (!committed.error().changedHere)
                    throw S::fileSystem(committed.error().sentence);
                log(QStringLiteral("Skipped ") + escapedName(path) + QStringLiteral(": a file of that name was made or "
                                                                                    "changed in the folder while Tamvel "
                                                                                    "pulled, so it stays as it is."));
            }
        }
    }
}

template<typename Client>
QCoro::Task<> pullWith(Client &client, QString remotePath, QString localFolder, TransferLog log)
{
    // Opened before the server is asked for anything, so an unusable local folder fails first. It
    // lives in this coroutine until the whole recursion is done.
    const auto folder = PullFolder::open(localFolder);
    if (!folder)
        throw Side<Client>::fileSystem(folder.error());
    QCoro::Task<> pulling = pullInto(client, remotePath, **folder, QString(), 0, log);
    co_await pulling;
}

} // namespace

// Turns " /www/site/ " into "www/site" for FTP and "/www/site" for SFTP, where a leading slash is
// kept because it tells an absolute path from one below the login folder.
QString normalizeRemotePath(const QString &path, ServerTransferProtocol protocol)
{
    QString result = path.trimmed();
    const bool absolute = protocol == ServerTransferProtocol::sftp && result.startsWith(u'/');
    while (result.startsWith(u'/'))
        result.remove(0, 1);
    while (result.endsWith(u'/'))
        result.chop(1);
    // A lone "/" is what the window sends for an empty field: the login folder, never the server's root.
    return absolute && !result.isEmpty() ? u'/' + result : result;
}

// Quotes a name for a log line so that it can't break the line or change how the text around it is
// displayed. Quotes and backslashes are escaped as well, so the escapes can't be mistaken for
// parts of the name.
QString escapedName(const QString &name)
{
    QString shown(u'"');
    for (const QChar c : name) {
        switch (c.unicode()) {
        case u'"': shown += QStringLiteral("\\\""); continue;
        case u'\\': shown += QStringLiteral("\\\\"); continue;
        case u'\n': shown += QStringLiteral("\\n"); continue;
        case u'\r': shown += QStringLiteral("\\r"); continue;
        case u'\t': shown += QStringLiteral("\\t"); continue;
        default: break;
        }
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            shown += c.unicode() < 0x100 ? QStringLiteral("\\x%1").arg(uint(c.unicode()), 2, 16, QLatin1Char('0'))
                                         : QStringLiteral("\\u%1").arg(uint(c.unicode()), 4, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown + u'"';
}

QString escapedName(const QByteArray &nativeName)
{
    // Each run of valid UTF-8 is shown as text; every other byte as its value.
    QString shown;
    QString run;
    const auto endRun = [&] {
        // The text version escapes the run, and the quotes it adds are cut off, since one pair
        // goes around the whole at the end.
        if (!run.isEmpty())
            shown += escapedName(run).mid(1).chopped(1);
        run.clear();
    };
    for (qsizetype at = 0; at < nativeName.size();) {
        const uchar lead = uchar(nativeName.at(at));
        // The length a UTF-8 sequence claims by its first byte. 0 marks bytes that can't begin
        // one: the continuation bytes 0x80 to 0xBF, 0xC0 and 0xC1, and those above 0xF4.
        const qsizetype length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                 : lead >= 0xF0 && lead <= 0xF4                 ? 4
                                                                                : 0;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // A sequence cut off by the end of the name isn't decoded. In "caf" followed by the lone
        // byte 0xE9, that byte claims 3 but is the last one, and the name shows as "caf\xe9".
        const QString decoded = length > 0 && at + length <= nativeName.size() ? decoder(nativeName.mid(at, length)) : QString();
        if (length > 0 && !decoded.isEmpty() && !decoder.hasError()) {
            run += decoded;
            at += length;
            continue;
        }
        endRun();
        shown += QStringLiteral("\\x%1").arg(uint(lead), 2, 16, QLatin1Char('0'));
        // Moves on by one byte and not by the claimed length, so valid text right after a bad byte
        // is still read as text.
        ++at;
    }
    endRun();
    return u'"' + shown + u'"';
}

QString skippedLine(const QByteArray &nativePath, TransferSkip reason)
{
    // An empty path is shown as two quotes, so the part cut away is 10 characters and ": " with
    // the reason remains. The opening words must stay the same in both versions.
    const QString line = skippedLine(QString(), reason);
    // The path goes where the text's own path would: between "Skipped " and the reason.
    return QStringLiteral("Skipped ") + escapedName(nativePath) + line.mid(QStringLiteral("Skipped \"\"").size());
}

QString backslashNameReason()
{
    return QStringLiteral("its name holds a backslash, which other systems read as a folder separator");
}

QString skippedLine(const QString &path, TransferSkip reason)
{
    const auto because = [reason]() -> QString {
        // There is no default case, so a compiler can warn when a new reason has no sentence yet.
        switch (reason) {
        case TransferSkip::linkOutside: return QStringLiteral("it links to a place outside the project");
        case TransferSkip::linkToUnpublished: return QStringLiteral("it links to a hidden or private part of the project");
        case TransferSkip::linkLoop: return QStringLiteral("it links to a folder that holds it");
        case TransferSkip::privateFile: return QStringLiteral("private files stay where they are");
        case TransferSkip::specialFile: return QStringLiteral("it is neither a file nor a folder");
        case TransferSkip::controlCharacter: return QStringLiteral("its name holds a control character");
        case TransferSkip::unusableName: return QStringLiteral("it isn't a plain file name");
        case TransferSkip::backslashName: return backslashNameReason();
        case TransferSkip::unreadableName: return QStringLiteral("its name isn't valid UTF-8");
        case TransferSkip::linkInPlace: return QStringLiteral("a link has that name in the chosen folder");
        case TransferSkip::linkToServerFolder: return QStringLiteral("it is a link to a folder on the server");
        case TransferSkip::changedMeanwhile: return QStringLiteral("it changed while Tamvel read the project");
        case TransferSkip::goneMeanwhile: return QStringLiteral("it was removed while Tamvel sent the project");
        case TransferSkip::linkByLocalPath: return QStringLiteral("its link names a place on this computer by its full path");
        case TransferSkip::hardLinkOutside:
            return QStringLiteral("it is also a file elsewhere (a hard link), outside what Tamvel sends");
        case TransferSkip::linkInBundle: return QStringLiteral("a hosting provider takes files, not links");
        case TransferSkip::pushLeftover: return QStringLiteral("it is a file a push left on the server under a name of its own");
        }
        return QString();
    };
    return QStringLiteral("Skipped ") + escapedName(path) + QStringLiteral(": ") + because() + u'.';
}

Result<QList<ProjectEntry>, QString> enumerateProjectFolder(const QString &projectFolder)
{
    const std::shared_ptr<const OutgoingFiles::Project> project = OutgoingFiles::Project::open(projectFolder);
    if (!project)
        return Unexpected(QStringLiteral("Couldn't read the project folder."));
    return enumerateProjectFolder(*project);
}

Result<QList<ProjectEntry>, QString> enumerateProjectFolder(const OutgoingFiles::Project &project)
{
    // The walk keeps a reference to the project, which must outlive it; the entries handed back
    // are plain values.
    ProjectWalk walk(project);
    // The chain starts with one empty string, the root itself. folder() knows by that length that
    // it is at the top, and links back to the root are found through it.
    if (!walk.folder(project.root(), QString(), QString(), {QString()}))
        return Unexpected(walk.failure.value_or(QStringLiteral("Couldn't read the project folder.")));
    // Has to wait for the end of the walk: a file's other names may lie in folders that were still
    // to come.
    walk.leaveOutHardLinksToElsewhere();
    return walk.entries;
}

// Client, credentials and paths live in the coroutine's own frame and so outlast each wait. A
// failed connection throws before the project is read.
QCoro::Task<> pushProjectOverFTP(FTPCredentials credentials, QString projectFolder, TransferLog log, FTPClient::Limits limits)
{
    FTPClient client(limits);
    QCoro::Task<> connecting = client.connect(credentials);
    co_await connecting;
    QCoro::Task<> pushing = pushWith(client, credentials.remotePath, projectFolder, log, nullptr);
    co_await pushing;
}

// Takes a client that is already connected and closes it at the end, on success and on failure
// alike, so the caller has to connect again before using it further.
QCoro::Task<> pushProjectWithFTPClient(FTPClient &client, QString remotePath, QString projectFolder, TransferLog log,
                                       PushProgress *progress)
{
    QCoro::Task<> pushing = pushWith(client, remotePath, projectFolder, log, progress);
    co_await pushing;
}

QCoro::Task<> pushProjectWithSFTPClient(SFTPClient &client, QString remotePath, QString projectFolder, TransferLog log,
                                        PushProgress *progress)
{
    QCoro::Task<> pushing = pushWith(client, remotePath, projectFolder, log, progress);
    co_await pushing;
}

// The options are moved into the client, while the credentials stay whole, since their remote path
// is read once the connection stands.
QCoro::Task<> uploadProjectOverSFTP(SFTPCredentials credentials, QString projectFolder, TransferLog log,
                                    SFTPClient::Options options)
{
    SFTPClient client(std::move(options));
    QCoro::Task<> connecting = client.connectSFTP(credentials);
    co_await connecting;
    QCoro::Task<> pushing = pushWith(client, credentials.remotePath, projectFolder, log, nullptr);
    co_await pushing;
}

// Needs a connected client and leaves it open whether the pull succeeds or throws; closing it is
// up to the caller.
QCoro::Task<> downloadFolderOverFTP(FTPClient &client, QString remotePath, QString localFolder, TransferLog log)
{
    QCoro::Task<> pulling = pullWith(client, remotePath, localFolder, log);
    co_await pulling;
}

QCoro::Task<> downloadFolderOverSFTP(SFTPClient &client, QString remotePath, QString localFolder, TransferLog log)
{
    QCoro::Task<> pulling = pullWith(client, remotePath, localFolder, log);
    co_await pulling;
}

// The server's words are trimmed, which drops a reply's line ending, and get a full stop if they
// end without a mark: "Upload failed: ", "Denied\r\n" and "Try again." give "Upload failed:
// Denied. Try again."
QString failureSentence(const QString &lead, const QString &words, const QString &whatToDo)
{
    QString sentence = lead + words.trimmed();
    if (!sentence.endsWith(u'.') && !sentence.endsWith(u'!') && !sentence.endsWith(u'?'))
        sentence += u'.';
    return sentence + u' ' + whatToDo;
}

QString listingTooLongSentence(const QString &remotePath)
{
    return QStringLiteral("The listing of \"") + remotePath
           + QStringLiteral("\" is longer than Tamvel reads from a server, so it stopped. Choose a smaller folder as the remote "
                            "path, then try again.");
}

namespace {

// Puts the new name in the same folder as the file, so the later rename doesn't cross folders.
// "www/index.html" with the kind "old-" becomes something like
// "www/index.html.tamvel-old-0a1b2c3d.part".
QString pushOwnPath(const QString &remotePath, bool shortName, const QString &kind)
{
    const qsizetype slash = remotePath.lastIndexOf(u'/');
    const QString name = remotePath.mid(slash + 1);
    // Padded to 8 lowercase hex digits because pushLeftoverOf matches exactly that; a change to
    // this form has to be made there too, or later pushes won't find what was left behind.
    const QString suffix = QStringLiteral(".tamvel-%1%2.part").arg(kind).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    // A name of 255 bytes is allowed; its temporary one must be too, and say the whole name or none.
    const bool whole = !shortName && (name + suffix).toUtf8().size() <= 255;
    return remotePath.left(slash + 1) + (whole ? name : QString()) + suffix;
}

} // namespace

QString temporaryUploadPath(const QString &remotePath, bool shortName)
{
    // The empty kind marks a half-done upload, which a later push removes without trying to
    // restore it.
    return pushOwnPath(remotePath, shortName, QString());
}

QString asideUploadPath(const QString &remotePath, bool shortName)
{
    // The mark "old-" tells a later push that this is the server's earlier file, to be put back if
    // its own name is free.
    return pushOwnPath(remotePath, shortName, QStringLiteral("old-"));
}

std::optional<PushLeftoverName> pushLeftoverOf(const QString &name)
{
    // Names may hold line breaks, so the dot has to match them as well. The first group takes as
    // much as it can, so from a name with two such suffixes just the last is taken off.
    static const QRegularExpression pattern(QStringLiteral("^(.*)\\.tamvel-(old-)?[0-9a-f]{8}\\.part$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    // An empty original means the name was left out when the file was made; tidyLeftovers then
    // can't put an old copy back and says so instead.
    return PushLeftoverName{match.capturedLength(2) > 0, match.captured(1)};
}

QString serversOwnWords()
{
    // A server's "local file" is its own.
    return QStringLiteral("Those are the server's words about its own side: nothing on this computer failed.");
}

QString serverCopyUnchanged()
{
    return QStringLiteral("What the server had under that name is unchanged.");
}

QString renameRefusedSentence(const QString &remotePath, const QString &words)
{
    // A blank reply would leave the sentence hanging on its colon, so a few words stand in for it.
    return failureSentence(QStringLiteral("The server took the upload of ") + escapedName(remotePath)
                               + QStringLiteral(" but refused to rename it into place: "),
                           words.trimmed().isEmpty() ? QStringLiteral("it gave no reason") : words,
                           QStringLiteral("Tamvel sends each file under a temporary name and renames it once whole, so the "
                                          "site never shows half a file: if this account may upload but not rename, ask "
                                          "whoever runs the server to let it rename files. ")
                               + serverCopyUnchanged());
}

// These texts must match the ones serverTransferProtocolFromRawValue reads, or a value written
// with one can't be read back with the other.
QString rawValue(ServerTransferProtocol protocol)
{
    return protocol == ServerTransferProtocol::sftp ? QStringLiteral("SFTP") : QStringLiteral("FTP");
}

// Matches letter case too: "sftp" gives nothing, and the caller has to decide what an unknown
// protocol means.
std::optional<ServerTransferProtocol> serverTransferProtocolFromRawValue(const QString &text)
{
    if (text == u"FTP")
        return ServerTransferProtocol::ftp;
    if (text == u"SFTP")
        return ServerTransferProtocol::sftp;
    return std::nullopt;
}
