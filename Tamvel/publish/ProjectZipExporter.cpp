#include "publish/ProjectZipExporter.h"

#include "platform/DesktopServices.h"
#include "platform/ProjectPathSafety.h"
#include "platform/SecretFiles.h"
#include "platform/WaysOut.h"
#include "publish/ExportedFiles.h"
#include "publish/OutgoingFiles.h"
#include "publish/ZipStaging.h"
#include "publish/server/ServerTransfer.h"
#include "publish/ZipTool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QStringDecoder>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <deque>
#include <memory>

namespace ProjectZipExporter {

namespace {

// One lock per project folder, so that two exports never write one archive at once.
std::shared_ptr<QMutex> folderLock(const QString &folder)
{
    static QMutex guard;
    static QHash<QString, std::weak_ptr<QMutex>> locks;
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    const QString key = canonical.isEmpty() ? QDir::cleanPath(QDir(folder).absolutePath()) : canonical;
    QMutexLocker locker(&guard);
    std::shared_ptr<QMutex> lock = locks.value(key).lock();
    if (!lock) {
        lock = std::make_shared<QMutex>();
        locks.insert(key, lock);
    }
    return lock;
}

ZipExportResult failure(const QString &message)
{
    return {QString(), ZipExportResult::Error::zipToolFailed, message, {}};
}

// Whether a link's text, read as a path from the folder `prefix` of the
// project, stays inside it.
bool staysInside(const QString &prefix, const QByteArray &text)
{
    QStringList parts = prefix.split(u'/', Qt::SkipEmptyParts);
    for (const QString &part : QString::fromUtf8(text).split(u'/', Qt::SkipEmptyParts)) {
        if (part == u"..") {
            if (parts.isEmpty())
                return false;
            parts.removeLast();
        } else if (part != u".") {
            parts << part;
        }
    }
    return true;
}

// The project walked for the archive, folder by folder by descriptor, into
// a staging the zip tool reads (ZipStaging): names relative to the project,
// a folder's ending in "/". Files are staged many at a time, and the tool is
// handed each name once it is staged, in the order of the names sorted,
// while the walk goes on.
class ArchiveWalk
{
public:
    ArchiveWalk(const OutgoingFiles::Project &project, QSet<QString> archiveNames, ZipTool::Run &zip)
        : m_project(project)
        , m_archiveNames(std::move(archiveNames))
        , m_applicationData(OutgoingFiles::applicationDataFolders())
        , m_rules(WaysOut::Way::site, WaysOut::publishedExamples(project.canonicalPath()))
        , m_zip(zip)
    {
        m_starter.setMaxThreadCount(2);
    }

    bool folder(const std::shared_ptr<const OutgoingFiles::Folder> &folder, const std::shared_ptr<const ZipStaging::Folder> &staged,
                const QString &prefix, int depth)
    {
        const std::optional<QList<OutgoingFiles::Entry>> listed = folder->entries();
        if (!listed) {
            if (depth > 0) // an unreadable folder below the root is passed over
                return true;
            failure = QStringLiteral("Couldn't read the project folder.");
            return false;
        }
        // A folder's names after those that sort before its own followed by
        // "/", so that the walk, depth first, meets the names in their sorted order.
        struct Listed
        {
            QString key;
            const OutgoingFiles::Entry *entry;
        };
        QList<Listed> named;
        named.reserve(listed->size());
        for (const OutgoingFiles::Entry &entry : *listed) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString name = decoder(entry.name);
            // Names the tool's list can't carry stay out, and are said.
            if (decoder.hasError() || ProjectPathSafety::hasControlCharacter(name)) {
                if (!SecretFiles::isPrivatePath(prefix + name) && !name.startsWith(u"._"))
                    leftOut << (decoder.hasError() ? skippedLine(prefix.toUtf8() + entry.name, TransferSkip::unreadableName)
                                                   : skippedLine(prefix + name, TransferSkip::controlCharacter));
                continue;
            }
            named.append({entry.type == OutgoingFiles::Entry::Type::folder ? name + u'/' : name, &entry});
        }
        std::sort(named.begin(), named.end(), [](const Listed &a, const Listed &b) { return a.key < b.key; });
        const QString folderName = prefix.isEmpty() ? QString() : prefix.chopped(1).section(u'/', -1);
        for (const Listed &item : std::as_const(named)) {
            const OutgoingFiles::Entry &entry = *item.entry;
            using Type = OutgoingFiles::Entry::Type;
            const bool isFolder = entry.type == Type::folder;
            const QString name = isFolder ? item.key.chopped(1) : item.key;
            const QString relative = prefix + name;
            // The archives of the folder (the one written now, the export's last, a file of the
            // person's under the archive's name) stay out.
            if (!isFolder && m_archiveNames.contains(relative))
                continue;
            // What no site publishes stays out, and is said.
            if (const std::optional<WaysOut::Why> why = m_rules.byOwnName(folderName, name, relative, isFolder)) {
                keptOut.add(relative, *why, isFolder);
                continue;
            }
            QString error;
            switch (entry.type) {
            case Type::folder: {
                const std::shared_ptr<const OutgoingFiles::Folder> child = folder->folder(entry.name);
                if (!child)
                    continue;
                if (m_applicationData.contains(child->identity())) {
                    keptOut.add(relative, WaysOut::Why::applicationData, true);
                    continue;
                }
                if (depth + 1 > OutgoingFiles::deepestFolder) {
                    failure = OutgoingFiles::tooDeepSentence();
                    return false;
                }
                const std::shared_ptr<const ZipStaging::Folder> stagedChild = staged->folder(entry.name, &error);
                if (!stagedChild) {
                    failure = error;
                    return false;
                }
                m_ordered << Named{relative + u'/', false};
                folders << std::pair{relative, entry};
                if (!this->folder(child, stagedChild, relative + u'/', depth + 1))
                    return false;
                break;
            }
            case Type::file:
                // A file of several names waits for the walk's end, when all the names it meets are known.
                if (entry.links > 1) {
                    m_hardLinks.met(entry.identity, entry.links, relative);
                    m_heldBack.append({ZipStaging::File{folder, staged, entry.name}, relative, entry});
                    break;
                }
                if (m_pending.isEmpty() || m_pending.constLast().staged != staged)
                    ++m_pendingFolders;
                m_ordered << Named{relative, true};
                m_pending << ZipStaging::File{folder, staged, entry.name};
                if ((m_pending.size() >= ZipStaging::filesAtOnce || m_pendingFolders >= ZipStaging::foldersAtOnce) && !flush())
                    return false;
                break;
            case Type::link: {
                // Stored as a link, so only one that stays inside the project, by a path of its own: the
                // text stored, read as a path from the link's folder, and the link as the system resolves it.
                const QByteArray text = folder->linkText(entry.name);
                if (text.isEmpty()) // no longer a link
                    continue;
                std::optional<QString> target = m_project.relativePathOf(folder->resolvedLink(entry.name));
                if (!staysInside(prefix, text))
                    target.reset();
                if (text.startsWith('/') || !target) {
                    leftOut << skippedLine(relative, text.startsWith('/') && target ? TransferSkip::linkByLocalPath
                                                                                   : TransferSkip::linkOutside);
                    continue;
                }
                if (!staged->addLink(entry.name, text, &error)) {
                    failure = error;
                    return false;
                }
                m_ordered << Named{relative, false};
                break;
            }
            case Type::other: break;
            }
        }
        return true;
    }

    // Starts staging the files waiting while the walk goes on; a batch
    // started before is waited for, and its names handed to the tool.
    bool flush()
    {
        start();
        return handOver(1);
    }
    // Stages what is left and hands the tool every name walked; a file with
    // names elsewhere (a hard link) stays out, and is said.
    bool finish()
    {
        for (const HeldBack &held : std::as_const(m_heldBack)) {
            if (m_hardLinks.reachesOutside(held.entry.identity, held.entry.links)) {
                leftOut << skippedLine(held.relative, TransferSkip::hardLinkOutside);
                continue;
            }
            m_ordered << Named{held.relative, true};
            m_pending << held.file;
        }
        m_heldBack.clear();
        start();
        return handOver(0);
    }

    ~ArchiveWalk()
    {
        for (const std::unique_ptr<Batch> &batch : std::as_const(m_started))
            batch->staged.waitForFinished();
    }
    QStringList leftOut;
    WaysOut::KeptOutList keptOut;
    QList<std::pair<QString, OutgoingFiles::Entry>> folders; // each staged folder, with its own times
    std::optional<QString> failure;

private:
    // A name walked and not yet handed over; a file's waits to be staged.
    struct Named
    {
        QString name;
        bool file;
    };
    // Files staged together, with every name walked since the batch before.
    struct Batch
    {
        QList<ZipStaging::File> files;
        QList<Named> names;
        QFuture<void> staged;
    };

    void start()
    {
        auto batch = std::make_unique<Batch>(Batch{std::exchange(m_pending, {}), std::exchange(m_ordered, {}), {}});
        m_pendingFolders = 0;
        // The staging's own threads do the work; this one only waits for them.
        batch->staged = QtConcurrent::run(&m_starter, [files = &batch->files] { ZipStaging::addFiles(*files); });
        m_started.push_back(std::move(batch));
    }

    // Hands over the batches started first until `left` are still staging;
    // a file that is no longer one, or now begins a key, stays out.
    bool handOver(size_t left)
    {
        while (m_started.size() > left) {
            const std::unique_ptr<Batch> batch = std::move(m_started.front());
            m_started.pop_front();
            batch->staged.waitForFinished();
            QStringList names;
            names.reserve(batch->names.size());
            qsizetype file = 0;
            for (const Named &item : std::as_const(batch->names)) {
                if (!item.file) {
                    names << item.name;
                    continue;
                }
                const ZipStaging::File &staged = batch->files.at(file++);
                if (staged.outcome == ZipStaging::File::Outcome::failed) {
                    failure = staged.error;
                    return false;
                }
                if (staged.outcome == ZipStaging::File::Outcome::staged)
                    names << item.name;
                else if (staged.outcome == ZipStaging::File::Outcome::privateKey)
                    keptOut.add(item.name, staged.why);
            }
            m_zip.add(names);
        }
        return true;
    }

    // A file of several names, staged once the walk has met all it will.
    struct HeldBack
    {
        ZipStaging::File file;
        QString relative;
        OutgoingFiles::Entry entry;
    };

    const OutgoingFiles::Project &m_project;
    const QSet<QString> m_archiveNames; // at the top of the folder
    const QSet<OutgoingFiles::Identity> m_applicationData;
    const WaysOut::Rules m_rules;
    OutgoingFiles::HardLinks m_hardLinks;
    QList<HeldBack> m_heldBack;
    ZipTool::Run &m_zip;
    QList<ZipStaging::File> m_pending;
    QList<Named> m_ordered;
    int m_pendingFolders = 0; // the runs of files of one folder among the pending
    // The batches staging, oldest first: the one being walked waits only for the one before it.
    std::deque<std::unique_ptr<Batch>> m_started;
    QThreadPool m_starter; // not the shared pool, for the reason ZipStaging::addFiles gives
};

} // namespace

QString archiveName(const QString &folder)
{
    return QFileInfo(QDir::cleanPath(folder)).fileName() + QStringLiteral(".zip");
}

ZipExportResult zipProjectFolder(const QString &folder, const QString &zipTool, std::unique_ptr<ZipStaging> *keptStaging)
{
    const ScopedFolderAccess access(folder);
    const QString name = archiveName(folder);

    std::shared_ptr<QMutex> lock = folderLock(folder);
    QMutexLocker locker(lock.get());

    // The tool writes a name of the export's own, which nothing else holds;
    // the archive takes its place beside what the person keeps there.
    const QString written = ExportedFiles::temporaryPath(folder);
    const auto dropWritten = qScopeGuard([&] { QFile::remove(written); });
    QSet<QString> archives{name, QFileInfo(written).fileName()};
    if (const std::optional<QString> own = ExportedFiles::ownFile(folder, name))
        archives.insert(*own);

    int openError = 0;
    const std::shared_ptr<const OutgoingFiles::Project> project = OutgoingFiles::Project::open(folder, &openError);
    if (!project)
        return failure(QStringLiteral("Couldn't read the project folder."));
    QString stagingError;
    std::unique_ptr<ZipStaging> made = ZipStaging::create(*project, &stagingError);
    if (!made)
        return failure(stagingError);
    // Removing it costs about as much as making it: the caller may leave that for after the archive is handed over.
    ZipStaging *staging = made.get();
    const auto handOff = qScopeGuard([&] {
        if (keptStaging)
            *keptStaging = std::move(made);
    });
    // Ended before the staging goes, should the walk fail: then it writes nothing.
    ZipTool::Run zip(zipTool, staging->workingDirectory(), written);
    ArchiveWalk walk(*project, archives, zip);
    if (!walk.folder(project->rootFolder(), staging->rootFolder(), QString(), 0) || !walk.finish())
        return failure(*walk.failure);
    // Once filled, each folder takes its own times: adding to it would change
    // them. The tool reads a folder's times only once its list has ended.
    const auto &folders = walk.folders;
    for (const auto &[relative, entry] : folders)
        staging->finishFolder(QFile::encodeName(relative), entry);
    const ZipTool::Outcome outcome = zip.finish();
    switch (outcome.kind) {
    case ZipTool::Outcome::Kind::done: {
        const Result<ExportedFiles::Placed, QString> placed = ExportedFiles::place(folder, name, written);
        if (!placed)
            return failure(placed.error());
        ZipExportResult result{placed->path, ZipExportResult::Error::none, QString(), walk.leftOut};
        if (placed->besideOther)
            result.keptInPlace = name;
        result.keptOut = walk.keptOut;
        return result;
    }
    case ZipTool::Outcome::Kind::notFound:
        return failure(QStringLiteral("The zip tool isn't installed: no \"zip\" program was found on PATH."));
    case ZipTool::Outcome::Kind::notStarted:
        return failure(outcome.message);
    case ZipTool::Outcome::Kind::failed:
        break;
    }
    return failure(outcome.message.isEmpty() ? QStringLiteral("The zip tool exited with an error.") : outcome.message);
}

void exportProjectZip(const QString &folder, const QString &zipTool, std::function<void(const ZipExportResult &)> completion)
{
    QCoreApplication *app = QCoreApplication::instance();
    (void)QtConcurrent::run([folder, zipTool, completion = std::move(completion), app]() mutable {
        std::unique_ptr<ZipStaging> staging;
        ZipExportResult result = zipProjectFolder(folder, zipTool, &staging);
        QMetaObject::invokeMethod(
            app, [completion = std::move(completion), result = std::move(result)] {
                if (completion)
                    completion(result);
            },
            Qt::QueuedConnection);
        // The person has the archive meanwhile; another export of the
        // folder stages beside it, and passes over a staging of a live process.
        staging.reset();
    });
}

} // namespace ProjectZipExporter
