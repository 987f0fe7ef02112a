#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// The custom scheme through which a preview page reaches its document and
// the project's files: tamvel-preview://project/<project-relative path>.
// It serves the project folder and nothing else.
namespace PreviewScheme {

inline const QString scheme = QStringLiteral("tamvel-preview");
inline const QString host = QStringLiteral("project");

// The address of a project-relative path; a path ending in "/" stays a folder.
QUrl urlForRelativePath(const QString &relativePath);
// The project-relative path an address of the scheme names ("" for the top
// level), or none for any other address.
std::optional<QString> relativePathForUrl(const QUrl &url);

// What the scheme says it serves. The project's texts are read as UTF-8, and
// the document is built from them, so text says so: without a charset the
// engine would read a page with no charset of its own as Windows-1252.
inline const QByteArray documentContentType = QByteArrayLiteral("text/html; charset=utf-8");
// The preview's own types first (a module script is refused under any type
// but a script's, whatever this system's type list says), then the system's.
QByteArray contentTypeForPath(const QString &relativePath);

// Why the scheme sent a page nothing for a path.
enum class Refusal {
    missing,       // no file at that path
    outside,       // it leads out of the project folder
    privateFolder, // the git data or the application's own folder
    privateFile,   // a file that holds a secret, by its name or by what it holds (SecretFiles)
    unreadable,
    sendsData,     // a request that would send or change something (not GET or HEAD)
};
// The sentences that tell the person which file the page didn't get and why.
QString refusalSentence(const QString &relativePath, Refusal refusal);

// What the scheme serves at a project path other than the document's: the
// file, open, when it is inside the project once links are resolved and is
// no private file (neither the path asked for nor where its links lead
// names one, nor does the file hold one); else why not.
struct ServedFile
{
    std::unique_ptr<QFile> file;
    std::optional<Refusal> refusal;
    QString askedPath; // the absolute path asked for
};
// `projectRoot` absolute and cleaned, `canonicalRoot` its links resolved.
ServedFile openServedFile(const QString &projectRoot, const QString &canonicalRoot, const QString &relativePath);
// A module named without a path ("lodash"), which no browser finds by itself.
QString unresolvedModuleSentence(const QString &specifier);
// Scripts from web addresses that didn't load, the first one first: why the
// page may be empty.
QString unloadedScriptsSentence(const QList<QUrl> &scripts);

} // namespace PreviewScheme
