#include "chat/ProjectContextManifest.h"

#include "platform/TextUtil.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

#include <algorithm>

namespace ProjectContextManifest {

namespace {

const QString kTruncationNote = QStringLiteral(
    "\n[CONTENT ENDS HERE FOR THIS REQUEST; this file still exists but was truncated. Do not claim it is missing and do "
    "not rewrite it from this partial excerpt.]");
const QString kPrivateText = QStringLiteral(
    "(private: it holds keys, passwords or tokens, so Tamvel keeps its contents on this computer; the file exists at "
    "this exact path, so don't write a file there or guess what it holds)");
const QString kOmittedText =
    QStringLiteral("(contents not included in this request; the file still exists at the exact path in the manifest)");

const QSet<QString> &assetExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("svg"),  QStringLiteral("ico"),  QStringLiteral("avif"),
        QStringLiteral("mp4"),  QStringLiteral("webm"), QStringLiteral("mov"),  QStringLiteral("mp3"),
        QStringLiteral("wav"),  QStringLiteral("ogg"),  QStringLiteral("woff"), QStringLiteral("woff2"),
        QStringLiteral("ttf"),  QStringLiteral("otf"),  QStringLiteral("eot"),  QStringLiteral("pdf")};
    return extensions;
}

} // namespace

int contextFileRank(const TarnProjectFile &file, const std::optional<QString> &currentPageFilePath,
                    const QString &lowercasedPrompt)
{
    const QString &p = lowercasedPrompt;
    if (p.contains(file.path.toLower()) || p.contains(file.name.toLower()))
        return 5;
    if (currentPageFilePath && currentPageFilePath->compare(file.path, Qt::CaseInsensitive) == 0)
        return 4;
    const bool script = file.language == TarnProjectLanguage::javascript || file.language == TarnProjectLanguage::typescript;
    if (script && (p.contains(QLatin1String("javascript")) || p.contains(QLatin1String("script"))
                   || p.contains(QLatin1String("interaction"))))
        return 3;
    if (file.language == TarnProjectLanguage::css
        && (p.contains(QLatin1String("css")) || p.contains(QLatin1String("style")) || p.contains(QLatin1String("color"))))
        return 3;
    if (file.name.compare(QLatin1String("index.html"), Qt::CaseInsensitive) == 0)
        return 1;
    return 0;
}

QList<TarnProjectFile> sortFilesForContext(const QList<TarnProjectFile> &files,
                                           const std::optional<QString> &currentPageFilePath,
                                           const QString &lowercasedPrompt)
{
    QList<std::pair<int, TarnProjectFile>> ranked;
    ranked.reserve(files.size());
    for (const TarnProjectFile &file : files)
        ranked.append({contextFileRank(file, currentPageFilePath, lowercasedPrompt), file});
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<TarnProjectFile> sorted;
    sorted.reserve(ranked.size());
    for (const auto &entry : ranked)
        sorted.append(entry.second);
    return sorted;
}

QString buildProjectContextManifest(const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                    const std::optional<QString> &currentPageFilePath, const QString &prompt,
                                    int contextBudget)
{
    const QString lowered = prompt.toLower();
    qsizetype remaining = contextBudget;
    const qsizetype cap = std::clamp(contextBudget / 4, 6000, 30000);
    QStringList entries;
    for (const TarnProjectFile &file : sortFilesForContext(files, currentPageFilePath, lowered)) {
        const QString header = QStringLiteral("--- ") + file.path + QStringLiteral(" ---\n");
        if (remaining < 1) {
            entries.append(header + kOmittedText);
            continue;
        }
        QString text = currentTextOf(file, contents);
        const int rank = contextFileRank(file, currentPageFilePath, lowered);
        const qsizetype limit = rank > 0 ? remaining : std::min(remaining, cap);
        const qsizetype length = TextUtil::graphemeCount(text);
        bool cut = false;
        qsizetype used = length;
        if (length > limit) {
            text = TextUtil::graphemePrefix(text, limit);
            used = limit;
            cut = true;
        }
        remaining -= used;
        entries.append(header + text + (cut ? kTruncationNote : QString()));
    }
    return entries.join(QStringLiteral("\n\n"));
}

namespace {

// The files of the list that are also files outside the folder: a name of
// theirs the list doesn't hold.
QSet<QString> linkedElsewhere(const QList<TarnProjectFile> &files, const QString &folder)
{
    struct Names
    {
        nlink_t links = 0;
        nlink_t met = 0;
        QStringList paths;
    };
    QHash<std::pair<quint64, quint64>, Names> byIdentity;
    for (const TarnProjectFile &file : files) {
        struct stat status;
        if (::lstat(QFile::encodeName(folder + u'/' + file.path).constData(), &status) != 0 || !S_ISREG(status.st_mode)
            || status.st_nlink < 2)
            continue;
        Names &names = byIdentity[{quint64(status.st_dev), quint64(status.st_ino)}];
        names.links = status.st_nlink;
        ++names.met;
        names.paths << file.path;
    }
    QSet<QString> elsewhere;
    for (const Names &names : std::as_const(byIdentity))
        if (names.met < names.links)
            for (const QString &path : names.paths)
                elsewhere.insert(path);
    return elsewhere;
}

} // namespace

ModelProject withoutPrivateFiles(const QList<TarnProjectFile> &files, const ProjectFileContents &contents,
                                 const std::optional<QString> &projectFolder)
{
    ModelProject project;
    project.files.reserve(files.size());
    project.contents = contents;
    const QSet<QString> elsewhere = projectFolder ? linkedElsewhere(files, *projectFolder) : QSet<QString>();
    for (const TarnProjectFile &file : files) {
        std::optional<WaysOut::Why> why = WaysOut::byName(file.path, false, WaysOut::Way::model);
        if (!why && elsewhere.contains(file.path))
            why = WaysOut::Why::elsewhere;
        if (!why)
            why = WaysOut::byText(currentTextOf(file, contents));
        if (!why) {
            project.files.append(file);
            continue;
        }
        project.privateFiles.add(file.path, *why);
        project.contents.remove(file.id);
    }
    return project;
}

QString privatePathLine(const QString &path)
{
    return path + QStringLiteral(" (private: its contents stay on this computer)");
}

QString privateFileEntries(const QStringList &privatePaths)
{
    QStringList entries;
    for (const QString &path : privatePaths)
        entries.append(QStringLiteral("--- ") + path + QStringLiteral(" ---\n") + kPrivateText);
    return entries.join(QStringLiteral("\n\n"));
}

QSet<QString> collectProjectAssetPaths(const std::optional<QUrl> &projectRoot)
{
    return collectProjectAssetPaths(projectRoot, kAssetScanEntryLimit);
}

QSet<QString> collectProjectAssetPaths(const std::optional<QUrl> &projectRoot, int entryLimit)
{
    QSet<QString> names;
    if (!projectRoot || !projectRoot->isLocalFile())
        return names;
    const QString root = projectRoot->toLocalFile();
    if (!QFileInfo(root).isDir())
        return names;
    // Hidden entries are left out, and so is everything inside a hidden folder.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    int seen = 0;
    while (it.hasNext() && seen < entryLimit) {
        it.next();
        ++seen;
        const QFileInfo info = it.fileInfo();
        if (!info.isFile())
            continue;
        const QString name = info.fileName();
        if (assetExtensions().contains(info.suffix().toLower()))
            names.insert(name.toLower());
    }
    return names;
}

} // namespace ProjectContextManifest

QSet<QString> &knownProjectAssetPaths()
{
    static QSet<QString> names;
    return names;
}
