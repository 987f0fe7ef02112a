#pragma once

#include "platform/Result.h"
#include "platform/WaysOut.h"

#include "publish/OutgoingFiles.h"
#include "publish/server/FTPClient.h"
#include "publish/server/SFTPClient.h"

#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

// The push of a project folder to a server folder and the pull of a server
// folder into a local one, alike over FTP and SFTP. Progress goes line by
// line to the log sink given; a failure ends the pipeline with the client's
// error and writes no line.
using TransferLog = std::function<void(const QString &line)>;

// Trims white space and every leading and trailing "/": remote paths are
// relative to the folder the server signs the user into. Over SFTP a path
// that begins with "/" (and names a folder, not "/" alone) stays absolute.
QString normalizeRemotePath(const QString &path, ServerTransferProtocol protocol = ServerTransferProtocol::ftp);

// Why an entry is left out of a transfer. Each is logged with skippedLine.
enum class TransferSkip {
    linkOutside,       // push: a link whose target is outside the project, or nowhere
    linkToUnpublished, // push: a link to a hidden or private file or folder of the project
    linkLoop,          // push: a link to a folder that holds it
    privateFile,       // pull: a name on the private list, or a file that begins a private key
    specialFile,       // push: neither a file nor a folder (a pipe, a socket, a device)
    controlCharacter,  // a name holding a control character
    unusableName,      // pull: an empty name, ".", "..", or one holding "/"
    backslashName,     // pull: a name holding a backslash, which other systems read as a folder separator
    unreadableName,    // a name whose bytes aren't UTF-8 (a push's walk reads them apart)
    linkInPlace,       // pull: a link holds the name in the local folder
    linkToServerFolder, // pull: the server lists a link that leads to a folder
    changedMeanwhile,   // push: a folder or file turned into a link while the push ran
    goneMeanwhile,      // push: a file removed while the push ran
    linkByLocalPath,    // a link stored as a link (git, zip) whose text is an absolute path of this computer
    hardLinkOutside,    // a file whose other names (hard links) lie outside what goes out
    linkInBundle,       // a link, which a hosting provider takes as no file
    pushLeftover        // pull: a file a push left on the server under a name of its own
};

// The name as the log shows it, in double quotes, with control and format
// characters, quotes and backslashes written as escapes.
QString escapedName(const QString &name);
// The same for a name's bytes: those that aren't UTF-8 are written as "\xNN".
QString escapedName(const QByteArray &nativeName);
// "Skipped" with the path and the reason.
QString skippedLine(const QString &path, TransferSkip reason);
// Why a name holding a backslash stays out of a pull (of files or of git).
QString backslashNameReason();
QString skippedLine(const QByteArray &nativePath, TransferSkip reason);

// One entry of the project walk.
struct ProjectEntry
{
    // keptOut: what no site publishes (WaysOut), said in the push's kept-out line.
    enum class Kind { folder, file, skipped, keptOut };

    Kind kind = Kind::file;
    QString relativePath; // "/" between parts, as it will be on the server
    QString sourcePath;   // what an upload reads, relative to the project: the file, or the one a link in the project leads to
    TransferSkip skip = TransferSkip::specialFile; // for a skipped entry
    QByteArray nativePath; // a skipped name that isn't UTF-8, as its bytes are
    WaysOut::Why why = WaysOut::Why::credentials; // for a kept-out entry
    bool keptFolder = false;                      // a kept-out folder, with all below it

    bool operator==(const ProjectEntry &) const = default;
};

// Every folder and file below the folder, each folder before its contents,
// each reached by descriptor from the one above (OutgoingFiles). What no
// site publishes (WaysOut: private files by name or by what they hold, git's
// and Tamvel's folders and data, node_modules/, wrangler.toml, editors'
// clutter, …) is a kept-out entry, a folder with everything below it; the
// site's own dot-files (.htaccess, .well-known/) go. A link is followed only
// when its target is inside the project, published, and not a folder that
// holds the link; the target is then reached from the project folder down,
// never through a link. Otherwise, like special files, names with control
// characters and files whose other names (hard links) the walk doesn't meet,
// it is a skipped entry.
// The sentence why not when the folder can't be read at all.
Result<QList<ProjectEntry>, QString> enumerateProjectFolder(const QString &projectFolder);
// The same walk of an opened project; the sentence why not when it can't be
// read or nests deeper than OutgoingFiles::deepestFolder.
Result<QList<ProjectEntry>, QString> enumerateProjectFolder(const OutgoingFiles::Project &project);

QCoro::Task<> pushProjectOverFTP(FTPCredentials credentials, QString projectFolder, TransferLog log,
                                 FTPClient::Limits limits = {});
QCoro::Task<> uploadProjectOverSFTP(SFTPCredentials credentials, QString projectFolder, TransferLog log,
                                    SFTPClient::Options options);

// How far a push got before it ended: once a file has begun to go up, a
// failure leaves the site on the server partly old and partly new.
struct PushProgress
{
    bool uploadStarted = false;
};

// The same push on a client the caller connected; it is closed on every way out.
QCoro::Task<> pushProjectWithFTPClient(FTPClient &client, QString remotePath, QString projectFolder, TransferLog log,
                                       PushProgress *progress = nullptr);
QCoro::Task<> pushProjectWithSFTPClient(SFTPClient &client, QString remotePath, QString projectFolder, TransferLog log,
                                        PushProgress *progress = nullptr);

// The client is connected by the caller and left open. Nothing is written
// outside the local folder or through a link in it; private names, names
// with control characters and names that aren't plain names are skipped and
// logged. Files are written whole or not at all. Folders deeper than
// deepestPulledFolder below the remote path end the pull with transferFailed:
// a server that lists a folder in every folder would otherwise never finish.
inline constexpr int deepestPulledFolder = 100;
QCoro::Task<> downloadFolderOverFTP(FTPClient &client, QString remotePath, QString localFolder, TransferLog log);
QCoro::Task<> downloadFolderOverSFTP(SFTPClient &client, QString remotePath, QString localFolder, TransferLog log);
