// Enumeration of the project folder and reading of referenced files.
#include "preview/PreviewFileLoading.h"

#include "platform/AppLog.h"
#include "platform/FileHandle.h"
#include "preview/PreviewAssetCache.h"
#include "preview/PreviewAssetEncoding.h"
#include "preview/PreviewScheme.h"
#include "workspace/OpenDirectory.h"
#include "platform/ProjectPathSafety.h"
#include "platform/SecretFiles.h"
#include "workspace/TarnProjectFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QUuid>

#include <vector>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CanvasPreviewBuilder {

void previewConsoleLine(const QString &line)
{
    // Diagnostics of the preview, for whoever turns the debug level on.
    qCDebug(logPreview).noquote() << line;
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
// Runs on every build: one directory read per folder and one stat per file,
// never the several stats a QFileInfo list makes.
void walk(const QString &root, const QString &canonicalRootPrefix, EnumeratedFiles &out)
{
    const QSet<QString> &skipped = skippedProjectEntryNames();
    struct Pending
    {
        QByteArray native;
        QString relative;
    };
    std::vector<Pending> folders{{QFile::encodeName(root), QString()}};
    while (!folders.empty()) {
        const Pending folder = std::move(folders.back());
        folders.pop_back();
        DIR *dir = ::opendir(folder.native.constData());
        if (!dir)
            continue;
        const int dirFd = ::dirfd(dir);
        while (const dirent *entry = ::readdir(dir)) {
            const char *raw = entry->d_name;
            // Hidden entries (and "." and "..") are skipped.
            if (raw[0] == '.')
                continue;
            const QString name = QFile::decodeName(raw);
            if (skipped.contains(name))
                continue;
            const QString relative = folder.relative.isEmpty() ? name : folder.relative + u'/' + name;
            struct stat info {};
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                if (::fstatat(dirFd, raw, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : S_ISLNK(info.st_mode) ? DT_LNK : 0;
            }
            if (type == DT_DIR) {
                folders.push_back({folder.native + '/' + raw, relative});
                continue;
            }
            // Links are followed to files only, never to folders.
            if ((type != DT_REG && type != DT_LNK) || ::fstatat(dirFd, raw, &info, 0) != 0 || !S_ISREG(info.st_mode))
                continue;
            const QString path = root + u'/' + relative;
            // A link that leads out of the project is not a project file.
            if (type == DT_LNK && !QFileInfo(path).canonicalFilePath().startsWith(canonicalRootPrefix))
                continue;
            out.insert(relative, EnumeratedFile{path, qint64(info.st_size)});
        }
        ::closedir(dir);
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
    walk(folder.root, folder.canonicalRoot + u'/', result);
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
        const FileHandle file(::open(native.constData(), O_RDONLY | O_CLOEXEC));
        if (!file.isOpen()) {
            const int error = errno;
            previewConsoleLine(QStringLiteral("Tamvel preview: open() failed for %1 — errno: %2, %3")
                                   .arg(path)
                                   .arg(error)
                                   .arg(QString::fromLocal8Bit(std::strerror(error))));
        } else {
            QByteArray bytes;
            char buffer[65536];
            for (;;) {
                const qint64 n = file.read(buffer, sizeof buffer);
                if (n <= 0)
                    break;
                bytes.append(buffer, n);
            }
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
        {QStringLiteral("mjs"), QStringLiteral("application/javascript")},
        {QStringLiteral("cjs"), QStringLiteral("application/javascript")},
        // What an in-page transpiler fetches, or a module script loads once built.
        {QStringLiteral("jsx"), QStringLiteral("application/javascript")},
        {QStringLiteral("tsx"), QStringLiteral("application/javascript")},
        {QStringLiteral("ts"), QStringLiteral("application/javascript")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
        {QStringLiteral("wasm"), QStringLiteral("application/wasm")},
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
        std::optional<PreviewAssetCache::Entry> cached; // its Base64 as a piece of the previous document
        QByteArray encoded; // a file only the careful reading could read
        // Where its Base64 went in this build: a whole piece, else a run of the new block.
        std::optional<PreviewDocument::Piece> piece;
        qsizetype blockOffset = -1;
        qsizetype blockLength = 0;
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
    // `stamp`: the file's stamp, taken by the caller just before.
    std::optional<QString> placeholderFor(const QString &path, std::optional<PreviewAssetCache::FileStamp> stamp)
    {
        qsizetype index = byPath.value(path, -1);
        if (index < 0) {
            Asset asset{path, "data:" + mimeTypeForPreviewFile(path).toLatin1() + ";base64,"};
            asset.stamp = stamp;
            if (asset.stamp && asset.stamp->size <= 0)
                asset.stamp.reset();
            if (asset.stamp) {
                const auto entry = previous.entries.constFind(path);
                if (entry != previous.entries.cend() && PreviewAssetCache::matches(*entry, *asset.stamp))
                    asset.cached = *entry;
                // A file read before and unchanged since, its permissions
                // included (they change the stamp's change time), needs no
                // second look at whether it can be opened.
                else if (!isReadable(path))
                    asset.stamp.reset();
            }
            if (asset.stamp) {
                asset.stampedAt = cache ? cache->now() : 0;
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
        return FileHandle(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)).isOpen();
    }

    qsizetype encodedLength(const Asset &asset) const
    {
        if (asset.cached)
            return asset.cached->encoded.length;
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
    // A private file is never carried into a page, whichever reference found it.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (SecretFiles::isPrivatePath(project.relativePath(QDir::cleanPath(path)).value_or(QString()))
        || SecretFiles::isPrivatePath(canonical.mid(project.canonicalRoot.size() + 1))
        || SecretFiles::isPrivateContentFile(QFile::encodeName(canonical)))
        return std::nullopt;
    // One look at the file serves the size check and the cache's stamp.
    const bool plainName = !ProjectPathSafety::hasControlCharacter(path);
    const std::optional<PreviewAssetCache::FileStamp> stamp =
        plainName ? followedDiskStampOf(path) : std::nullopt;
    const qint64 size = plainName ? (stamp ? stamp->size : 0) : QFileInfo(path).isFile() ? QFileInfo(path).size() : 0;
    if (size > inlineSizeLimit) {
        if (const auto relative = project.relativePath(QDir::cleanPath(path)))
            return PreviewScheme::urlForRelativePath(*relative).toString(QUrl::FullyEncoded);
    }
    if (project.inlineStore)
        return project.inlineStore->placeholderFor(path, stamp);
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

// Encoded straight into the output, with no buffer of its own in between.
void appendUtf8(PreviewAssetEncoding::Output &out, QStringView text)
{
    QStringEncoder encoder(QStringEncoder::Utf8, QStringConverter::Flag::Stateless);
    char *to = out.room(utf8Bound(text));
    out.advance(encoder.appendToBuffer(to, text) - to);
}

} // namespace

PreviewDocument expandInlinedFiles(const QString &html, const ProjectFolder &project)
{
    InlineStore *store = project.inlineStore.get();
    if (!store || store->assets.isEmpty())
        return PreviewDocument(html.toUtf8());
    struct Found
    {
        qsizetype start = 0;
        qsizetype length = 0;
        qsizetype index = 0;
    };
    // Collect the placeholders first so that both blocks are reserved once.
    QList<Found> found;
    QList<bool> used(store->assets.size(), false);
    qsizetype heads = 0;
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
        found.append({at, end + 1 - at, index});
        used[index] = true;
        heads += store->assets[index].head.size();
    }

    // A block of an earlier document that now mostly holds files no longer
    // used is not kept alive for the few still used: those are copied into
    // the new block, so the blocks held are never more than twice the files.
    QHash<const char *, qsizetype> liveBytes;
    for (qsizetype i = 0; i < store->assets.size(); ++i) {
        if (used[i] && store->assets[i].cached)
            liveBytes[store->assets[i].cached->encoded.block.constData()] += store->assets[i].cached->encoded.length;
    }
    const auto isStranded = [&](const PreviewDocument::Piece &piece) {
        return 2 * liveBytes.value(piece.block.constData()) < piece.block.size();
    };
    qsizetype blockBytes = 0;
    for (qsizetype i = 0; i < store->assets.size(); ++i) {
        const InlineStore::Asset &asset = store->assets[i];
        if (used[i] && (!asset.cached || isStranded(asset.cached->encoded)) && asset.encoded.isEmpty())
            blockBytes += store->encodedLength(asset);
    }

    // The page's text and the heads of the data: URIs go into one block, the
    // files encoded now into another; the document is pieces of these and of
    // the blocks of earlier documents.
    PreviewAssetEncoding::Output text(utf8Bound(html) + heads);
    PreviewAssetEncoding::Output block(blockBytes);
    QByteArray buffer; // one reading buffer for every file
    PreviewAssetCache::Contents next;
    qint64 encodedFiles = 0;
    struct Run
    {
        qsizetype textFrom = 0;
        qsizetype textTo = 0;
        qsizetype asset = -1;
    };
    QList<Run> runs;
    runs.reserve(found.size() + 1);
    qsizetype position = 0;
    for (const Found &placeholder : found) {
        const qsizetype textFrom = text.size();
        appendUtf8(text, QStringView(html).mid(position, placeholder.start - position));
        position = placeholder.start + placeholder.length;
        InlineStore::Asset &asset = store->assets[placeholder.index];
        text.append(asset.head.constData(), asset.head.size());
        runs.append({textFrom, text.size(), placeholder.index});
        if (asset.piece || asset.blockOffset >= 0)
            continue; // the same file again: the same bytes again
        if (asset.cached && !isStranded(asset.cached->encoded)) {
            asset.piece = asset.cached->encoded;
            next.entries.insert(asset.path, *asset.cached);
            continue;
        }
        asset.blockOffset = block.size();
        if (asset.cached) {
            const QByteArrayView bytes = asset.cached->encoded.view();
            block.append(bytes.data(), bytes.size());
        } else if (asset.stamp) {
            const qint64 read = PreviewAssetEncoding::appendFileAsBase64(asset.path, block, buffer);
            if (read > 0)
                ++encodedFiles;
            else
                previewConsoleLine(QStringLiteral("Tamvel preview: ") + asset.path
                                   + QStringLiteral(" could no longer be read while writing the document"));
        } else {
            asset.blockOffset = -1;
            asset.piece = PreviewDocument::Piece{asset.encoded, 0, asset.encoded.size()};
            continue;
        }
        asset.blockLength = block.size() - asset.blockOffset;
    }
    const qsizetype textFrom = text.size();
    appendUtf8(text, QStringView(html).mid(position));
    runs.append({textFrom, text.size(), -1});

    const QByteArray textBlock = text.take();
    const QByteArray fileBlock = block.take();
    PreviewDocument document;
    for (const Run &run : runs) {
        document.append(textBlock, run.textFrom, run.textTo - run.textFrom);
        if (run.asset < 0)
            continue;
        const InlineStore::Asset &asset = store->assets[run.asset];
        if (asset.piece)
            document.append(asset.piece->block, asset.piece->offset, asset.piece->length);
        else
            document.append(fileBlock, asset.blockOffset, asset.blockLength);
    }
    if (store->cache) {
        for (const InlineStore::Asset &asset : std::as_const(store->assets)) {
            if (asset.blockOffset < 0 || asset.blockLength == 0 || !asset.stamp || next.entries.contains(asset.path))
                continue;
            const auto &[stamp, recordedAt] = asset.cached ? std::pair(asset.cached->stamp, asset.cached->recordedAt)
                                                           : std::pair(*asset.stamp, asset.stampedAt);
            next.entries.insert(asset.path, {stamp, recordedAt, {fileBlock, asset.blockOffset, asset.blockLength}});
        }
        store->cache->countEncodedFiles(encodedFiles);
        if (!next.entries.isEmpty())
            store->cache->store(std::move(next));
    }
    return document;
}

QString previewLastPathComponent(const QString &path)
{
    return lastPathComponent(path);
}

QString replaceRanges(QString text, QList<std::pair<std::pair<qsizetype, qsizetype>, QString>> edits)
{
    if (edits.isEmpty())
        return text;
    std::stable_sort(edits.begin(), edits.end(), [](const auto &a, const auto &b) { return a.first.first < b.first.first; });
    // Overlapping edits cannot happen with the passes' patterns; one that
    // starts inside the edit before it is dropped.
    const qsizetype oldSize = text.size();
    qsizetype size = oldSize;
    qsizetype position = 0;
    bool growsOnly = true;
    qsizetype kept = 0;
    for (qsizetype i = 0; i < edits.size(); ++i) {
        const auto [start, length] = edits[i].first;
        if (start < position)
            continue;
        position = start + length;
        size += edits[i].second.size() - length;
        growsOnly = growsOnly && edits[i].second.size() >= length && position <= oldSize;
        if (kept != i)
            edits[kept] = std::move(edits[i]);
        ++kept;
    }
    edits.resize(kept);
    if (growsOnly) {
        // In place: the text grows once at its end, with no fresh copy of a
        // document of megabytes, and each run after an edit moves right once,
        // the last first, so none is overwritten before it has moved.
        text.resize(size);
        QChar *data = text.data();
        qsizetype readEnd = oldSize;
        qsizetype writeEnd = size;
        for (auto edit = edits.crbegin(); edit != edits.crend(); ++edit) {
            const qsizetype after = edit->first.first + edit->first.second;
            writeEnd -= readEnd - after;
            std::memmove(data + writeEnd, data + after, size_t(readEnd - after) * sizeof(QChar));
            writeEnd -= edit->second.size();
            std::memcpy(data + writeEnd, edit->second.constData(), size_t(edit->second.size()) * sizeof(QChar));
            readEnd = edit->first.first;
        }
        return text;
    }
    QString out;
    out.reserve(size);
    position = 0;
    for (const auto &edit : std::as_const(edits)) {
        out.append(QStringView(text).mid(position, edit.first.first - position));
        out.append(edit.second);
        position = edit.first.first + edit.first.second;
    }
    out.append(QStringView(text).mid(position));
    return out;
}

} // namespace CanvasPreviewBuilder
