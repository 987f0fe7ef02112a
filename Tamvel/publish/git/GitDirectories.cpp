/*
 * Keeps git directories outside the projects they serve and reads facts from them without starting
 * git. workTreeFor turns a folder's identity on disk and a repository address into a key, which
 * names the directory under root(); claim writes a record beside it, and ignoreProjectAttributes
 * fills in its attributes. The readers parse the directory's files and give a negative or unsure
 * answer where the text isn't plain. Clean-up compares a record's identity with that of the folder
 * now at its path, so claim has to come first: a directory without a record counts as unneeded.
 */
#include "publish/git/GitDirectories.h"

#include "publish/git/GitHubError.h"
#include "publish/git/SavedGitHubConnections.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace GitDirectories {

namespace {

const QString recordSuffix = QStringLiteral(".folder");
// Half of the 64 hex digits of a SHA-256. workTreeFor cuts its keys to this length and isKey
// accepts no other, so after a change here removeUnneeded would pass over the directories made
// before it.
constexpr qsizetype keyLength = 32;

bool isKey(const QString &name)
{
    return name.size() == keyLength
        && std::all_of(name.cbegin(), name.cend(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// The git directory or its link is removed; never anything it leads to.
void removeEntry(const QString &path)
{
    // isDir() follows links, so a link to a folder answers yes too; without the isSymLink() test
    // the removal would empty the folder it leads to.
    const QFileInfo entry(path);
    if (entry.isDir() && !entry.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void writeOrThrow(const QString &path, const QByteArray &contents, const QString &what)
{
    // Written again, and synced, only when it says something else: a push writes the same every time.
    QFile existing(path);
    if (existing.open(QIODevice::ReadOnly) && existing.size() == contents.size() && existing.readAll() == contents)
        return;
    // QSaveFile writes a temporary file and puts it in place at commit(), so a failed write leaves
    // the former contents whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        throw GitHubError::fileSystem(QStringLiteral("Tamvel couldn't write %1: %2").arg(what, file.errorString()));
}

} // namespace

QString root()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("git"));
}

QString folderIdentity(const QString &folder)
{
    // The flags are 0, so a link is followed and the identity is that of the folder it leads to.
    struct statx status{};
    if (folder.isEmpty() || ::statx(AT_FDCWD, QFile::encodeName(folder).constData(), 0, STATX_INO | STATX_BTIME, &status) != 0)
        return QString();
    // Device 8.2, inode 131 and a birth time of 1700000000 s and 5 ns give "8.2:131:1700000000.5".
    // The birth time tells a new folder from a deleted one whose inode number was used again.
    QString identity = QStringLiteral("%1.%2:%3").arg(status.stx_dev_major).arg(status.stx_dev_minor).arg(status.stx_ino);
    if (status.stx_mask & STATX_BTIME)
        identity += QStringLiteral(":%1.%2").arg(status.stx_btime.tv_sec).arg(status.stx_btime.tv_nsec);
    return identity;
}

GitCommandRunner::GitWorkTree workTreeFor(const QString &folder, const QString &repositoryURL)
{
    QString identity = folderIdentity(folder);
    // A folder that can't be read has no repository to find; its key is its path's.
    if (identity.isEmpty())
        identity = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The line break keeps the two parts apart in the hashed text. The same folder with another
    // repository gives another key, and so does a new folder at the old path.
    const QByteArray digest = QCryptographicHash::hash((identity + u'\n' + SavedGitHubConnections::repositoryKey(repositoryURL)).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(keyLength);
    return {folder, QDir(root()).filePath(QString::fromLatin1(digest)), QString()};
}

namespace {

// The first line of the repository's HEAD file; empty when there is none.
QByteArray headLine(const GitCommandRunner::GitWorkTree &where)
{
    QFile head(QDir(where.gitDirectory).filePath(QStringLiteral("HEAD")));
    if (!head.open(QIODevice::ReadOnly))
        return {};
    // HEAD is one short line, so a bounded read is enough. Trimming drops the line end: "ref:
    // refs/heads/main\n" becomes "ref: refs/heads/main".
    return head.read(4096).split('\n').value(0).trimmed();
}

bool isObjectName(const QByteArray &text)
{
    // 40 hex digits are a SHA-1 object name, 64 a SHA-256 one.
    return (text.size() == 40 || text.size() == 64)
        && std::all_of(text.cbegin(), text.cend(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

bool isRepository(const GitCommandRunner::GitWorkTree &where)
{
    const QDir git(where.gitDirectory);
    // An empty path has to be refused by itself: QDir takes it for the current folder, whose
    // contents would then be judged instead.
    if (where.gitDirectory.isEmpty() || !QFileInfo(git.filePath(QStringLiteral("objects"))).isDir()
        || !QFileInfo(git.filePath(QStringLiteral("refs"))).isDir())
        return false;
    const QByteArray head = headLine(where);
    return head.startsWith("ref: refs/") || isObjectName(head);
}

std::optional<QString> headCommit(const GitCommandRunner::GitWorkTree &where)
{
    if (where.gitDirectory.isEmpty())
        return std::nullopt;
    const QByteArray head = headLine(where);
    if (isObjectName(head))
        return QString::fromLatin1(head);
    static const QByteArray prefix = "ref: ";
    const QByteArray ref = head.mid(prefix.size());
    // The reference becomes a file path below, so it must stay under refs/heads/ in the git
    // directory; ".." could climb out of it.
    if (!head.startsWith(prefix) || !ref.startsWith("refs/heads/") || ref.contains("..") || ref.contains('\\'))
        return std::nullopt;
    const QDir git(where.gitDirectory);
    // A loose reference wins over a packed one of the same name, as in git.
    QFile loose(git.filePath(QString::fromUtf8(ref)));
    if (loose.open(QIODevice::ReadOnly)) {
        const QByteArray line = loose.read(4096).split('\n').value(0).trimmed();
        return isObjectName(line) ? std::optional<QString>(QString::fromLatin1(line)) : std::nullopt;
    }
    // A loose reference that exists but can't be opened ends the search, because the packed entry
    // of that name may be an older commit.
    if (loose.exists())
        return std::nullopt;
    QFile packed(git.filePath(QStringLiteral("packed-refs")));
    if (!packed.open(QIODevice::ReadOnly) || packed.size() > 64 * 1024 * 1024)
        return std::nullopt;
    for (const QByteArray &line : packed.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        // An entry is "<object name> <reference>". The "#" header fails isObjectName on the part
        // before its first space, and a "^" line for a tag's target has no space at all.
        if (space > 0 && line.mid(space + 1) == ref && isObjectName(line.left(space)))
            return QString::fromLatin1(line.left(space));
    }
    return std::nullopt;
}

std::optional<QString> currentBranch(const GitCommandRunner::GitWorkTree &where)
{
    static const QByteArray prefix = "ref: refs/heads/";
    const QByteArray head = headLine(where);
    // A HEAD with the prefix and nothing after it names no branch. "ref: refs/heads/feature/x"
    // gives "feature/x", slash included.
    if (!head.startsWith(prefix) || head.size() == prefix.size())
        return std::nullopt;
    return QString::fromUtf8(head.mid(prefix.size()));
}

ConfiguredOrigin configuredOrigin(const GitCommandRunner::GitWorkTree &where)
{
    // The default state is unsure, so each early return below leaves the question to git.
    const ConfiguredOrigin unsure;
    QFile file(QDir(where.gitDirectory).filePath(QStringLiteral("config")));
    if (where.gitDirectory.isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > 1024 * 1024)
        return unsure;
    bool inOrigin = false, sawOrigin = false;
    QList<QByteArray> urls;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        // A value may go on over the next line.
        if (line.endsWith('\\'))
            return unsure;
        if (line.isEmpty() || line.startsWith('#') || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            // A header may hold a setting after it, and a section may live in another file.
            const qsizetype end = line.indexOf(']');
            // For [remote "origin"] the header is remote "origin" and the name is remote. The name
            // is compared in lower case, but the quoted part as written, since git minds letter
            // case there.
            const QByteArray header = line.mid(1, end - 1).trimmed();
            const QByteArray name = header.split(' ').value(0).split('.').value(0).toLower();
            // A dot in a remote's header may be the older [remote.origin] form, so it ends the
            // reading, even where the dot only belongs to another remote's name.
            if (end < 0 || end != line.size() - 1 || name.startsWith("include")
                || (name == "remote" && (header.contains('.') || header.contains('\\'))))
                return unsure;
            // Each header sets this anew, so settings of the next section aren't taken for
            // origin's; sawOrigin stays true once set.
            inOrigin = name == "remote" && header.mid(6).trimmed() == "\"origin\"";
            sawOrigin |= inOrigin;
            continue;
        }
        if (!inOrigin)
            continue;
        const qsizetype equals = line.indexOf('=');
        const QByteArray key = line.left(equals < 0 ? line.size() : equals).trimmed().toLower();
        const QByteArray value = equals < 0 ? QByteArray() : line.mid(equals + 1).trimmed();
        if (key == "pushurl")
            return unsure;
        if (key != "url")
            continue;
        // Quotes, escapes and comment signs would need git's own rules to read, and a "url"
        // without "=" arrives here as an empty value.
        if (value.isEmpty() || value.contains('"') || value.contains('\\') || value.contains('#') || value.contains(';'))
            return unsure;
        urls.append(value);
    }
    if (urls.size() == 1)
        return {ConfiguredOrigin::State::one, QString::fromUtf8(urls.first())};
    // An origin section without an address is not "none": git may still have something to say
    // about it.
    if (urls.isEmpty() && !sawOrigin)
        return {ConfiguredOrigin::State::none, QString()};
    return unsure;
}

void claim(const GitCommandRunner::GitWorkTree &where, const QString &repositoryURL)
{
    const QString folderOfAll = root();
    // The copies of the user's files stay the user's alone.
    if (!QFileInfo::exists(folderOfAll)) {
        if (!QDir().mkpath(folderOfAll))
            throw GitHubError::fileSystem(QStringLiteral("Tamvel couldn't create the folder “%1”.").arg(QDir::toNativeSeparators(folderOfAll)));
        QFile::setPermissions(folderOfAll, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // The identity is taken now, so the folder must already exist: an empty identity makes
    // recordIsStale call the record stale.
    const QJsonObject record{{QStringLiteral("folder"), QFileInfo(where.folder).absoluteFilePath()},
                             {QStringLiteral("identity"), folderIdentity(where.folder)},
                             {QStringLiteral("repository"), repositoryURL.trimmed()}};
    writeOrThrow(where.gitDirectory + recordSuffix, QJsonDocument(record).toJson(QJsonDocument::Compact),
                 QStringLiteral("the record of its git folder"));
}

void ignoreProjectAttributes(const GitCommandRunner::GitWorkTree &where)
{
    // "!" leaves an attribute unset, and this file is read after every .gitattributes.
    static const QByteArray attributes = "* !text !eol !crlf !ident !filter !working-tree-encoding !diff !merge !conflict-marker-size"
                                         " !whitespace !export-ignore !export-subst !delta !encoding\n";
    const QString info = QDir(where.gitDirectory).filePath(QStringLiteral("info"));
    // mkpath makes the git directory as well when it is absent, another reason for claim to have
    // run before.
    if (!QDir().mkpath(info))
        throw GitHubError::fileSystem(QStringLiteral("Tamvel couldn't create the folder “%1”.").arg(QDir::toNativeSeparators(info)));
    writeOrThrow(QDir(info).filePath(QStringLiteral("attributes")), attributes, QStringLiteral("the repository's attributes"));
}

namespace {

// Whether the record says the folder it names is no longer the one the git directory was kept for.
bool recordIsStale(const QString &recordPath)
{
    QFile file(recordPath);
    const QJsonObject record = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.read(64 * 1024)).object() : QJsonObject();
    const QString identity = record.value(QStringLiteral("identity")).toString();
    // A missing, broken or overlong record has no identity and is stale. So is that of a folder
    // moved elsewhere, since the identity is looked up at the old path.
    return identity.isEmpty() || folderIdentity(record.value(QStringLiteral("folder")).toString()) != identity;
}

} // namespace

bool isUnneeded(const GitCommandRunner::GitWorkTree &where)
{
    const QString record = where.gitDirectory + recordSuffix;
    if (QFileInfo(record).exists() || QFileInfo(record).isSymLink())
        return recordIsStale(record);
    // With no record, whatever stands at the path is unneeded; with nothing there, there is
    // nothing to remove.
    const QFileInfo directory(where.gitDirectory);
    return directory.exists() || directory.isSymLink();
}

void removeUnneeded(const QString &keptKey)
{
    const QDir folderOfAll(root());
    if (!folderOfAll.exists())
        return;
    const QStringList names = folderOfAll.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name.endsWith(recordSuffix) && isKey(name.chopped(recordSuffix.size()))) {
            // The kept key is spared even when its record is stale.
            if (name.chopped(recordSuffix.size()) == keptKey || !recordIsStale(folderOfAll.filePath(name)))
                continue;
            removeEntry(folderOfAll.filePath(name.chopped(recordSuffix.size())));
            QFile::remove(folderOfAll.filePath(name));
        } else if (isKey(name) && name != keptKey && !QFileInfo::exists(folderOfAll.filePath(name + recordSuffix))) {
            removeEntry(folderOfAll.filePath(name));
        }
    }
}

void startAfresh(const GitCommandRunner::GitWorkTree &where)
{
    // The record beside the directory stays; the next claim brings it up to date.
    removeEntry(where.gitDirectory);
}

} // namespace GitDirectories
