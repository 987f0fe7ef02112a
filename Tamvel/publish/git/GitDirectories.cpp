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

#include <fcntl.h>
#include <sys/stat.h>

namespace GitDirectories {

namespace {

const QString recordSuffix = QStringLiteral(".folder");
constexpr qsizetype keyLength = 32;

bool isKey(const QString &name)
{
    return name.size() == keyLength
        && std::all_of(name.cbegin(), name.cend(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// The git directory or its link is removed; never anything it leads to.
void removeEntry(const QString &path)
{
    const QFileInfo entry(path);
    if (entry.isDir() && !entry.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

void writeOrThrow(const QString &path, const QByteArray &contents, const QString &what)
{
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
    struct statx status{};
    if (folder.isEmpty() || ::statx(AT_FDCWD, QFile::encodeName(folder).constData(), 0, STATX_INO | STATX_BTIME, &status) != 0)
        return QString();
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
    const QByteArray digest = QCryptographicHash::hash((identity + u'\n' + SavedGitHubConnections::repositoryKey(repositoryURL)).toUtf8(),
                                                       QCryptographicHash::Sha256)
                                  .toHex()
                                  .left(keyLength);
    return {folder, QDir(root()).filePath(QString::fromLatin1(digest)), QString()};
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
    if (!QDir().mkpath(info))
        throw GitHubError::fileSystem(QStringLiteral("Tamvel couldn't create the folder “%1”.").arg(QDir::toNativeSeparators(info)));
    writeOrThrow(QDir(info).filePath(QStringLiteral("attributes")), attributes, QStringLiteral("the repository's attributes"));
}

void removeUnneeded()
{
    const QDir folderOfAll(root());
    if (!folderOfAll.exists())
        return;
    const QStringList names = folderOfAll.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        if (name.endsWith(recordSuffix) && isKey(name.chopped(recordSuffix.size()))) {
            QFile file(folderOfAll.filePath(name));
            const QJsonObject record = file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.read(64 * 1024)).object() : QJsonObject();
            const QString identity = record.value(QStringLiteral("identity")).toString();
            if (!identity.isEmpty() && folderIdentity(record.value(QStringLiteral("folder")).toString()) == identity)
                continue;
            removeEntry(folderOfAll.filePath(name.chopped(recordSuffix.size())));
            QFile::remove(folderOfAll.filePath(name));
        } else if (isKey(name) && !QFileInfo::exists(folderOfAll.filePath(name + recordSuffix))) {
            removeEntry(folderOfAll.filePath(name));
        }
    }
}

void startAfresh(const GitCommandRunner::GitWorkTree &where)
{
    removeEntry(where.gitDirectory);
}

} // namespace GitDirectories
