#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Checks a normalised project path must pass before anything is written to it,
// on top of the textual normalisation: no control characters, names the file
// system can hold, nothing inside the application's own folders, and no
// symbolic link that leads out of the project folder.
namespace ProjectPathSafety {

// NUL, C0 and C1 control characters and DEL: such a name is never used.
bool hasControlCharacter(const QString &path);

// Textual checks only (no disk access).
bool isWritableProjectPath(const QString &normalisedPath);

// True when the file at root/path, and every folder on the way that already
// exists, resolves to a place inside root.
bool resolvesInsideProject(const QString &projectRoot, const QString &normalisedPath);
// The same with the root's canonical path looked up once for many paths.
bool resolvesInsideProject(const QString &projectRoot, const QString &canonicalRoot, const QString &normalisedPath);

// The folders a page, an archive or a publish never reveals: the project's
// git data and the application's own folder (chats, model lock, journals).
inline const QStringList privateFolderNames = {QStringLiteral(".git"), QStringLiteral(".tamvel")};
// Whether any component of a "/"-separated relative path is one of them
// (letter case ignored, as some file systems ignore it).
bool isInPrivateFolder(const QString &relativePath);

// The form of a "/"-separated path relative to the project: not empty, not
// absolute, no "", "." or ".." component, no backslash, no URL or drive
// prefix ("file:", "http:", "C:"), no NUL or control character, names the
// file system can hold. The application's own folder is allowed here.
bool isConfinedForm(const QString &relativePath);

// The one decision for every path the application reads or writes on the
// project's behalf: the absolute path when the form is confined and every
// part of it that exists resolves inside the project once links are
// followed (a dangling link counts as outside); nothing otherwise.
std::optional<QString> confinedPath(const QString &projectRoot, const QString &relativePath);

// Whether root/relativePath is an existing regular file inside the project.
std::optional<QString> confinedExistingFile(const QString &projectRoot, const QString &relativePath);
// The same for many paths of one project: its root's links resolved once by
// the caller (`canonicalRoot`).
std::optional<QString> confinedExistingFile(const QString &projectRoot, const QString &canonicalRoot,
                                            const QString &relativePath);

enum class Replace { existing, never };

// The steps of a write through a temporary file.
// link: a second name for a file kept aside, which a disk without hard links refuses.
enum class WriteStep { createFolder, open, write, sync, close, rename, link };

// The disk as a write meets it, step by step: a stand-in for a full, slow or
// read-only disk. The real disk has none (a null WriteFaults).
class WriteFaults
{
public:
    virtual ~WriteFaults() = default;
    // An error number that makes the step fail as the system would (target
    // is the file's absolute path), or 0. Called on the writing thread.
    virtual int faultAt(WriteStep step, const QString &target) const = 0;
};

// What the writer last saw at the target, which must still be there right
// before the rename: the file's whole bytes, or (none) no file at all.
struct ExpectedTarget
{
    std::optional<QByteArray> bytes;
};
// Why a write into the project failed: the sentence shown, and the system's
// error number (0 when the path itself was refused, targetChangedMeanwhile
// when the target changed since the writer looked).
struct WriteError
{
    QString reason;
    int errorNumber = 0;
};
// The error number of a write that found its target changed since the writer
// looked (another program wrote, replaced, made or removed it meanwhile).
inline constexpr int targetChangedMeanwhile = -1;

// Writes a file inside the project through a temporary file beside it and a
// rename, creating the folders on the way; a link at the target is replaced,
// never followed. The new file keeps the owner, group, mode, ACL and
// extended attributes of the one it replaces (as far as this process may
// give them), and until it is written only its owner can read it. Only a
// complete, synced and closed copy is renamed into place: any failure
// leaves the old file as it was. With `expected`, the target is looked at
// again right before the rename and left alone unless it still holds that.
// faults, when given, stands in for the disk at each step.
Result<void, WriteError> writeConfinedFile(const QString &projectRoot, const QString &relativePath,
                                           const QByteArray &bytes, Replace replace = Replace::existing,
                                           const WriteFaults *faults = nullptr,
                                           const ExpectedTarget *expected = nullptr);
// The same, with the bytes copied from a file outside or inside the project.
Result<void, WriteError> copyIntoConfinedFile(const QString &projectRoot, const QString &relativePath,
                                              const QString &sourcePath, Replace replace = Replace::existing);

// A fresh name for the temporary file of a write beside its target:
// ".tamvel-write-", 32 hexadecimal digits, ".tmp". Hidden, so no scan lists
// it; one left by a killed write is removed by the folder's editor.
QString newTemporaryName();
bool isTemporaryName(QStringView fileName);
// A fresh name for a change set's file beside its target (its new text, or
// the old file kept aside): ".tamvel-set-", 32 hexadecimal digits, ".tmp".
// Only the set's record says what becomes of one: no tidying removes it.
QString newChangeSetFileName();
bool isChangeSetFileName(QStringView fileName);
// Removes a temporary file that a write killed midway left behind. A write
// holds its file's lock until it is renamed into place, so a file still being
// written is left alone. True when it was removed.
bool removeLeftoverTemporary(const QString &path);

// Whether the regular file at the path (a link is not followed) holds
// exactly these bytes, or, without bytes, whether nothing is there.
bool holdsExpected(const QByteArray &nativePath, const ExpectedTarget &expected);

// The sentence shown when a path leaves the project.
QString outsideProjectDescription();

} // namespace ProjectPathSafety
