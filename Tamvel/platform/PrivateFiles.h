#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The app's own files that hold the person's words or state (chats, the
// settings, pictures of their designs) are theirs alone, whatever the umask:
// files 0600 in folders 0700. In a project folder that its group shares on
// purpose (the group may write it and new files take its group: setgid), the
// project's app folder is the group's as well, as the project's files are.
namespace PrivateFiles {

enum class Sharing {
    userOnly, // folders 0700, files 0600
    group,    // folders 2770, files 0660
};

// How the app's folder inside this project is shared.
Sharing projectSharing(const QString &projectRoot);

// Makes the folder with the sharing's mode, or narrows one of this user's
// that grants others more; never through a link. False when there is no
// such folder at the path afterwards.
bool makeFolder(const QString &path, Sharing sharing = Sharing::userOnly);
// The project's app folder (.tamvel), made or narrowed as makeFolder does;
// false when it can't be, or leads out of the project.
bool makeProjectAppFolder(const QString &projectRoot);
// Gives a file of this user's exactly the sharing's mode; never through a link.
bool setFileMode(const QString &path, Sharing sharing = Sharing::userOnly);
// Why a file of the app's own was not written: the system's description.
struct WriteError
{
    QString reason;
};

// A new file (never one that exists), private from the start.
Result<void, WriteError> writeNewFile(const QString &path, const QByteArray &bytes,
                                      Sharing sharing = Sharing::userOnly);
// A new folder of this user's alone in the system's temporary folder, named
// the prefix and six random characters; empty when none could be made.
QString makeTemporaryFolder(const QString &prefix);

} // namespace PrivateFiles
