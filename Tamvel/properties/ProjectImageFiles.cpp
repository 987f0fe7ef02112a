/*
 * Lists a project's images, chooses a folder for new ones, copies an image in and turns one into a
 * data URL. A copy cleans the folder path, has ProjectPathSafety confine it to the root, makes a
 * plain file name, looks for a free path and then copies without replacing. Project paths are
 * relative and use "/"; cleanedPath refuses those that climb above the root before the disk is
 * touched. Failures come back as values, and the only state kept is constant tables.
 */
#include "properties/ProjectImageFiles.h"

#include "platform/ProjectPathSafety.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace ProjectImageFiles {
namespace {

const QStringList &uploadFolderCandidates()
{
    // The order is the order of preference. Entries must be lowercase, as projectImagesFolder
    // looks them up among lowercased folder names.
    static const QStringList candidates{QStringLiteral("images"),        QStringLiteral("img"),
                                        QStringLiteral("assets/images"), QStringLiteral("assets/img"),
                                        QStringLiteral("public/images"), QStringLiteral("assets"),
                                        QStringLiteral("media")};
    return candidates;
}

// The extension of the last path component, lowercased; "" when it has no ".".
QString lowercasedExtension(QStringView path)
{
    // Without a slash lastIndexOf gives -1, so the name starts at 0. Cutting the folders off first
    // keeps their dots out: "v1.2/logo" has no extension.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = path.sliced(slash + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.sliced(dot + 1).toString().toLower();
}

struct NameParts
{
    QString base;
    QString extension; // empty when the name has no "."
};

NameParts splitName(const QString &fileName)
{
    // The last dot decides: "a.b.png" gives "a.b" and "png", ".png" an empty base. "photo." has an
    // empty extension, so putting it together again drops the dot.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot < 0)
        return {fileName, {}};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

QString joinedPath(const QString &folder, const QString &name)
{
    // An empty folder means the project root; joining it as usual would give a path with a leading
    // "/".
    return folder.isEmpty() ? name : folder + u'/' + name;
}

// The path with empty and "." components dropped and ".." applied; none
// when it climbs above the project folder.
std::optional<QString> cleanedPath(const QString &path)
{
    QStringList kept;
    // "a/./b/../c" gives "a/c", while "a/../../b" gives none at its second "..". Skipping empty
    // parts also drops a leading "/", so "/img" is read as "img". An empty result is the root
    // itself. Only the text is looked at, so links on the disk are not followed here.
    for (const QString &piece : path.split(u'/', Qt::SkipEmptyParts)) {
        if (piece == u'.')
            continue;
        if (piece == QLatin1String("..")) {
            if (kept.isEmpty())
                return std::nullopt;
            kept.removeLast();
            continue;
        }
        kept.append(piece);
    }
    return kept.join(u'/');
}

bool existsOnDisk(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows a link and is false when its target is gone. The second test makes such a
    // link count as a taken name.
    return info.exists() || info.isSymLink();
}

// Works like lowercasedExtension but without making a string, as it runs for each file of the
// project. The view is valid only as long as the text behind path.
QStringView extensionView(QStringView path)
{
    const QStringView name = path.sliced(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QStringView() : name.sliced(dot + 1);
}

bool isImageExtension(QStringView extension)
{
    // The extensions in the set have three or four letters. A longer one would need this bound and
    // the buffer below to grow with it.
    if (extension.size() < 3 || extension.size() > 4)
        return false;
    char lowered[5] = {};
    for (qsizetype i = 0; i < extension.size(); ++i) {
        const char16_t c = extension[i].unicode();
        if (c >= u'A' && c <= u'Z')
            lowered[i] = char(c - u'A' + 'a');
        else if (c < 0x80)
            lowered[i] = char(c);
        else
            return false;
    }
    // Only short ASCII extensions get as far as the lookup; other files are turned away before it.
    return projectImageExtensions().contains(QLatin1String(lowered, extension.size()));
}

// Case-folded text in which each digit run becomes "0", its length without
// leading zeros, then those digits: plain comparison of two keys then orders
// letters without regard to case and numbers by value.
QString naturalSortKey(QStringView text)
{
    // "img9" becomes "img", "0", a unit of value 1, "9"; "img12" has a unit of value 2 there, so 9
    // sorts before 12. "img7" and "img007" get the same key.
    QString key;
    key.reserve(text.size() + 8);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        if (text[i] >= u'0' && text[i] <= u'9') {
            qsizetype start = i;
            while (start < n && text[start] == u'0')
                ++start;
            qsizetype end = start;
            while (end < n && text[end] >= u'0' && text[end] <= u'9')
                ++end;
            // For "000" both ends stand past the last zero. One step back keeps a single "0" of
            // length 1, which sorts before "1".
            if (end == start && start > i) // a run of zeros only is the number 0
                --start;
            key += u'0';
            // The length has to fit one UTF-16 unit, hence the cap. Runs at or beyond it share the
            // same unit and are compared digit by digit.
            key += QChar(char16_t(std::min<qsizetype>(end - start, 0xFFFF)));
            key += text.sliced(start, end - start);
            i = end;
            continue;
        }
        key += text[i].toCaseFolded();
        ++i;
    }
    return key;
}

} // namespace

const QSet<QString> &projectImageExtensions()
{
    // imageMediaType has a table of the same extensions. One added only here would be listed as an
    // image but get the general binary type in a data URL.
    static const QSet<QString> extensions{
        QStringLiteral("png"),  QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("svg"), QStringLiteral("avif"), QStringLiteral("bmp"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("ico"), QStringLiteral("tiff"),
        QStringLiteral("tif")};
    return extensions;
}

QString imageFileNameFilter()
{
    QStringList extensions = projectImageExtensions().values();
    // A QSet has no fixed order, so sorting keeps the filter text the same from run to run:
    // "Images (*.avif *.AVIF *.bmp" and so on. Both cases are listed for file dialogs that tell
    // them apart.
    std::sort(extensions.begin(), extensions.end());
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension << QStringLiteral("*.") + extension.toUpper();
    return QStringLiteral("Images (%1)").arg(patterns.join(u' '));
}

std::optional<QUrl> projectFileURL(const std::optional<QUrl> &projectRoot, const QString &path)
{
    if (!projectRoot || path.isEmpty() || !projectRoot->isLocalFile())
        return std::nullopt;
    const std::optional<QString> cleaned = cleanedPath(path);
    if (!cleaned)
        return std::nullopt;
    // A path such as "." or "a/.." cleans to nothing and means the project folder.
    if (cleaned->isEmpty())
        return *projectRoot;
    QString root = projectRoot->toLocalFile();
    // Trailing slashes are cut so that the join below does not double them; the size test keeps a
    // root that is only "/".
    while (root.size() > 1 && root.endsWith(u'/'))
        root.chop(1);
    return QUrl::fromLocalFile(root + u'/' + *cleaned);
}

QList<ProjectImageAsset> projectImageAssets(const QList<TarnProjectFile> &files)
{
    struct Keyed
    {
        QString key;
        ProjectImageAsset asset;
    };
    std::vector<Keyed> keyed;
    for (const TarnProjectFile &file : files) {
        // Each key is made once here, not anew at each comparison. The stable sort leaves files
        // with equal keys, such as "IMG7.png" and "img07.png", in the order of files.
        if (isImageExtension(extensionView(file.path)))
            keyed.push_back({naturalSortKey(file.path), {file.path, file.name}});
    }
    // Keys compare as plain UTF-16, so the sort does no case folding or
    // digit parsing per comparison.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
    QList<ProjectImageAsset> assets;
    assets.reserve(qsizetype(keyed.size()));
    for (Keyed &entry : keyed)
        assets.append(std::move(entry.asset));
    return assets;
}

QString projectImagesFolder(const QList<TarnProjectFile> &files)
{
    // Linux folders differ by case: the project's own spelling is kept, the
    // all-lowercase one preferred when both exist.
    QHash<QString, QString> spellings;
    // Only the folder directly holding a file is noted: "assets/images/a.png" adds "assets/images"
    // but not "assets". A file at the top adds an empty name, which matches no candidate.
    for (const TarnProjectFile &file : files) {
        const qsizetype slash = file.path.lastIndexOf(u'/');
        QString folder = slash < 0 ? QString() : file.path.left(slash);
        if (folder == u'.')
            folder.clear();
        const QString lowered = folder.toLower();
        auto existing = spellings.find(lowered);
        // The first spelling seen stays unless the lowercase one turns up: "Images" then "IMAGES"
        // keeps "Images", and a later "images" replaces it.
        if (existing == spellings.end())
            spellings.insert(lowered, folder);
        else if (folder == lowered)
            *existing = folder;
    }
    // The candidates' order decides, not the files': "img" wins over "media" even when a media
    // file comes first.
    for (const QString &candidate : uploadFolderCandidates()) {
        const auto found = spellings.constFind(candidate);
        if (found != spellings.constEnd())
            return *found;
    }
    return QStringLiteral("images");
}

QString sanitizedImageFileName(const QString &fileName)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    static const QRegularExpression dashes(QStringLiteral("-{2,}"));
    const NameParts parts = splitName(fileName);
    QString base = parts.base;
    // "My  Photo (1).PNG" goes from "My--Photo--1-" to "My-Photo-1-", and after trimming and
    // lowercasing to "my-photo-1.png".
    base.replace(unsafe, QStringLiteral("-"));
    base.replace(dashes, QStringLiteral("-"));
    qsizetype start = 0;
    qsizetype end = base.size();
    // Dots are trimmed along with dashes, so a base does not start with a dot, which would hide
    // the file on Unix systems.
    while (start < end && (base[start] == u'-' || base[start] == u'.'))
        ++start;
    while (end > start && (base[end - 1] == u'-' || base[end - 1] == u'.'))
        --end;
    base = base.sliced(start, end - start).toLower();
    // A base without one usable character, such as one written wholly in Chinese, shrinks to a
    // single dash and is then trimmed away.
    if (base.isEmpty())
        base = QStringLiteral("image");
    const QString extension = parts.extension.toLower();
    return extension.isEmpty() ? base : base + u'.' + extension;
}

QString uniqueProjectImagePath(const QString &folder, const QString &fileName, const QSet<QString> &takenLowercased,
                               const QString &destinationFolder)
{
    // takenLowercased has to hold whole project paths in lowercase, and destinationFolder has to
    // be folder's place on the disk, since each is tested separately below.
    const NameParts parts = splitName(fileName);
    const auto candidateName = [&](qint64 n) {
        if (n == 0)
            return fileName;
        const QString numbered = parts.base + u'-' + QString::number(n);
        return parts.extension.isEmpty() ? numbered : numbered + u'.' + parts.extension;
    };
    // Tries "logo.png", then "logo-1.png" up to "logo-499.png". After that the current time in
    // seconds serves as the number, without another test.
    for (qint64 n = 0; n < 500; ++n) {
        const QString name = candidateName(n);
        const QString relative = joinedPath(folder, name);
        // The taken paths are compared without regard to case, so "Logo.png" blocks "logo.png".
        // The disk is asked as well, for files the given set does not name.
        if (!takenLowercased.contains(relative.toLower()) && !existsOnDisk(destinationFolder + u'/' + name))
            return relative;
    }
    // The copy never replaces a file, so a clash here fails the copy instead.
    return joinedPath(folder, candidateName(QDateTime::currentSecsSinceEpoch()));
}

ProjectImageCopyResult copyImageIntoProject(const QString &sourcePath, const std::optional<QUrl> &projectRoot,
                                            const QString &folder, const QSet<QString> &takenLowercased)
{
    if (!projectRoot || !projectRoot->isLocalFile())
        return {{}, ProjectImageError{ProjectImageError::Kind::noProjectFolder, {}}};
    const auto failed = [](const QString &message) {
        return ProjectImageCopyResult{{}, ProjectImageError{ProjectImageError::Kind::copyFailed, message}};
    };
    const QString root = projectRoot->toLocalFile();
    const std::optional<QString> cleanedFolder = cleanedPath(folder);
    if (!cleanedFolder)
        return failed(ProjectPathSafety::outsideProjectDescription());
    // An empty folder is the root itself, so only a named subfolder goes through confinedPath.
    std::optional<QString> destination = root;
    if (!cleanedFolder->isEmpty())
        destination = ProjectPathSafety::confinedPath(root, *cleanedFolder);
    if (!destination)
        return failed(ProjectPathSafety::outsideProjectDescription());
    const QString name = sanitizedImageFileName(QFileInfo(sourcePath).fileName());
    // Built from the cleaned folder, so the path given back to the caller has no "." or ".." in
    // it.
    const QString relative = uniqueProjectImagePath(*cleanedFolder, name, takenLowercased, *destination);
    if (const auto copied =
            ProjectPathSafety::copyIntoConfinedFile(root, relative, sourcePath, ProjectPathSafety::Replace::never);
        !copied)
        return failed(copied.error().reason);
    return {relative, std::nullopt};
}

QString imageMediaType(const QString &fileName)
{
    static const QHash<QString, QString> types{
        {QStringLiteral("png"), QStringLiteral("image/png")},     {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},   {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("webp"), QStringLiteral("image/webp")},   {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("avif"), QStringLiteral("image/avif")},   {QStringLiteral("bmp"), QStringLiteral("image/bmp")},
        {QStringLiteral("ico"), QStringLiteral("image/x-icon")},  {QStringLiteral("tiff"), QStringLiteral("image/tiff")},
        {QStringLiteral("tif"), QStringLiteral("image/tiff")},    {QStringLiteral("heic"), QStringLiteral("image/heic")},
        {QStringLiteral("heif"), QStringLiteral("image/heic")},
    };
    // The table's keys are lowercase, hence the lowercased extension: "A.PNG" gives image/png. An
    // unknown or missing extension gives the general binary type.
    return types.value(lowercasedExtension(fileName), QStringLiteral("application/octet-stream"));
}

std::optional<QString> imageDataURL(const QString &path, const std::optional<QUrl> &projectRoot)
{
    if (!projectRoot || !projectRoot->isLocalFile() || path.isEmpty())
        return std::nullopt;
    const std::optional<QString> cleaned = cleanedPath(path);
    // An empty cleaned path is the project folder, which has no bytes to encode.
    if (!cleaned || cleaned->isEmpty())
        return std::nullopt;
    const std::optional<QString> file = ProjectPathSafety::confinedExistingFile(projectRoot->toLocalFile(), *cleaned);
    if (!file)
        return std::nullopt;
    QFile reader(*file);
    if (!reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // The whole file is held in memory, and base64 makes four characters of every three bytes: 3
    // MB become 4 million characters. An empty file and a read that yields nothing both give none.
    const QByteArray bytes = reader.readAll();
    if (bytes.isEmpty())
        return std::nullopt;
    // The type is taken from the file's name; its bytes are not examined.
    return QStringLiteral("data:") + imageMediaType(*cleaned) + QStringLiteral(";base64,")
        + QString::fromLatin1(bytes.toBase64());
}

} // namespace ProjectImageFiles
