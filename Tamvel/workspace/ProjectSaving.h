#pragma once

#include "platform/Result.h"

#include "platform/ProjectPathSafety.h"
#include "workspace/ProjectDiskState.h"
#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <optional>

// Writing the project's texts back to disk and copying a project folder.

// "Untitled Tamvel Project": the default name of a new project folder.
QString untitledProjectFolderName();

// A typed name made usable as one folder name: trimmed, "/" and ":" become "-".
QString cleanProjectFolderName(const QString &name);

// Why one file was not saved.
struct SaveFailure
{
    enum class Kind {
        diskFull,
        readOnly,           // a read-only disk or folder
        permissionDenied,
        projectFolderMissing,
        notAFile,           // a folder or a link in its place, or a file where a folder belongs
        unwritableName,     // a line break or another control character, or a path leading outside
        notText,            // the file on disk is not UTF-8 text
        other,
    };
    Kind kind = Kind::other;
    QString path;
    QString reason; // for the person, after "<path>: "

    bool operator==(const SaveFailure &) const = default;
};

// A file with unsaved text here that another program changed on disk meanwhile.
struct DiskConflict
{
    enum class Kind {
        changed, // other content on disk
        removed, // deleted (or renamed) on disk
        created, // a file appeared where only this project's unsaved one was
    };
    Kind kind = Kind::changed;
    QString path;
    std::optional<QString> diskText; // the disk's text, when it is UTF-8
    std::optional<DiskStamp> diskStamp; // none: nothing stands there
    // The disk's whole bytes as they were looked at, which an answer to the
    // question is about; none when nothing is there or they couldn't be read.
    std::optional<QByteArray> diskBytes;

    bool operator==(const DiskConflict &) const = default;
};

// A file that a write would replace against what the person set up there:
// made read-only, or with a second name (a hard link) that would keep the
// old text. It is written only once the person agrees; a read-only file
// stays read-only.
struct ProtectedFile
{
    enum class Kind { readOnly, hardLinked };
    Kind kind = Kind::readOnly;
    QString path;

    bool operator==(const ProtectedFile &) const = default;
};

// The protected files of these project paths (links are not followed).
QList<ProtectedFile> protectedFilesAmong(const QString &rootPath, const QStringList &paths);

// "“index.html” is read-only", one line per file, for the question.
QString describeProtectedFiles(const QList<ProtectedFile> &files);

struct ProjectSaveRequest
{
    QString rootPath;
    QList<TarnProjectFile> files;
    QHash<QUuid, QString> texts;
    KnownDiskFiles known;           // what the project last read or wrote
    QSet<QString> unreadablePaths;  // text files not UTF-8 on disk
    // Conflicts the person answered with this project's text, as they were
    // asked about: a file written over only while it still holds what the
    // question showed; one changed again since is a conflict again.
    QHash<QString, DiskConflict> answered;
    const ProjectPathSafety::WriteFaults *faults = nullptr; // a stand-in for the disk, or none
    QSet<QString> replaceProtectedPaths; // protected files the person agreed to replace
    // The folder is a copy just made of the open one: each text is written
    // over what stands there (Save As).
    bool intoFreshCopy = false;
};

struct ProjectSaveResult
{
    KnownDiskFiles saved; // files whose disk now holds the project's text: written, or found equal
    QList<DiskConflict> conflicts;
    QList<ProtectedFile> protectedFiles; // left unwritten until the person agrees
    QList<SaveFailure> failures;
    int writtenCount = 0;
    bool stopped = false; // the run was cancelled: the files after the last one written were left
};

// What a save running on a worker shares with the window: how far it is, the
// stop the person asked for, and the gate that keeps the project's other
// writes (a change set) from crossing one of its files.
struct SaveRun
{
    explicit SaveRun(QString folder)
        : root(std::move(folder))
    {
    }
    const QString root; // the project folder it writes into
    std::atomic<int> done{0};  // files looked at
    std::atomic<int> total{0}; // files that may need writing
    std::atomic<bool> cancelled{false};
    // Held for each file's check and write; the window holds it around a
    // write of its own (WindowTurn). Recursive: that write reports its paths under it.
    QRecursiveMutex gate;
    KnownDiskFiles saved;  // under the gate: what this run wrote (or found equal) so far
    QSet<QString> claimed; // under the gate: paths the window wrote meanwhile; the run leaves them
    // The window waiting for the gate: the run lets it in before its next
    // file, so the window waits for the file in hand at most, not for a
    // whole save on a slow disk (the run would take the gate again first).
    std::atomic<int> windowWaiting{0};

    // The window's hold of the gate, for as long as it lives.
    class WindowTurn
    {
    public:
        explicit WindowTurn(SaveRun &run);
        ~WindowTurn();
        WindowTurn(const WindowTurn &) = delete;
        WindowTurn &operator=(const WindowTurn &) = delete;

    private:
        SaveRun &m_run;
    };
};

// Saves the texts that differ from what the project knows is on disk; every
// other file is left alone (untouched files keep their bytes, times and hard
// links). Before each write the disk is read: a file another program changed,
// removed or created meanwhile is a conflict and not written, unless the
// person answered it (answered) and it still holds what they were shown. Each file is replaced by a complete, synced copy and a
// rename, so a failure leaves its old bytes. Every failure also prints
// "Tamvel save failed for <path>: <reason>". With a run, it may be on any
// thread: it counts its progress there and stops between two files when
// cancelled.
ProjectSaveResult saveProjectFiles(const ProjectSaveRequest &request, SaveRun *run = nullptr);

// "index.html: the disk is full", one line per failure.
QString describeSaveFailures(const QList<SaveFailure> &failures);
// The texts of a save's reports: some files not saved, or the person's Stop.
QString saveFailureTitle();
QString saveFailureMessage(const QList<SaveFailure> &failures);
QString saveStoppedTitle();
QString saveStoppedMessage(int savedCount, const QStringList &unsavedPaths);

// Whether a Save As destination may be used, or why not: the open folder
// itself, a folder inside it, or a folder that contains it.
Result<void, QString> checkSaveAsDestination(const QString &openFolder, const QString &destination);

// Progress of a folder copy: bytes done and total, read from any thread.
struct CopyProgress
{
    std::atomic<qint64> bytesDone{0};
    std::atomic<qint64> bytesTotal{0};
};

// Copies a folder with everything in it (symbolic links as links) but the
// items at `leftOut` (relative paths) to a destination that must not exist
// yet. Runs on any thread; faults, when given, stands in for the disk each
// file is written to.
bool copyProjectFolder(const QString &source, const QString &destination, CopyProgress *progress, QString *error,
                       const QStringList &leftOut = {}, const ProjectPathSafety::WriteFaults *faults = nullptr);

// Copies source over destination so that an existing destination is only
// removed once the copy is complete.
bool replaceWithCopyOfFolder(const QString &source, const QString &destination, CopyProgress *progress,
                             QString *error, const QStringList &leftOut = {},
                             const ProjectPathSafety::WriteFaults *faults = nullptr);

// The item that keeps a file from being written at root/path (a folder or a
// link where the file goes, a file where one of its folders goes); none when
// nothing does.
std::optional<QString> itemInTheWay(const QString &rootPath, const QString &path);

// The same, said as the person is told it: a folder or a link in the file's
// place (and whether the link leads out of the project), or a file where
// one of its folders belongs.
std::optional<QString> describeItemInTheWay(const QString &rootPath, const QString &path);

// Prints one console line (the failures of saving and of new files).
void printConsoleLine(const QString &line);
