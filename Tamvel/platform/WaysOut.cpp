#include "platform/WaysOut.h"

#include "platform/PlainNames.h"
#include "platform/ProjectPathSafety.h"
#include "platform/Settings.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>

namespace WaysOut {

namespace {

// Dependencies, build output and tools' caches: no site and no repository
// carries them.
constexpr const char *toolingFolders[] = {
    "node_modules", ".next", ".nuxt", ".svelte-kit", ".vercel", ".netlify", ".cloudflare", ".cache", ".parcel-cache",
    ".turbo", "__pycache__", ".venv", "venv", ".svn", ".hg", ".sass-cache",
};
constexpr const char *toolingFiles[] = {"wrangler.toml", "wrangler.jsonc", "wrangler.json", ".eslintcache", ".stylelintcache"};

// What editors and systems leave beside a site's files.
constexpr const char *clutterFolders[] = {
    ".idea", ".vscode", ".history", ".fseventsd", ".Spotlight-V100", ".TemporaryItems", ".DocumentRevisions-V100", ".Trashes",
};
constexpr const char *clutterFiles[] = {".DS_Store", "Thumbs.db", "ehthumbs.db", "desktop.ini", ".directory", ".localized"};

// A repository's own files: git and GitHub read them there, a site has no use for them.
constexpr const char *repositoryFolders[] = {".github"};
constexpr const char *repositoryFiles[] = {".gitignore", ".gitattributes", ".gitmodules", ".gitkeep"};

template<size_t N>
bool listed(const char *const (&names)[N], const QString &name)
{
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char *listedName) { return name.compare(QLatin1String(listedName), Qt::CaseInsensitive) == 0; });
}

// Clutter by its shape: AppleDouble "._" files, vim's swap files, Emacs' locks, a trash folder.
bool isClutterShape(const QString &name, bool isFolder)
{
    if (isFolder)
        return name.startsWith(QLatin1String(".Trash-"), Qt::CaseInsensitive);
    if (name.startsWith(QLatin1String("._")) || name.startsWith(QLatin1String(".#")))
        return true;
    return name.startsWith(u'.')
        && (name.endsWith(QLatin1String(".swp")) || name.endsWith(QLatin1String(".swo")) || name.endsWith(QLatin1String(".swn")));
}

QString countOf(qsizetype count, const char *one, const char *many)
{
    return QString::number(count) + u' ' + QLatin1String(count == 1 ? one : many);
}

QString named(const QList<KeptOut> &entries)
{
    QStringList parts;
    parts.reserve(entries.size());
    for (const KeptOut &entry : entries)
        parts << PlainNames::plain(entry.path) + (entry.isFolder ? QStringLiteral("/") : QString()) + QStringLiteral(" (")
                + reason(entry.why) + u')';
    return parts.join(QStringLiteral(", "));
}

} // namespace

QString reason(Why why)
{
    switch (why) {
    case Why::privateKey: return QStringLiteral("a private key");
    case Why::keyStore: return QStringLiteral("a key store");
    case Why::credentials: return QStringLiteral("a credential file");
    case Why::credentialFolder: return QStringLiteral("another program's keys and sign-ins");
    case Why::history: return QStringLiteral("a command history");
    case Why::exampleSettings: return QStringLiteral("an example credential file");
    case Why::gitData: return QStringLiteral("git's own folder");
    case Why::tamvelData: return QStringLiteral("Tamvel's own folder");
    case Why::applicationData: return QStringLiteral("Tamvel's own data");
    case Why::tooling: return QStringLiteral("tooling no site publishes");
    case Why::repositoryFile: return QStringLiteral("a repository's own file");
    case Why::clutter: return QStringLiteral("an editor's or the system's clutter");
    case Why::elsewhere: return QStringLiteral("also a file outside the project, by a hard link");
    }
    return QString();
}

Why fromSecret(SecretFiles::Kind kind)
{
    switch (kind) {
    case SecretFiles::Kind::key: return Why::privateKey;
    case SecretFiles::Kind::keyStore: return Why::keyStore;
    case SecretFiles::Kind::credentials: return Why::credentials;
    case SecretFiles::Kind::credentialFolder: return Why::credentialFolder;
    case SecretFiles::Kind::history: return Why::history;
    case SecretFiles::Kind::exampleSettings: return Why::exampleSettings;
    case SecretFiles::Kind::gitData: return Why::gitData;
    case SecretFiles::Kind::tamvelData: return Why::tamvelData;
    }
    return Why::credentials;
}

std::optional<Why> byOwnName(const QString &parent, const QString &name, bool isFolder, Way way)
{
    if (const std::optional<SecretFiles::Kind> kind = SecretFiles::pathKind(parent.isEmpty() ? name : parent + u'/' + name))
        return fromSecret(*kind);
    // What Tamvel keeps beside a file on its way (a save's or a pull's text
    // before it is whole, a change set's old and new texts) is its own.
    if (!isFolder && name.startsWith(QLatin1String(".tamvel-"))
        && (ProjectPathSafety::isTemporaryName(name) || ProjectPathSafety::isChangeSetFileName(name)))
        return Why::applicationData;
    if (way == Way::model)
        return std::nullopt;
    if (isFolder ? listed(toolingFolders, name) : listed(toolingFiles, name))
        return Why::tooling;
    if ((isFolder ? listed(clutterFolders, name) : listed(clutterFiles, name)) || isClutterShape(name, isFolder))
        return Why::clutter;
    if (way == Way::site && (isFolder ? listed(repositoryFolders, name) : listed(repositoryFiles, name)))
        return Why::repositoryFile;
    return std::nullopt;
}

std::optional<KeptOut> keptOutAt(const QString &relativePath, bool isFolder, Way way)
{
    const QStringList parts = relativePath.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const bool folder = isFolder || i + 1 < parts.size();
        if (const std::optional<Why> why = byOwnName(i > 0 ? parts.at(i - 1) : QString(), parts.at(i), folder, way))
            return KeptOut{parts.mid(0, i + 1).join(u'/'), *why, folder};
    }
    return std::nullopt;
}

std::optional<Why> byName(const QString &relativePath, bool isFolder, Way way)
{
    const std::optional<KeptOut> kept = keptOutAt(relativePath, isFolder, way);
    return kept ? std::optional<Why>(kept->why) : std::nullopt;
}

namespace {
QString publishedExamplesKey(const QString &projectFolder)
{
    const QString canonical = QFileInfo(projectFolder).canonicalFilePath();
    const QByteArray path = QDir::cleanPath(canonical.isEmpty() ? QDir(projectFolder).absolutePath() : canonical).toUtf8();
    return QStringLiteral("TamvelPublishedExamples_")
        + QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16));
}
} // namespace

QSet<QString> publishedExamples(const QString &projectFolder)
{
    const QStringList paths = Settings::value(publishedExamplesKey(projectFolder)).toStringList();
    QSet<QString> chosen;
    // Only an example's path counts, whatever the setting holds.
    for (const QString &path : paths)
        if (SecretFiles::pathKind(path) == SecretFiles::Kind::exampleSettings)
            chosen.insert(path);
    return chosen;
}

void setExamplePublished(const QString &projectFolder, const QString &relativePath, bool published)
{
    QSet<QString> chosen = publishedExamples(projectFolder);
    if (published && SecretFiles::pathKind(relativePath) == SecretFiles::Kind::exampleSettings)
        chosen.insert(relativePath);
    else
        chosen.remove(relativePath);
    QStringList paths = chosen.values();
    paths.sort();
    if (paths.isEmpty())
        Settings::remove(publishedExamplesKey(projectFolder));
    else
        Settings::setValue(publishedExamplesKey(projectFolder), paths);
}

Rules::Rules(Way way, QSet<QString> publishedExamples)
    : m_way(way)
    , m_published(std::move(publishedExamples))
{
}

std::optional<Why> Rules::byOwnName(const QString &parent, const QString &name, const QString &relativePath, bool isFolder) const
{
    const std::optional<Why> why = WaysOut::byOwnName(parent, name, isFolder, m_way);
    if (why == Why::exampleSettings && !isFolder && m_way != Way::model && m_published.contains(relativePath))
        return std::nullopt;
    return why;
}

std::optional<KeptOut> Rules::keptOutAt(const QString &relativePath, bool isFolder) const
{
    std::optional<KeptOut> kept = WaysOut::keptOutAt(relativePath, isFolder, m_way);
    if (kept && kept->why == Why::exampleSettings && !kept->isFolder && m_way != Way::model && m_published.contains(kept->path))
        return std::nullopt;
    return kept;
}

std::optional<Why> Rules::byName(const QString &relativePath, bool isFolder) const
{
    const std::optional<KeptOut> kept = keptOutAt(relativePath, isFolder);
    return kept ? std::optional<Why>(kept->why) : std::nullopt;
}

std::optional<Why> byContent(const FileHandle &file)
{
    const std::optional<SecretFiles::Kind> kind = SecretFiles::contentKind(file);
    return kind ? std::optional<Why>(fromSecret(*kind)) : std::nullopt;
}

std::optional<Why> byText(QStringView text)
{
    const std::optional<SecretFiles::Kind> kind = SecretFiles::textKind(text);
    return kind ? std::optional<Why>(fromSecret(*kind)) : std::nullopt;
}

void KeptOutList::add(const QString &path, Why why, bool isFolder)
{
    if (contains(path))
        return;
    m_entries.append({path, why, isFolder});
    (isFolder ? m_folders : m_files).insert(isFolder ? path + u'/' : path);
}

void KeptOutList::append(const KeptOutList &other)
{
    for (const KeptOut &entry : other.m_entries)
        add(entry.path, entry.why, entry.isFolder);
}

bool KeptOutList::contains(const QString &path) const
{
    if (m_folders.contains(path + u'/'))
        return true;
    for (qsizetype slash = path.indexOf(u'/'); slash >= 0; slash = path.indexOf(u'/', slash + 1)) {
        if (m_folders.contains(path.left(slash + 1)))
            return true;
    }
    return m_files.contains(path);
}

QList<KeptOut> KeptOutList::entries() const
{
    QList<KeptOut> sorted = m_entries;
    std::sort(sorted.begin(), sorted.end(), [](const KeptOut &a, const KeptOut &b) { return a.path < b.path; });
    return sorted;
}

QString KeptOutList::line() const
{
    if (m_entries.isEmpty())
        return QString();
    const qsizetype folders = std::count_if(m_entries.cbegin(), m_entries.cend(), [](const KeptOut &entry) { return entry.isFolder; });
    const qsizetype files = m_entries.size() - folders;
    QString counted;
    if (files > 0 && folders > 0)
        counted = countOf(files, "file", "files") + QStringLiteral(" and ") + countOf(folders, "folder", "folders");
    else
        counted = files > 0 ? countOf(files, "file", "files") : countOf(folders, "folder", "folders");
    return QStringLiteral("Tamvel kept %1 out: %2.").arg(counted, named(entries()));
}

QString KeptOutList::modelLine() const
{
    if (m_entries.isEmpty())
        return QString();
    return QStringLiteral("Tamvel kept %1 out of what the model saw: %2.")
        .arg(countOf(m_entries.size(), "private file", "private files"), named(entries()));
}

} // namespace WaysOut
