// Enumeration of the project folder and reading of referenced files.
#include "preview/PreviewFileLoading.h"

#include "platform/AppLog.h"
#include "preview/PreviewAssetCache.h"
#include "preview/PreviewAssetEncoding.h"
#include "preview/PreviewScheme.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectPathSafety.h"
#include "workspace/TarnProjectFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CanvasPreviewBuilder {

namespace {
QMutex consoleMutex;
std::function<void(const QString &)> consoleSink;
} // namespace

void previewConsoleLine(const QString &line)
{
    QMutexLocker lock(&consoleMutex);
    if (consoleSink) {
        consoleSink(line);
        return;
    }
    // Diagnostics of the preview, for whoever turns the debug level on.
    qCDebug(logPreview).noquote() << line;
}

void setPreviewConsoleSinkForTesting(std::function<void(const QString &)> sink)
{
    QMutexLocker lock(&consoleMutex);
    consoleSink = std::move(sink);
}

ProjectFolder ProjectFolder::make(const QString &rootPath, const EnumeratedFiles &enumerated)
{
    ProjectFolder folder;
    if (rootPath.isEmpty())
        return folder;
    folder.root = QDir::cleanPath(QDir(rootPath).absolutePath());
    if (folder.root.size() > 1 && folder.root.endsWith(u'/'))
        folder.root.chop(1);
    folder.canonicalRoot = QFileInfo(folder.root).canonicalFilePath();
    if (folder.canonicalRoot.isEmpty())
        folder.canonicalRoot = folder.root;
    folder.urlByPath.reserve(enumerated.size());
    for (auto it = enumerated.cbegin(); it != enumerated.cend(); ++it)
        folder.urlByPath.insert(it.key(), it->path);
    return folder;
}

bool ProjectFolder::containsResolved(const QString &absolutePath) const
{
    if (!isSet())
        return false;
    const QString canonical = QFileInfo(absolutePath).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    return canonical == canonicalRoot || canonical.startsWith(canonicalRoot + u'/');
}

std::optional<QString> ProjectFolder::relativePath(const QString &cleanedAbsolutePath) const
{
    if (!isSet() || !cleanedAbsolutePath.startsWith(root + u'/'))
        return std::nullopt;
    return cleanedAbsolutePath.mid(root.size() + 1);
}

QString ProjectFolder::storedPath(const QString &cleanedAbsolutePath) const
{
    if (const auto relative = relativePath(cleanedAbsolutePath)) {
        const auto it = urlByPath.constFind(*relative);
        if (it != urlByPath.cend())
            return *it;
    }
    return cleanedAbsolutePath;
}

namespace {
void walk(const QString &folder, const QString &rootPrefix, const QString &canonicalRootPrefix, EnumeratedFiles &out)
{
    // Hidden entries are skipped; symbolic links to folders are not followed.
    QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System,
                                                    QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (skippedProjectEntryNames().contains(entry.fileName()))
            continue;
        if (entry.isDir()) {
            if (!entry.isSymLink())
                walk(entry.filePath(), rootPrefix, canonicalRootPrefix, out);
            continue;
        }
        if (!entry.isFile())
            continue;
        const QString path = QDir::cleanPath(entry.filePath());
        if (!path.startsWith(rootPrefix))
            continue;
        // A link that leads out of the project is not a project file.
        if (entry.isSymLink() && !entry.canonicalFilePath().startsWith(canonicalRootPrefix))
            continue;
        out.insert(path.mid(rootPrefix.size()), EnumeratedFile{entry.filePath(), entry.size()});
    }
}
} // namespace

EnumeratedFiles enumeratePreviewFiles(const QString &projectRoot)
{
    EnumeratedFiles result;
    if (projectRoot.isEmpty())
        return result;
    const ProjectFolder folder = ProjectFolder::make(projectRoot);
    if (!QFileInfo(folder.root).isDir())
        return result;
    walk(folder.root, folder.root + u'/', folder.canonicalRoot + u'/', result);
    return result;
}

std::optional<QByteArray> readFileData(const QString &path)
{
    // The system would cut such a name at the NUL and read another file.
    if (ProjectPathSafety::hasControlCharacter(path)) {
        previewConsoleLine(QStringLiteral("Tamvel preview: refused to read a name with control characters"));
        return std::nullopt;
    }
    // 1. One whole read through Qt, unbuffered.
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            previewConsoleLine(QStringLiteral("Tamvel preview: QFile::open failed for %1 — error: %2, description: %3")
                                   .arg(path)
                                   .arg(int(file.error()))
                                   .arg(file.errorString()));
        } else {
            QByteArray bytes = file.readAll();
            if (!bytes.isEmpty())
                return bytes;
            previewConsoleLine(QStringLiteral("Tamvel preview: QFile::readAll returned 0 bytes for %1").arg(path));
        }
    }
    // 2. A plain file descriptor, read to the end.
    {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            previewConsoleLine(QStringLiteral("Tamvel preview: open() failed for %1 — errno: %2, %3")
                                   .arg(path)
                                   .arg(error)
                                   .arg(QString::fromLocal8Bit(std::strerror(error))));
        } else {
            QByteArray bytes;
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                bytes.append(buffer, n);
            }
            ::close(fd);
            if (!bytes.isEmpty())
                return bytes;
            previewConsoleLine(QStringLiteral("Tamvel preview: read() returned 0 bytes for %1").arg(path));
        }
    }
    // 3. Diagnose and give up.
    struct stat info {};
    const QByteArray native = QFile::encodeName(path);
    if (::stat(native.constData(), &info) == 0) {
        previewConsoleLine(QStringLiteral("Tamvel preview: stat() succeeded for %1 — size: %2, mode: %3, uid: %4, gid: %5")
                               .arg(path)
                               .arg(qint64(info.st_size))
                               .arg(QString::number(uint(info.st_mode), 8))
                               .arg(uint(info.st_uid))
                               .arg(uint(info.st_gid)));
    } else {
        const int error = errno;
        previewConsoleLine(QStringLiteral("Tamvel preview: stat() failed for %1 — errno: %2, %3")
                               .arg(path)
                               .arg(error)
                               .arg(QString::fromLocal8Bit(std::strerror(error))));
    }
    return std::nullopt;
}

QString mimeTypeForPreviewFile(const QString &path)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("ico"), QStringLiteral("image/x-icon")},
        {QStringLiteral("avif"), QStringLiteral("image/avif")},
        {QStringLiteral("woff"), QStringLiteral("font/woff")},
        {QStringLiteral("woff2"), QStringLiteral("font/woff2")},
        {QStringLiteral("ttf"), QStringLiteral("font/ttf")},
        {QStringLiteral("otf"), QStringLiteral("font/otf")},
        {QStringLiteral("eot"), QStringLiteral("application/vnd.ms-fontobject")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("webm"), QStringLiteral("video/webm")},
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("ogg"), QStringLiteral("audio/ogg")},
        {QStringLiteral("css"), QStringLiteral("text/css")},
        {QStringLiteral("js"), QStringLiteral("application/javascript")},
    };
    const QString name = previewLastPathComponent(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return QStringLiteral("application/octet-stream");
    return table.value(name.mid(dot + 1).toLower(), QStringLiteral("application/octet-stream"));
}

std::optional<QString> dataURIForFile(const QString &path)
{
    const auto bytes = readFileData(path);
    if (!bytes) {
        previewConsoleLine(QStringLiteral("Tamvel preview: all read strategies returned empty/failed for ") + path);
        return std::nullopt;
    }
    // Built in one allocation: these strings are the bulk of a document.
    const QByteArray prefix = "data:" + mimeTypeForPreviewFile(path).toLatin1() + ";base64,";
    const QByteArray encoded = bytes->toBase64();
    QString uri;
    uri.reserve(prefix.size() + encoded.size());
    uri.append(QLatin1StringView(prefix));
    uri.append(QLatin1StringView(encoded));
    return uri;
}

struct InlineStore
{
    struct Asset
    {
        QString path;
        QByteArray head; // "data:<mime>;base64,"
        // Set when the file is streamed into the document at the end.
        std::optional<PreviewAssetCache::FileStamp> stamp;
        qint64 stampedAt = 0;
        std::optional<PreviewAssetCache::Entry> cached; // its Base64 inside the previous document
        QByteArray encoded; // a file only the careful reading could read
        qsizetype writtenAt = -1; // its Base64 inside the new document
        qsizetype writtenLength = 0;
    };

    QString prefix = QStringLiteral("data:tamvel-inline/") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                     + u'/';
    QList<Asset> assets;
    QHash<QString, qsizetype> byPath;
    PreviewAssetCache *cache = nullptr;
    PreviewAssetCache::Contents previous;

    // A file is only looked at here; its bytes are read when the document is
    // written out. What the quick look cannot vouch for goes through the
    // careful reading, with its diagnostics, at once.
    std::optional<QString> placeholderFor(const QString &path)
    {
        qsizetype index = byPath.value(path, -1);
        if (index < 0) {
            Asset asset{path, "data:" + mimeTypeForPreviewFile(path).toLatin1() + ";base64,"};
            if (!ProjectPathSafety::hasControlCharacter(path))
                asset.stamp = PreviewAssetCache::FileStamp::of(path);
            if (asset.stamp && (asset.stamp->size <= 0 || !isReadable(path)))
                asset.stamp.reset();
            if (asset.stamp) {
                asset.stampedAt = cache ? cache->now() : 0;
                const auto entry = previous.entries.constFind(path);
                if (entry != previous.entries.cend() && PreviewAssetCache::matches(*entry, *asset.stamp)
                    && entry->offset >= 0 && entry->offset + entry->length <= previous.document.size())
                    asset.cached = *entry;
            } else {
                const auto read = readFileData(path);
                if (!read) {
                    previewConsoleLine(QStringLiteral("Tamvel preview: all read strategies returned empty/failed for ")
                                       + path);
                    return std::nullopt;
                }
                asset.encoded = read->toBase64();
            }
            index = assets.size();
            assets.append(std::move(asset));
            byPath.insert(path, index);
        }
        return prefix + QString::number(index) + u',';
    }

    static bool isReadable(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

    qsizetype encodedLength(const Asset &asset) const
    {
        if (asset.cached)
            return asset.cached->length;
        if (asset.stamp)
            return PreviewAssetEncoding::base64Length(asset.stamp->size);
        return asset.encoded.size();
    }
};

std::shared_ptr<InlineStore> makeInlineStore(PreviewAssetCache *cache)
{
    auto store = std::make_shared<InlineStore>();
    store->cache = cache;
    if (cache)
        store->previous = cache->contents();
    return store;
}

std::optional<QString> referenceURIForFile(const ProjectFolder &project, const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() > inlineSizeLimit) {
        if (const auto relative = project.relativePath(QDir::cleanPath(path)))
            return PreviewScheme::urlForRelativePath(*relative).toString(QUrl::FullyEncoded);
    }
    if (project.inlineStore)
        return project.inlineStore->placeholderFor(path);
    return dataURIForFile(path);
}

namespace {

// Bytes of UTF-8 at most for a text: three per UTF-16 unit covers every case.
qsizetype utf8Bound(QStringView text)
{
    qsizetype bytes = 0;
    for (const QChar c : text)
        bytes += c.unicode() < 0x80 ? 1 : c.unicode() < 0x800 ? 2 : 3;
    return bytes;
}

void appendUtf8(PreviewAssetEncoding::Output &out, QStringView text)
{
    const QByteArray bytes = text.toUtf8();
    out.append(bytes.constData(), bytes.size());
}

} // namespace

QByteArray expandInlinedFiles(const QString &html, const ProjectFolder &project)
{
    InlineStore *store = project.inlineStore.get();
    if (!store || store->assets.isEmpty())
        return html.toUtf8();
    // Collect the placeholders first so the result is reserved once.
    QList<std::pair<qsizetype, std::pair<qsizetype, qsizetype>>> found; // start, (length, index)
    qsizetype total = 0;
    for (qsizetype at = html.indexOf(store->prefix); at >= 0; at = html.indexOf(store->prefix, at + 1)) {
        qsizetype end = at + store->prefix.size();
        qsizetype index = 0;
        bool digits = false;
        while (end < html.size() && html[end].isDigit()) {
            index = index * 10 + html[end].digitValue();
            digits = true;
            ++end;
        }
        if (!digits || end >= html.size() || html[end] != u',' || index >= store->assets.size())
            continue;
        found.append({at, {end + 1 - at, index}});
        const InlineStore::Asset &asset = store->assets[index];
        total += asset.head.size() + store->encodedLength(asset);
    }
    total += utf8Bound(html);

    PreviewAssetEncoding::Output out(total);
    QByteArray buffer; // one reading buffer for every file
    PreviewAssetCache::Contents next;
    qint64 encodedFiles = 0;
    qsizetype position = 0;
    for (const auto &[start, entry] : found) {
        appendUtf8(out, QStringView(html).mid(position, start - position));
        position = start + entry.first;
        InlineStore::Asset &asset = store->assets[entry.second];
        out.append(asset.head.constData(), asset.head.size());
        const qsizetype bodyAt = out.size();
        if (asset.writtenAt >= 0) {
            // Copied from within the output: make room first, the copy's source may move.
            char *to = out.room(asset.writtenLength);
            std::memcpy(to, out.data() + asset.writtenAt, size_t(asset.writtenLength));
            out.advance(asset.writtenLength);
            continue;
        }
        if (asset.cached) {
            out.append(store->previous.document.constData() + asset.cached->offset, asset.cached->length);
            next.entries.insert(asset.path, {asset.cached->stamp, asset.cached->recordedAt, bodyAt, asset.cached->length});
        } else if (asset.stamp) {
            const qint64 read = PreviewAssetEncoding::appendFileAsBase64(asset.path, out, buffer);
            if (read > 0) {
                ++encodedFiles;
                next.entries.insert(asset.path, {*asset.stamp, asset.stampedAt, bodyAt, out.size() - bodyAt});
            } else {
                previewConsoleLine(QStringLiteral("Tamvel preview: ") + asset.path
                                   + QStringLiteral(" could no longer be read while writing the document"));
            }
        } else {
            out.append(asset.encoded.constData(), asset.encoded.size());
        }
        asset.writtenAt = bodyAt;
        asset.writtenLength = out.size() - bodyAt;
    }
    appendUtf8(out, QStringView(html).mid(position));
    QByteArray document = out.take();
    if (store->cache) {
        store->cache->countEncodedFiles(encodedFiles);
        if (!next.entries.isEmpty()) {
            next.document = document;
            store->cache->store(std::move(next));
        }
    }
    return document;
}

QString previewLastPathComponent(const QString &path)
{
    return lastPathComponent(path);
}

QString replaceRanges(const QString &text, QList<std::pair<std::pair<qsizetype, qsizetype>, QString>> edits)
{
    if (edits.isEmpty())
        return text;
    std::stable_sort(edits.begin(), edits.end(), [](const auto &a, const auto &b) { return a.first.first < b.first.first; });
    QString out;
    qsizetype reserve = text.size();
    for (const auto &edit : edits)
        reserve += edit.second.size() - edit.first.second;
    out.reserve(reserve);
    qsizetype position = 0;
    for (const auto &edit : edits) {
        const qsizetype start = edit.first.first;
        if (start < position)
            continue; // overlapping edits cannot happen with the passes' patterns
        out.append(QStringView(text).mid(position, start - position));
        out.append(edit.second);
        position = start + edit.first.second;
    }
    out.append(QStringView(text).mid(position));
    return out;
}

} // namespace CanvasPreviewBuilder
