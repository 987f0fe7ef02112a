// Enumeration of the project folder and reading of referenced files.
#include "preview/CanvasPreviewBuilder.h"
#include "workspace/TarnProjectFile.h"
#include "preview/PreviewScheme.h"
#include "platform/AppLog.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectPathSafety.h"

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
    QString prefix = QStringLiteral("data:tamvel-inline/") + QUuid::createUuid().toString(QUuid::WithoutBraces)
                     + u'/';
    QList<QByteArray> heads; // "data:<mime>;base64,"
    QList<QByteArray> bodies; // the Base64 text, spliced into the UTF-8 document at the end
    QHash<QString, qsizetype> byPath;

    std::optional<QString> placeholderFor(const QString &path)
    {
        qsizetype index = byPath.value(path, -1);
        if (index < 0) {
            const auto read = readFileData(path);
            if (!read) {
                previewConsoleLine(QStringLiteral("Tamvel preview: all read strategies returned empty/failed for ") + path);
                return std::nullopt;
            }
            index = bodies.size();
            heads.append("data:" + mimeTypeForPreviewFile(path).toLatin1() + ";base64,");
            bodies.append(read->toBase64());
            byPath.insert(path, index);
        }
        return prefix + QString::number(index) + u',';
    }
};

std::shared_ptr<InlineStore> makeInlineStore()
{
    return std::make_shared<InlineStore>();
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

QByteArray expandInlinedFiles(const QString &html, const ProjectFolder &project)
{
    const InlineStore *store = project.inlineStore.get();
    if (!store || store->bodies.isEmpty())
        return html.toUtf8();
    // Collect the placeholders first so the result is allocated once.
    QList<std::pair<qsizetype, std::pair<qsizetype, qsizetype>>> found; // start, (length, index)
    qsizetype total = html.size() * 3; // an upper bound for the UTF-8 of the text outside
    for (qsizetype at = html.indexOf(store->prefix); at >= 0; at = html.indexOf(store->prefix, at + 1)) {
        qsizetype end = at + store->prefix.size();
        qsizetype index = 0;
        bool digits = false;
        while (end < html.size() && html[end].isDigit()) {
            index = index * 10 + html[end].digitValue();
            digits = true;
            ++end;
        }
        if (!digits || end >= html.size() || html[end] != u',' || index >= store->bodies.size())
            continue;
        found.append({at, {end + 1 - at, index}});
        total += store->heads[index].size() + store->bodies[index].size();
    }
    QByteArray out;
    out.reserve(total);
    qsizetype position = 0;
    for (const auto &[start, entry] : found) {
        out.append(QStringView(html).mid(position, start - position).toUtf8());
        out.append(store->heads[entry.second]);
        out.append(store->bodies[entry.second]);
        position = start + entry.first;
    }
    out.append(QStringView(html).mid(position).toUtf8());
    return out;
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
