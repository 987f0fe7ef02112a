#include "workspace/OpenDirectory.h"

#include "workspace/ProjectDiskState.h"

#include "platform/ProjectPathSafety.h"
#include "platform/TextUtil.h"

#include <QFile>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ScannedEntry
{
    QString path; // project-relative
    QString name;
    bool isText = false;
    std::optional<QString> text; // filled for text files that decoded
    DiskStamp stamp;
    // Made beside the reading rather than after it, on one thread.
    QUuid id;
    TarnProjectLanguage language = TarnProjectLanguage::other;
};

// Lists the tree below root without following symbolic links; the
// temporary files of writes killed midway, and the folders inside that have
// an app folder of their own, are noted on the way. Each folder's entries
// are taken in the natural order of their names (a folder's as if it ended
// in "/"), so the files come out in the natural order of their paths, which
// a large project would otherwise sort at length.
bool listTree(const QByteArray &root, std::vector<ScannedEntry> &entries, QStringList &temporaries,
              QStringList &setFiles, QStringList &innerAppFolders, QStringList &buildOutputFolders)
{
    const QSet<QString> &skipped = skippedProjectEntryNames();
    struct Child
    {
        QString name;
        QByteArray nativePath;
        bool folder = false;
        QString key; // the name, with "/" after a folder's
    };
    const auto list = [&](const auto &self, const QByteArray &nativeFolder, const QString &relativeFolder) -> bool {
        DIR *dir = ::opendir(nativeFolder.constData());
        if (!dir)
            return false;
        std::vector<Child> children;
        while (const dirent *entry = ::readdir(dir)) {
            const char *rawName = entry->d_name;
            // Hidden entries (and "." and "..") are never listed.
            if (rawName[0] == '.') {
                if (std::strncmp(rawName, ".tamvel-", 8) == 0
                    && ProjectPathSafety::isTemporaryName(QFile::decodeName(rawName)))
                    temporaries.append((relativeFolder.isEmpty() ? QString() : relativeFolder + u'/')
                                       + QFile::decodeName(rawName));
                else if (std::strncmp(rawName, ".tamvel-set-", 12) == 0
                         && ProjectPathSafety::isChangeSetFileName(QFile::decodeName(rawName)))
                    setFiles.append((relativeFolder.isEmpty() ? QString() : relativeFolder + u'/')
                                    + QFile::decodeName(rawName));
                else if (!relativeFolder.isEmpty() && std::strcmp(rawName, ".tamvel") == 0
                         && (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN))
                    innerAppFolders.append(relativeFolder);
                continue;
            }
            QString name = QFile::decodeName(rawName);
            if (skipped.contains(name)) {
                if (entry->d_type != DT_REG && entry->d_type != DT_LNK && buildOutputFolderNames().contains(name))
                    buildOutputFolders.append(relativeFolder.isEmpty() ? name : relativeFolder + u'/' + name);
                continue;
            }
            QByteArray nativePath = nativeFolder + '/' + rawName;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::lstat(nativePath.constData(), &info) != 0)
                    continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            if (type != DT_DIR && type != DT_REG)
                continue;
            const bool folder = type == DT_DIR;
            QString key = folder ? name + u'/' : QString();
            children.push_back({std::move(name), std::move(nativePath), folder, std::move(key)});
        }
        ::closedir(dir);
        std::sort(children.begin(), children.end(), [](const Child &a, const Child &b) {
            return TextUtil::naturalLess(a.folder ? a.key : a.name, b.folder ? b.key : b.name);
        });
        for (Child &child : children) {
            QString relative = relativeFolder.isEmpty() ? child.name : relativeFolder + u'/' + child.name;
            if (child.folder)
                self(self, child.nativePath, relative);
            else
                entries.push_back({std::move(relative), std::move(child.name), false, std::nullopt, {}});
        }
        return true;
    };
    const bool listed = list(list, root, QString());
    for (ScannedEntry &entry : entries)
        entry.isText = isTextFileName(entry.name);
    return listed;
}

bool isPageName(QStringView name)
{
    return name.endsWith(u".html", Qt::CaseInsensitive) || name.endsWith(u".htm", Qt::CaseInsensitive);
}

// Whether a page lies in the folder or below it: a bounded look, links not
// followed, so a large build folder costs no more than a glance.
bool holdsPage(const QByteArray &folder)
{
    constexpr int deepest = 6;
    int budget = 4000;
    const auto look = [&](const auto &self, const QByteArray &path, int depth) -> bool {
        DIR *dir = ::opendir(path.constData());
        if (!dir)
            return false;
        bool found = false;
        std::vector<QByteArray> folders;
        while (const dirent *entry = ::readdir(dir)) {
            if (--budget < 0)
                break;
            if (entry->d_name[0] == '.')
                continue;
            const QByteArray child = path + '/' + entry->d_name;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::lstat(child.constData(), &info) != 0)
                    continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_REG && isPageName(QFile::decodeName(entry->d_name))) {
                found = true;
                break;
            }
            if (type == DT_DIR && depth < deepest)
                folders.push_back(child);
        }
        ::closedir(dir);
        for (const QByteArray &below : folders) {
            if (found || budget < 0)
                break;
            found = self(self, below, depth + 1);
        }
        return found;
    };
    return look(look, folder, 0);
}

QThreadPool &readerPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(qBound(1, QThread::idealThreadCount(), 4));
        return p;
    }();
    return *pool;
}

} // namespace

const QSet<QString> &buildOutputFolderNames()
{
    static const QSet<QString> names{
        QStringLiteral("dist"),  QStringLiteral("build"), QStringLiteral("out"),         QStringLiteral("coverage"),
        QStringLiteral(".next"), QStringLiteral(".nuxt"), QStringLiteral(".svelte-kit"), QStringLiteral(".astro"),
    };
    return names;
}

const QSet<QString> &skippedProjectEntryNames()
{
    static const QSet<QString> names{
        QStringLiteral(".git"),   QStringLiteral(".svn"),        QStringLiteral(".hg"),
        QStringLiteral(".DS_Store"), QStringLiteral(".tamvel"),  QStringLiteral("node_modules"),
        QStringLiteral(".next"),  QStringLiteral(".nuxt"),       QStringLiteral(".astro"),
        QStringLiteral(".svelte-kit"), QStringLiteral("dist"),   QStringLiteral("build"),
        QStringLiteral("out"),    QStringLiteral("coverage"),    QStringLiteral("DerivedData"),
        QStringLiteral(".swiftpm"), QStringLiteral(".build"),    QStringLiteral("Pods"),
    };
    return names;
}

std::optional<QString> decodeProjectText(const QByteArray &bytes)
{
    // A NUL is valid UTF-8 but no text holds one: UTF-16 without a
    // byte-order mark, or a binary file, would pass as text otherwise.
    if (bytes.contains('\0'))
        return std::nullopt;
    // The common decoder is much faster; it marks every bad sequence with a
    // replacement character, so only texts holding one need the strict pass.
    const bool hasByteOrderMark = bytes.startsWith("\xEF\xBB\xBF");
    QString fast = QString::fromUtf8(QByteArrayView(bytes).sliced(hasByteOrderMark ? 3 : 0));
    if (!fast.contains(QChar::ReplacementCharacter))
        return hasByteOrderMark ? QChar(0xFEFF) + fast : fast;
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void sortProjectFiles(QList<TarnProjectFile> &files)
{
    // The paths side by side in one buffer: a large project's many
    // comparisons read memory in order rather than a string here and there.
    QString paths;
    std::vector<std::pair<qsizetype, qsizetype>> spans; // start, length in `paths`
    spans.reserve(size_t(files.size()));
    qsizetype length = 0;
    for (const TarnProjectFile &file : std::as_const(files))
        length += file.path.size();
    paths.reserve(length);
    for (const TarnProjectFile &file : std::as_const(files)) {
        spans.emplace_back(paths.size(), file.path.size());
        paths += file.path;
    }
    std::vector<qsizetype> order(size_t(files.size()));
    std::iota(order.begin(), order.end(), 0);
    const auto pathAt = [&](qsizetype i) { return QStringView(paths).sliced(spans[size_t(i)].first, spans[size_t(i)].second); };
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return TextUtil::naturalLess(pathAt(a), pathAt(b)); });
    QList<TarnProjectFile> sorted;
    sorted.reserve(files.size());
    for (const qsizetype i : order)
        sorted.append(std::move(files[i]));
    files = std::move(sorted);
}

std::optional<OpenDirectoryResult> openProjectDirectory(const QString &rootPath, const KnownDiskFiles *known)
{
    const QString root = QDir::cleanPath(QDir(rootPath).absolutePath());
    const QByteArray nativeRoot = QFile::encodeName(root);
    std::vector<ScannedEntry> entries;
    QStringList temporaries;
    QStringList innerAppFolders;
    QStringList setFiles;
    QStringList buildOutputFolders;
    if (!listTree(nativeRoot, entries, temporaries, setFiles, innerAppFolders, buildOutputFolders))
        return std::nullopt;
    // A folder that shows no page but ships its pages in a build folder is told which.
    QStringList hiddenPageFolders;
    if (std::none_of(entries.cbegin(), entries.cend(), [](const ScannedEntry &entry) { return isPageName(entry.name); }))
        for (const QString &folder : std::as_const(buildOutputFolders))
            if (holdsPage(nativeRoot + '/' + QFile::encodeName(folder)))
                hiddenPageFolders.append(folder);
    std::sort(hiddenPageFolders.begin(), hiddenPageFolders.end(),
              [](const QString &a, const QString &b) { return TextUtil::naturalLess(a, b); });

    // Reading dominates; spread it over a few threads.
    QtConcurrent::blockingMap(&readerPool(), entries, [&nativeRoot, known](ScannedEntry &entry) {
        entry.id = QUuid::createUuid();
        entry.language = languageForFileExtension(fileExtension(entry.name));
        const QByteArray nativePath = nativeRoot + '/' + QFile::encodeName(entry.path);
        // A text file read takes its stamp from the open file; only the
        // others, and a reload's comparison with what it knows, look first.
        if (!entry.isText || known) {
            if (const std::optional<DiskStamp> stamp = diskStampOf(nativePath))
                entry.stamp = *stamp;
        }
        if (!entry.isText)
            return;
        // A file whose stamp is the one the project knows keeps the text it knows.
        if (known && entry.stamp.size >= 0) {
            const auto same = known->constFind(entry.path);
            if (same != known->constEnd() && same->stamp == entry.stamp && same->text) {
                entry.text = same->text;
                return;
            }
        }
        if (const std::optional<QByteArray> bytes = readDiskFile(nativePath, &entry.stamp))
            entry.text = decodeProjectText(*bytes);
        else if (entry.stamp.size < 0)
            entry.stamp = diskStampOf(nativePath).value_or(DiskStamp{});
    });

    OpenDirectoryResult result;
    result.rootPath = root;
    result.leftoverTemporaries = std::move(temporaries);
    result.changeSetFiles = std::move(setFiles);
    result.innerAppFolders = std::move(innerAppFolders);
    result.hiddenPageFolders = std::move(hiddenPageFolders);
    result.files.reserve(qsizetype(entries.size()));
    result.fileContents.reserve(qsizetype(entries.size()));
    result.diskFiles.reserve(qsizetype(entries.size()));
    for (ScannedEntry &entry : entries) {
        if (entry.isText && !entry.text)
            result.unreadableTextPaths.insert(entry.path);
        TarnProjectFile file{entry.id, entry.name, entry.path, entry.language, entry.text.value_or(QString())};
        result.fileContents.insert(file.id, file.sampleCode);
        result.diskFiles.insert(entry.path, {entry.stamp, entry.isText ? entry.text : std::nullopt});
        result.files.append(std::move(file));
    }
    // Listed in order already, unless names the natural order reads alike differ.
    if (!std::is_sorted(result.files.cbegin(), result.files.cend(), [](const TarnProjectFile &a, const TarnProjectFile &b) {
            return TextUtil::naturalLess(a.path, b.path);
        }))
        sortProjectFiles(result.files);
    return result;
}

std::optional<TarnProjectFile> openingSelection(const QList<TarnProjectFile> &files)
{
    // One pass: a large folder's files are not looked up one by one.
    const TarnProjectFile *firstPage = nullptr;
    const TarnProjectFile *nestedIndex = nullptr;
    for (const TarnProjectFile &file : files) {
        if (file.language != TarnProjectLanguage::html)
            continue;
        if (file.name.toLower() == QLatin1String("index.html"))
            return file;
        if (!nestedIndex && file.path.toLower().endsWith(QLatin1String("/index.html")))
            nestedIndex = &file;
        if (!firstPage)
            firstPage = &file;
    }
    if (nestedIndex)
        return *nestedIndex;
    if (firstPage)
        return *firstPage;
    return files.isEmpty() ? std::nullopt : std::optional(files.front());
}

std::optional<TarnProjectFile> chooseEntryFile(const QList<QUuid> &ids, const QList<TarnProjectFile> &files)
{
    // The files by id once, for a write of thousands of them.
    QHash<QUuid, const TarnProjectFile *> byID;
    for (const TarnProjectFile &file : files)
        byID.insert(file.id, &file);
    QList<const TarnProjectFile *> candidates;
    for (const QUuid &id : ids) {
        if (const TarnProjectFile *file = byID.value(id))
            candidates.append(file);
    }
    if (candidates.isEmpty())
        return std::nullopt;
    QList<const TarnProjectFile *> pages;
    for (const TarnProjectFile *file : candidates) {
        if (file->language == TarnProjectLanguage::html)
            pages.append(file);
    }
    for (const TarnProjectFile *page : pages) {
        if (page->name.toLower() == QLatin1String("index.html"))
            return *page;
    }
    for (const TarnProjectFile *page : pages) {
        if (page->path.toLower().endsWith(QLatin1String("/index.html")))
            return *page;
    }
    if (!pages.isEmpty())
        return *pages.front();
    return *candidates.front();
}

QHash<QUuid, QString> mergeTextsByPath(const QList<TarnProjectFile> &files, QHash<QUuid, QString> contents,
                                      const QHash<QString, QString> &keptTexts, QSet<QUuid> *mergedIds)
{
    if (keptTexts.isEmpty())
        return contents;
    QSet<QString> scannedPaths;
    QHash<QString, int> scannedPerLoweredPath;
    for (const TarnProjectFile &file : files) {
        scannedPaths.insert(file.path);
        ++scannedPerLoweredPath[file.path.toLower()];
    }
    // Kept texts whose exact path is gone, by lowered path; ambiguous keys are dropped.
    QHash<QString, QString> movedByLoweredPath;
    QSet<QString> ambiguous;
    for (auto it = keptTexts.begin(); it != keptTexts.end(); ++it) {
        if (scannedPaths.contains(it.key()))
            continue;
        const QString lowered = it.key().toLower();
        if (movedByLoweredPath.contains(lowered))
            ambiguous.insert(lowered);
        movedByLoweredPath.insert(lowered, it.value());
    }
    for (const TarnProjectFile &file : files) {
        const auto exact = keptTexts.constFind(file.path);
        if (exact != keptTexts.constEnd()) {
            contents.insert(file.id, *exact);
            if (mergedIds)
                mergedIds->insert(file.id);
            continue;
        }
        const QString lowered = file.path.toLower();
        if (ambiguous.contains(lowered) || scannedPerLoweredPath.value(lowered) != 1)
            continue;
        const auto moved = movedByLoweredPath.constFind(lowered);
        if (moved != movedByLoweredPath.constEnd()) {
            contents.insert(file.id, *moved);
            if (mergedIds)
                mergedIds->insert(file.id);
        }
    }
    return contents;
}
