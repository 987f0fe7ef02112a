/*
 * Turns a project folder into the sorted list of files that make up a site, and lets deploys read
 * those files back: opened one at a time, read in pieces, or packed into a zip. The walk goes from
 * folder to folder through open handles and sorts what it meets into files, lines on what was left
 * out, and what no site publishes. The bundle keeps the project folder it opened, and later reads
 * start from it and check each file again. Collecting comes first, then opening or zipping, and
 * the caller removes a finished zip's folder. Failures are thrown as HostingDeployError, except in
 * the piecewise reader, which returns false.
 */
#include "publish/hosting/DeployBundle.h"

#include "platform/SecretFiles.h"
#include "platform/WaysOut.h"
#include "publish/OutgoingFiles.h"
#include "publish/ZipStaging.h"
#include "publish/ZipTool.h"
#include "publish/hosting/HostingModel.h"
#include "publish/server/ServerTransfer.h"

#include <QDir>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <functional>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace DeployBundle {

namespace {

// Tests the Unicode category Cc, so tab, newline, DEL and U+0080 to U+009F count, but format
// characters such as the zero-width joiner (Cf) don't.
bool hasControlCharacter(const QString &name)
{
    return std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// The project walked folder by folder by descriptor (OutgoingFiles).
class BundleWalk
{
public:
    // Members are initialised in the order they are declared, so m_rootPath is set by the time
    // m_rules reads it, while the parameter rootPath has been moved from. Declaring m_rules above
    // m_rootPath would break that.
    BundleWalk(QString rootPath, QString zipName, ProjectDeployBundle &bundle)
        : m_rootPath(std::move(rootPath))
        , m_zipName(std::move(zipName))
        , m_bundle(bundle)
        , m_applicationData(OutgoingFiles::applicationDataFolders())
        , m_rules(WaysOut::Way::site, WaysOut::publishedExamples(m_rootPath))
    {
    }

    // Adds one folder's entries to the bundle and calls itself for sub-folders. `prefix` is the
    // path from the project folder with a trailing "/", or empty at the root, so "css/" and
    // "a.css" give "css/a.css". Name, rules, links and type are checked before the content, which
    // needs the file opened.
    void folder(const OutgoingFiles::Folder &folder, const QString &prefix, int depth)
    {
        const std::optional<QList<OutgoingFiles::Entry>> listed = folder.entries();
        if (!listed) { // an unreadable sub-folder is passed over
            // Only the project folder itself has to be readable, since without it there is nothing
            // to publish.
            if (depth == 0)
                throw HostingDeployError::emptyProject();
            return;
        }
        // The last part of the prefix: "a/b/" is chopped to "a/b", whose last section is "b".
        const QString folderName = prefix.isEmpty() ? QString() : prefix.chopped(1).section(u'/', -1);
        for (const OutgoingFiles::Entry &entry : *listed) {
            // Stateless makes a sequence cut off at the end of a name an error, instead of having
            // the decoder wait for more bytes.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString name = decoder(entry.name);
            // A name the zip tool or a provider could read as something else never leaves, and is said.
            if (decoder.hasError() || hasControlCharacter(name)) {
                // An undecodable name is passed on as its raw bytes, because the decoded text has
                // lost them to replacement characters.
                m_bundle.leftOut << (decoder.hasError() ? skippedLine(prefix.toUtf8() + entry.name, TransferSkip::unreadableName)
                                                        : skippedLine(prefix + name, TransferSkip::controlCharacter));
                continue;
            }
            const QString relative = prefix + name;
            using Type = OutgoingFiles::Entry::Type;
            const bool isFolder = entry.type == Type::folder;
            // Asked before the link check, so a link the rules keep out is listed in keptOut, and
            // before any folder is opened, so nothing inside a kept-out folder is looked at.
            if (const std::optional<WaysOut::Why> why = m_rules.byOwnName(folderName, name, relative, isFolder)) {
                m_bundle.keptOut.add(relative, *why, isFolder);
                continue;
            }
            // A provider takes files: a link goes as no file, and is said.
            if (entry.type == Type::link) {
                m_bundle.leftOut << skippedLine(relative, TransferSkip::linkInBundle);
                continue;
            }
            if (isFolder) {
                const std::shared_ptr<const OutgoingFiles::Folder> child = folder.folder(entry.name);
                if (!child)
                    continue;
                // Compared by identity rather than by name, so the folder is recognised whatever
                // path leads to it.
                if (m_applicationData.contains(child->identity())) {
                    m_bundle.keptOut.add(relative, WaysOut::Why::applicationData, true);
                    continue;
                }
                // The project folder is depth 0, and a folder at exactly deepestFolder is still
                // walked. One level more ends the whole walk instead of skipping the branch, which
                // also bounds the recursion.
                if (depth + 1 > OutgoingFiles::deepestFolder)
                    throw HostingDeployError::api(OutgoingFiles::tooDeepSentence());
                // The parameter `folder` hides the method of the same name, hence `this->`.
                this->folder(*child, relative + u'/', depth + 1);
                continue;
            }
            // What is neither folder, link nor plain file is dropped. So is a file named after the
            // project folder with ".zip", at any depth: in "shop", both "shop.zip" and
            // "old/shop.zip".
            if (entry.type != Type::file || name == m_zipName)
                continue;
            const FileHandle file = folder.file(entry.name);
            if (!file.isOpen())
                continue;
            if (const std::optional<WaysOut::Why> why = WaysOut::byContent(file)) {
                m_bundle.keptOut.add(relative, *why);
                continue;
            }
            // Only names that got this far are recorded. Whether a file has names elsewhere can be
            // judged only when the walk is over.
            m_hardLinks.met(entry.identity, entry.links, relative);
            // The list's size before the append below is the index this file is about to get.
            if (entry.links > 1)
                m_linked.append({m_bundle.files.size(), entry});
            m_bundle.files << ProjectDeployFile{relative, QUrl::fromLocalFile(m_rootPath + u'/' + relative), entry.size};
        }
    }

    // Once every name has been met: a file with names elsewhere stays, and is said.
    void leaveOutHardLinksToElsewhere()
    {
        // Goes from last to first because a removal shifts only the indexes after it. With files 2
        // and 5 to leave out, removing 5 keeps 2 valid, while removing 2 first would turn 5 into
        // 4.
        for (qsizetype i = m_linked.size() - 1; i >= 0; --i) {
            const auto &[index, entry] = m_linked.at(i);
            if (!m_hardLinks.reachesOutside(entry.identity, entry.links))
                continue;
            m_bundle.leftOut << skippedLine(m_bundle.files.at(index).relativePath, TransferSkip::hardLinkOutside);
            m_bundle.files.removeAt(index);
        }
    }

private:
    const QString m_rootPath;
    const QString m_zipName;
    // The caller's bundle, filled in place; it has to outlive the walk.
    ProjectDeployBundle &m_bundle;
    const QSet<OutgoingFiles::Identity> m_applicationData;
    const WaysOut::Rules m_rules;
    OutgoingFiles::HardLinks m_hardLinks;
    QList<std::pair<qsizetype, OutgoingFiles::Entry>> m_linked; // the files with more than one name, in walk order
};

// The folders on the way to the file at hand, outermost first, each opened
// from the one above; a bundle's sorted paths mostly share them.
template<typename Folder>
class Folders
{
public:
    using Open = std::function<std::shared_ptr<const Folder>(const Folder &, const QByteArray &, QString *)>;
    Folders(std::shared_ptr<const Folder> root, Open open)
        : m_root(std::move(root))
        , m_open(std::move(open))
    {
    }

    // Returns the folder at the path, reusing the handles it shares with the previous call. After
    // "a/b/c", asking for "a/b/d" keeps a and b and opens only d. An empty path gives the root.
    // Null means a part couldn't be opened; the parts above it stay in the chain and still match
    // their names.
    std::shared_ptr<const Folder> at(const QString &relativeFolder, QString *error)
    {
        const QStringList parts = relativeFolder.split(u'/', Qt::SkipEmptyParts);
        qsizetype shared = 0;
        while (shared < m_chain.size() && shared < parts.size() && m_chain.at(shared).first == parts.at(shared))
            ++shared;
        m_chain.resize(shared);
        for (qsizetype i = shared; i < parts.size(); ++i) {
            const Folder &parent = m_chain.isEmpty() ? *m_root : *m_chain.constLast().second;
            std::shared_ptr<const Folder> child = m_open(parent, QFile::encodeName(parts.at(i)), error);
            if (!child)
                return nullptr;
            m_chain.append({parts.at(i), std::move(child)});
        }
        return m_chain.isEmpty() ? m_root : m_chain.constLast().second;
    }

private:
    std::shared_ptr<const Folder> m_root;
    Open m_open;
    // Each folder's name and handle, starting just below the root, which isn't in the list.
    QList<std::pair<QString, std::shared_ptr<const Folder>>> m_chain;
};

// Builds the error for the caller to throw. ELOOP, ENOTDIR and EINVAL are taken to mean that
// something else now stands at the path; other codes show the system's text, and 0, where no code
// was reported, shows that of ENOENT.
HostingDeployError noLongerAFile(const ProjectDeployFile &file, int error)
{
    const bool changed = error == ELOOP || error == ENOTDIR || error == EINVAL;
    return HostingDeployError::api(file.relativePath + QStringLiteral(": ")
                                   + (changed ? QStringLiteral("it is no longer a file of the project.")
                                              : QString::fromLocal8Bit(std::strerror(error ? error : ENOENT))));
}

HostingDeployError nowAKey(const ProjectDeployFile &file)
{
    return HostingDeployError::api(file.relativePath + QStringLiteral(" begins a private key now, so Tamvel stopped before "
                                                                      "publishing it. Move the key out of the project, then "
                                                                      "publish again."));
}

} // namespace

// The order matters: hard links can be judged only after the whole walk, and the indexes kept for
// them hold only until the sort. The last check for emptiness follows the link step, which may
// remove the only file.
ProjectDeployBundle collectPublishableFilesNow(const QUrl &root)
{
    const QFileInfo rootInfo(root.toLocalFile());
    if (!root.isLocalFile() || !rootInfo.isDir())
        throw HostingDeployError::noProjectOpen();
    // Cleaned first because QFileInfo finds no file name in "/srv/shop/", and the zip name would
    // then be just ".zip".
    const QString rootPath = QDir::cleanPath(rootInfo.absoluteFilePath());
    const QString zipName = QFileInfo(rootPath).fileName() + QStringLiteral(".zip");
    ProjectDeployBundle bundle{root, {}, {}, OutgoingFiles::Project::open(rootPath)};
    if (!bundle.project)
        throw HostingDeployError::emptyProject();
    BundleWalk walk(rootPath, zipName, bundle);
    walk.folder(bundle.project->root(), QString(), 0);
    walk.leaveOutHardLinksToElsewhere();
    QList<ProjectDeployFile> &files = bundle.files;
    if (files.isEmpty())
        throw HostingDeployError::emptyProject();
    // Normalised once per file, not once per comparison.
    QList<std::pair<QString, qsizetype>> keys;
    keys.reserve(files.size());
    for (qsizetype i = 0; i < files.size(); ++i)
        keys.append({files.at(i).relativePath.normalized(QString::NormalizationForm_C), i});
    // Orders by the normalised path, then by index, so paths that normalise alike keep their walk
    // order. Normalising serves only the comparison; the stored paths stay as they were.
    std::sort(keys.begin(), keys.end());
    QList<ProjectDeployFile> sorted;
    sorted.reserve(files.size());
    // Each index occurs once in `keys`, so each file is moved from once before the list is
    // replaced.
    for (const auto &key : std::as_const(keys))
        sorted << std::move(files[key.second]);
    files = std::move(sorted);
    return bundle;
}

// Callers should read from the returned handle and not open the path again: the key check was made
// on this handle, and the path may lead to another file by then.
FileHandle openBundleFile(const ProjectDeployBundle &bundle, const ProjectDeployFile &file)
{
    std::shared_ptr<const OutgoingFiles::Project> project = bundle.project;
    if (!project)
        project = OutgoingFiles::Project::open(bundle.rootURL.toLocalFile());
    // Stays 0 when the project folder itself can't be opened, which noLongerAFile then words as
    // ENOENT.
    int error = 0;
    FileHandle opened = project ? project->file(file.relativePath, &error) : FileHandle();
    if (!opened.isOpen())
        throw noLongerAFile(file, error);
    // Looked at again: a file that turned into a key since the bundle was made never leaves.
    if (SecretFiles::isPrivateContent(opened))
        throw nowAKey(file);
    return opened;
}

QByteArray readBundleFile(const ProjectDeployBundle &bundle, const ProjectDeployFile &file, qint64 limit)
{
    const FileHandle opened = openBundleFile(bundle, file);
    std::optional<QByteArray> bytes = OutgoingFiles::readAll(opened, limit);
    if (!bytes)
        throw HostingDeployError::api(file.relativePath + QStringLiteral(": couldn't read the file."));
    return std::move(*bytes);
}

// One buffer is filled again and again, so the view is valid only during the call to `onPiece`.
// With pieces of 4 bytes, a 10-byte file arrives as 4, 4 and 2. Pieces may have been handed out
// before false is returned, so the caller must then discard what it built. `*size` is written only
// on success.
bool readInPieces(const FileHandle &file, qint64 pieceBytes, qint64 limit,
                  const std::function<void(QByteArrayView piece)> &onPiece, qint64 *size)
{
    if (!file.isOpen())
        return false;
    // At least one byte, because a read into an empty buffer would look like the end of the file.
    QByteArray piece(qsizetype(std::max<qint64>(1, pieceBytes)), Qt::Uninitialized);
    qint64 offset = 0;
    for (;;) {
        const qint64 length = file.readAt(piece.data(), piece.size(), offset);
        if (length < 0)
            return false;
        // Reached by an empty file, which succeeds without any piece, and by one whose size is an
        // exact multiple of the piece.
        if (length == 0)
            break;
        if (offset + length > limit)
            return false;
        // A short read ends no piece early: pieces stay whole but the last,
        // which Cloudflare's base64 of a piece at a time relies on.
        qint64 filled = length;
        while (filled < piece.size()) {
            const qint64 more = file.readAt(piece.data() + filled, piece.size() - filled, offset + filled);
            if (more < 0)
                return false;
            if (more == 0)
                break;
            filled += more;
        }
        // Filling up may have crossed the limit after the first check passed. The piece is refused
        // before `onPiece` sees it; a file of exactly `limit` bytes passes.
        if (offset + filled > limit)
            return false;
        onPiece(QByteArrayView(piece.constData(), filled));
        offset += filled;
        if (filled < piece.size())
            break;
    }
    if (size)
        *size = offset;
    return true;
}

// Runs the walk on the thread pool and awaits it without blocking. The task has its own copy of
// `root`, so it doesn't lean on the coroutine's frame.
QCoro::Task<ProjectDeployBundle> collectPublishableFiles(QUrl root)
{
    // The error travels back as a value: a worker's exception would be wrapped.
    struct Outcome
    {
        std::optional<ProjectDeployBundle> bundle;
        std::optional<HostingDeployError> error;
    };
    auto walking = QtConcurrent::run([root]() -> Outcome {
        try {
            return {collectPublishableFilesNow(root), std::nullopt};
        } catch (const HostingDeployError &error) {
            return {std::nullopt, error};
        }
    });
    Outcome outcome = co_await walking;
    if (outcome.error)
        throw *outcome.error;
    co_return std::move(*outcome.bundle);
}

bool hasIndexHTML(const ProjectDeployBundle &bundle)
{
    // Compares the whole relative path, so "Index.HTML" counts and "docs/index.html" doesn't.
    return std::any_of(bundle.files.cbegin(), bundle.files.cend(),
                       [](const ProjectDeployFile &file) { return file.relativePath.toLower() == u"index.html"; });
}

// Stages the files in batches, then runs the zip tool in the staging folder on their relative
// names. The first file that changed, became a key or couldn't be staged ends it, so a returned
// archive isn't missing any of the bundle's files.
QString packageSiteZip(const ProjectDeployBundle &bundle, CancelToken cancel)
{
    if (cancel.isCancelled())
        throw HostingDeployError::cancelled();
    // The prefix must stay the one removeDeployZipFolder looks for, or the folder would be left
    // behind.
    const QString folder =
        QDir(QDir::tempPath()).filePath(QStringLiteral("TamvelDeploy-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    if (!QDir().mkpath(folder))
        throw HostingDeployError::api(QStringLiteral("Couldn't create the folder ") + folder);
    // The archive holds the user's files: only the user may read it.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString archive = QDir(folder).filePath(QStringLiteral("site.zip"));
    // From here on, leaving by a throw removes the folder; only success dismisses the guard.
    auto removeFolder = qScopeGuard([&archive] { removeDeployZipFolder(archive); });

    // The zip tool reads a staging made of the files opened again from the
    // project folder down, never a path of the project.
    std::shared_ptr<const OutgoingFiles::Project> project = bundle.project;
    if (!project)
        project = OutgoingFiles::Project::open(bundle.rootURL.toLocalFile());
    if (!project)
        throw HostingDeployError::emptyProject();
    QString stagingError;
    const std::unique_ptr<ZipStaging> staging = ZipStaging::create(*project, &stagingError);
    if (!staging)
        throw HostingDeployError::api(stagingError);
    Folders<ZipStaging::Folder> staged(staging->rootFolder(), [](const ZipStaging::Folder &parent, const QByteArray &name, QString *error) {
        return parent.folder(name, error);
    });
    Folders<OutgoingFiles::Folder> sources(project->rootFolder(), [](const OutgoingFiles::Folder &parent, const QByteArray &name, QString *) {
        return parent.folder(name);
    });
    QStringList names;
    names.reserve(bundle.files.size());
    QList<ZipStaging::File> pending;
    // Runs parallel to `pending`: the same index means the same file. The pointers lead into
    // bundle.files, which doesn't change here.
    QList<const ProjectDeployFile *> pendingFiles;
    const auto flush = [&] {
        ZipStaging::addFiles(pending);
        for (qsizetype i = 0; i < pending.size(); ++i) {
            const ZipStaging::File &file = pending.at(i);
            switch (file.outcome) {
            case ZipStaging::File::Outcome::staged: names << pendingFiles.at(i)->relativePath; break;
            case ZipStaging::File::Outcome::notAFile: throw noLongerAFile(*pendingFiles.at(i), file.openError);
            case ZipStaging::File::Outcome::privateKey: throw nowAKey(*pendingFiles.at(i));
            case ZipStaging::File::Outcome::failed: throw HostingDeployError::api(file.error);
            }
        }
        pending.clear();
        pendingFiles.clear();
    };
    for (const ProjectDeployFile &file : bundle.files) {
        if (cancel.isCancelled())
            throw HostingDeployError::cancelled();
        // "css/a.css" has its slash at 3, giving the folder "css" and the name "a.css". Without a
        // slash the folder is empty and mid(-1 + 1) takes the whole path.
        const qsizetype slash = file.relativePath.lastIndexOf(u'/');
        const QString folder = slash < 0 ? QString() : file.relativePath.left(slash);
        const std::shared_ptr<const OutgoingFiles::Folder> source = sources.at(folder, &stagingError);
        // The opener of `sources` passes no cause back, so ENOTDIR stands in for it and gives the
        // "no longer a file" wording.
        if (!source)
            throw noLongerAFile(file, ENOTDIR);
        const std::shared_ptr<const ZipStaging::Folder> into = staged.at(folder, &stagingError);
        if (!into)
            throw HostingDeployError::api(stagingError);
        pending << ZipStaging::File{source, into, QFile::encodeName(file.relativePath.mid(slash + 1))};
        pendingFiles << &file;
        if (pending.size() >= ZipStaging::filesAtOnce)
            flush();
    }
    // Stages the last batch, which may hold fewer than filesAtOnce files.
    flush();
    const ZipTool::Outcome outcome = ZipTool::archive(ZipTool::locate(), staging->workingDirectory(), archive, names, cancel);
    // Asked before the outcome, since a tool ended by the cancel could otherwise be reported as a
    // failure.
    if (cancel.isCancelled())
        throw HostingDeployError::cancelled();
    switch (outcome.kind) {
    case ZipTool::Outcome::Kind::done:
        removeFolder.dismiss();
        return archive;
    case ZipTool::Outcome::Kind::notFound:
        throw HostingDeployError::api(QStringLiteral("Couldn't start the zip tool: no \"zip\" program was found on PATH."));
    case ZipTool::Outcome::Kind::notStarted:
        throw HostingDeployError::api(QStringLiteral("Couldn't start the zip tool: ") + outcome.message);
    case ZipTool::Outcome::Kind::failed:
        break;
    }
    throw HostingDeployError::api(outcome.message.isEmpty() ? QStringLiteral("The zip tool failed while packaging your site.")
                                                            : outcome.message);
}

// The name check keeps a wrong path from deleting an unrelated folder:
// "/tmp/TamvelDeploy-1/site.zip" removes its folder, "/srv/site.zip" removes nothing.
void removeDeployZipFolder(const QString &zipPath)
{
    const QString folder = QFileInfo(zipPath).absolutePath();
    if (QFileInfo(folder).fileName().startsWith(QStringLiteral("TamvelDeploy-")))
        QDir(folder).removeRecursively();
}

// Takes the extension without its dot, in any letter case. The table goes first because its text
// types name a charset, which the MIME database's names lack.
QString mimeTypeForExtension(const QString &extension)
{
    const QString lower = extension.toLower();
    static const QHash<QString, QString> known{
        {QStringLiteral("html"), QStringLiteral("text/html; charset=utf-8")},
        {QStringLiteral("htm"), QStringLiteral("text/html; charset=utf-8")},
        {QStringLiteral("css"), QStringLiteral("text/css; charset=utf-8")},
        {QStringLiteral("js"), QStringLiteral("application/javascript; charset=utf-8")},
        {QStringLiteral("mjs"), QStringLiteral("application/javascript; charset=utf-8")},
        {QStringLiteral("json"), QStringLiteral("application/json; charset=utf-8")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("webmanifest"), QStringLiteral("application/manifest+json")},
        {QStringLiteral("woff2"), QStringLiteral("font/woff2")},
        {QStringLiteral("woff"), QStringLiteral("font/woff")},
        {QStringLiteral("txt"), QStringLiteral("text/plain; charset=utf-8")},
        {QStringLiteral("xml"), QStringLiteral("application/xml; charset=utf-8")}};
    if (lower.isEmpty())
        return QStringLiteral("application/octet-stream");
    if (const auto it = known.constFind(lower); it != known.cend())
        return *it;
    // The file needn't exist: MatchExtension goes by the name alone.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + lower, QMimeDatabase::MatchExtension);
    return type.isDefault() ? QStringLiteral("application/octet-stream") : type.name();
}

} // namespace DeployBundle
