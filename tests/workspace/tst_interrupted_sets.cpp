// A change set killed midway, and then what people do next: open the folder
// around it or one inside it, move it to another disk, copy it, clone the
// disk, bring the disk back without birth times, open it as another user or
// with another data folder, delete the stray files. Each ends wholly old or
// wholly new, with no old text lost, and the window says what was done.
#include "CommitCrashRuns.h"
#include "SmallDisk.h"
#include "support/AwaitTask.h"
#include "support/FolderTree.h"
#include "support/QStringPrinting.h"
#include "support/ThrowawayUsers.h"

#include "workspace/FileChangeSetCommit.h"
#include "workspace/FileChangeSetJournal.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "support/LastResort.h"
#include "support/TestReferenceDate.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace CommitCrashRuns;

namespace {

// What a window that opens the folder for editing does and says.
QString openForEditing(const QString &folder)
{
    ProjectWorkspace workspace(nullptr);
    QString told;
    QObject::connect(&workspace, &ProjectWorkspace::interruptedChangeSetPutRight,
                     [&](const QString &message) { told = message; });
    awaitTask(workspace.loadProjectDirectoryAsync(folder));
    EXPECT_FALSE(workspace.isReadOnly()) << folder.toStdString();
    return told;
}

enum class Whole { old, fresh, neither };

Whole wholeness(const QString &root)
{
    const auto counts = census(root);
    return count(counts, FileState::old) == total ? Whole::old
        : count(counts, FileState::fresh) == total ? Whole::fresh
                                                    : Whole::neither;
}

// Where each kill leaves the set, and what putting it right ends with.
struct Kill
{
    KillPoint point;
    int replaced; // files holding their new text after the kill
    Whole ends;
    bool recorded; // a record of a set under way is in the folder
};

const QList<Kill> kills = {
    {{QStringLiteral("stage"), 120}, 0, Whole::old, false},
    {{QStringLiteral("journal"), -1}, 0, Whole::old, true},
    {{QStringLiteral("replace"), 77}, 78, Whole::old, true},
    {{QStringLiteral("replace"), 170}, 171, Whole::old, true},
    {{QStringLiteral("replaced"), -1}, total, Whole::old, true},
    {{QStringLiteral("done"), -1}, total, Whole::fresh, false},
};

std::string nameOf(const Kill &kill)
{
    return QStringLiteral("%1 %2").arg(kill.point.step).arg(kill.point.index).toStdString();
}

// Ends whole, with nothing of the set left beside its files, and said
// whenever files had been replaced.
void expectPutRight(const QString &root, const Kill &kill, const QString &told, const std::string &where)
{
    EXPECT_EQ(wholeness(root), kill.ends) << where;
    EXPECT_EQ(temporaryFiles(root), QStringList()) << where;
    const bool undone = kill.ends == Whole::old && kill.replaced > 0;
    EXPECT_EQ(told.contains(QStringLiteral("It put back ")), undone) << where << ": " << told.toStdString();
}

bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, args);
    return process.waitForFinished(kLastResortWaitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString clean(const QString &path)
{
    return QDir::cleanPath(path);
}

} // namespace

// The folder around the project puts the set right as a whole (its lock
// keeps everyone from the project inside it); a folder inside the project
// leaves the set's files, since the set is its folder's to put right, and
// says so.
TEST(InterruptedSets, TheFolderAroundPutsTheSetRightAndOneInsideLeavesItsFiles)
{
    for (const Kill &kill : kills) {
        const std::string name = nameOf(kill);
        QTemporaryDir dir;
        const QString sites = clean(dir.path()) + QStringLiteral("/sites");
        const QString shop = sites + QStringLiteral("/shop");
        makeProject(shop);
        runAndKill(shop, kill.point);
        ASSERT_EQ(count(census(shop), FileState::fresh), kill.replaced) << name;

        const QStringList setFiles = temporaryFiles(shop);
        const auto states = census(shop);
        const QString inside = openForEditing(shop + QStringLiteral("/section3"));
        EXPECT_EQ(temporaryFiles(shop), setFiles) << name << ": the set's files stay";
        EXPECT_EQ(census(shop), states) << name;
        EXPECT_EQ(inside,
                  kill.recorded ? QStringLiteral("Tamvel was stopped while it was writing a change into %1, a folder around "
                                                 "this one. It left that change's files in this folder as they are: it puts "
                                                 "them right when %1 is opened.")
                                      .arg(shop)
                                : QString())
            << name;

        const QString around = openForEditing(sites);
        expectPutRight(shop, kill, around, name);
        if (kill.replaced > 0 && kill.ends == Whole::old) {
            EXPECT_TRUE(around.contains(QStringLiteral("It put back shop/section"))) << around.toStdString();
        }
        EXPECT_EQ(openForEditing(shop), QString()) << name << ": put right once";
        EXPECT_EQ(wholeness(shop), kill.ends) << name;
    }
}

// A folder around that holds another mount of a project that another
// Tamvel is writing into at this moment: that set is under way, not
// interrupted. It is neither put back nor told of, and the writer's set
// ends as it says it did.
TEST(InterruptedSets, TheFolderAroundLeavesASetAnotherTamvelWritesThroughAnotherMount)
{
    QTemporaryDir dir;
    const QString shop = clean(dir.path()) + QStringLiteral("/elsewhere/shop");
    const QString sites = clean(dir.path()) + QStringLiteral("/sites");
    makeProject(shop);
    BindMount mounted(shop, sites + QStringLiteral("/shop"));
    if (!mounted.isMounted())
        GTEST_SKIP() << mounted.whyNotMounted().toStdString();
    for (const KillPoint &point : {KillPoint{QStringLiteral("replace"), 77}, KillPoint{QStringLiteral("replaced"), -1}}) {
        SCOPED_TRACE(point.step.toStdString());
        Child writer({shop, point.step, QString::number(point.index), QStringLiteral("--lock")});
        ASSERT_TRUE(writer.waitFor("PAUSED")) << writer.output().toStdString();
        EXPECT_EQ(openForEditing(sites), QString());
        ASSERT_TRUE(writer.resume()) << writer.output().toStdString();
        EXPECT_EQ(wholeness(shop), Whole::fresh);
        EXPECT_EQ(temporaryFiles(shop), QStringList());
        makeProject(shop);
    }
}

// The record goes wherever the folder goes, and is read wherever it is
// opened: on another file system, at another path of its disk, in a copy
// (which is put right on its own, and so is the folder it was copied from),
// through a link.
TEST(InterruptedSets, WhereverTheFolderWentTheSetIsPutRightWhole)
{
    enum class Way { otherDisk, otherPath, copy, link };
    const std::pair<Way, const char *> ways[] = {{Way::otherDisk, "moved to another file system"},
                                                 {Way::otherPath, "moved on its own disk"},
                                                 {Way::copy, "copied with cp -a"},
                                                 {Way::link, "reached through a link"}};
    for (const auto &[way, wayName] : ways) {
        for (const Kill &kill : kills) {
            const std::string name = std::string(wayName) + ' ' + nameOf(kill);
            QTemporaryDir dir;
            const QString root = clean(dir.path()) + QStringLiteral("/site");
            makeProject(root);
            runAndKill(root, kill.point);
            std::optional<SmallDisk> disk;
            QString there = clean(dir.path()) + QStringLiteral("/elsewhere/site");
            QDir().mkpath(clean(dir.path()) + QStringLiteral("/elsewhere"));
            switch (way) {
            case Way::otherDisk:
                disk.emplace(clean(dir.path()) + QStringLiteral("/elsewhere"), 96 * 1024);
                if (!disk->isMounted())
                    GTEST_SKIP() << disk->whyNotMounted().toStdString();
                ASSERT_TRUE(run(QStringLiteral("mv"), {root, there})) << name;
                break;
            case Way::otherPath: ASSERT_TRUE(QDir().rename(root, there)) << name; break;
            case Way::copy: ASSERT_TRUE(run(QStringLiteral("cp"), {QStringLiteral("-a"), root, there})) << name; break;
            case Way::link:
                there = clean(dir.path()) + QStringLiteral("/elsewhere/link");
                ASSERT_TRUE(QFile::link(root, there)) << name;
                break;
            }
            ASSERT_EQ(count(census(there), FileState::fresh), kill.replaced) << name;
            expectPutRight(there, kill, openForEditing(there), name);
            if (way == Way::copy) {
                EXPECT_EQ(count(census(root), FileState::fresh), kill.replaced) << name << ": the copy's recovery is the copy's";
                expectPutRight(root, kill, openForEditing(root), name + ", the original");
            }
        }
    }
}

// A disk that keeps no birth times (ext4 with 128-byte inodes) gives a new
// folder the inode of one removed a moment ago: the folder that was being
// written is put right when the disk comes back, and a new folder at its
// inode and path, holding some of the very bytes the set was writing, is
// neither told of a change nor touched.
TEST(InterruptedSets, AFolderWithoutBirthTimesIsPutRightAndANewOneAtItsInodeIsLeftAlone)
{
    QTemporaryDir dir;
    LoopDisk disk(dir.filePath(QStringLiteral("disk.img")), dir.filePath(QStringLiteral("disk")),
                  LoopDisk::Inodes::withoutBirthTimes);
    if (!disk.isMounted())
        GTEST_SKIP() << disk.whyNotMounted().toStdString();
    // Below a folder of its own: the disk makes a new folder there in that folder's group of inodes.
    const QString root = dir.filePath(QStringLiteral("disk/sites/site"));
    struct statx folder {};
    for (const Kill &kill : kills) {
        ASSERT_TRUE(QDir(root).removeRecursively());
        makeProject(root);
        ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(root).constData(), 0, STATX_INO | STATX_BTIME, &folder), 0);
        ASSERT_FALSE((folder.stx_mask & STATX_BTIME) && folder.stx_btime.tv_sec != 0) << "a disk with birth times";
        runAndKill(root, kill.point);
        disk.unmount();
        ASSERT_TRUE(disk.mount()) << disk.whyNotMounted().toStdString();
        expectPutRight(root, kill, openForEditing(root), "the disk back, " + nameOf(kill));
    }

    ASSERT_TRUE(QDir(root).removeRecursively());
    makeProject(root);
    ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(root).constData(), 0, STATX_INO, &folder), 0);
    runAndKill(root, kills.at(2).point);
    ASSERT_TRUE(QDir(root).removeRecursively());
    // The person makes a new folder there, until it has the old one's inode
    // (the disk hands out a freed inode again once its journal has it).
    struct statx made {};
    for (int attempt = 0; attempt < 20 && made.stx_ino != folder.stx_ino; ++attempt) {
        disk.sync();
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(root).constData(), 0, STATX_INO, &made), 0);
        if (made.stx_ino != folder.stx_ino) {
            ASSERT_TRUE(QDir().rmdir(root));
        }
    }
    ASSERT_EQ(made.stx_ino, folder.stx_ino) << "the new folder takes the old one's inode";
    writeFileWithFolders(root + u'/' + pathOf(0), newText(0));
    writeFileWithFolders(root + u'/' + pathOf(existingFiles), newText(existingFiles));
    const auto before = folderTree(root);
    EXPECT_EQ(openForEditing(root), QString());
    auto after = folderTree(root);
    after.removeIf([](const auto &entry) { return entry.key().startsWith(QLatin1String(".tamvel")); });
    EXPECT_EQ(after, before);
}

// A clone of the disk (an image, a snapshot) holds the same folder, inode
// and birth time alike, with the set's record: whichever is opened first,
// each is put right on its own.
TEST(InterruptedSets, ACloneOfTheDiskIsPutRightOnItsOwnAndSoIsTheDisk)
{
    QTemporaryDir dir;
    std::optional<LoopDisk> disk(std::in_place, dir.filePath(QStringLiteral("disk.img")), dir.filePath(QStringLiteral("disk")),
                                 LoopDisk::Inodes::withBirthTimes);
    if (!disk->isMounted())
        GTEST_SKIP() << disk->whyNotMounted().toStdString();
    const QString root = dir.filePath(QStringLiteral("disk/site"));
    const QString cloned = dir.filePath(QStringLiteral("clone/site"));
    const QString image = dir.filePath(QStringLiteral("clone.img"));
    for (const Kill &kill : kills) {
        const std::string name = nameOf(kill);
        ASSERT_TRUE(QDir(root).removeRecursively());
        makeProject(root);
        runAndKill(root, kill.point);
        disk->unmount();
        ASSERT_TRUE(run(QStringLiteral("cp"), {QStringLiteral("--sparse=always"), disk->image(), image})) << name;
        ASSERT_TRUE(disk->mount()) << name;
        std::optional<LoopDisk> clone(std::in_place, image, dir.filePath(QStringLiteral("clone")));
        ASSERT_TRUE(clone->isMounted()) << clone->whyNotMounted().toStdString();
        struct statx one {}, other {};
        ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(root).constData(), 0, STATX_INO | STATX_BTIME, &one), 0);
        ASSERT_EQ(::statx(AT_FDCWD, QFile::encodeName(cloned).constData(), 0, STATX_INO | STATX_BTIME, &other), 0);
        ASSERT_EQ(one.stx_ino, other.stx_ino);
        ASSERT_EQ(one.stx_btime.tv_sec, other.stx_btime.tv_sec);

        expectPutRight(cloned, kill, openForEditing(cloned), "the clone, " + name);
        EXPECT_EQ(count(census(root), FileState::fresh), kill.replaced) << name << ": the clone's recovery is the clone's";
        expectPutRight(root, kill, openForEditing(root), "the disk, " + name);
        clone.reset();
        ASSERT_TRUE(QFile::remove(image)) << name;
    }
}

namespace {

// The crash test's child opening the folder for editing as another Tamvel:
// what it said, or why it didn't run. modifier: how it becomes another user.
QString openAsAnotherTamvel(const QString &root, const QString &home, const std::optional<UserIdentity> &user)
{
    QProcess child;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(environment);
    if (user)
        child.setChildProcessModifier([identity = *user] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(identity.gid) != 0 || ::setuid(identity.uid) != 0)
                ::_exit(99);
        });
    child.start(QStringLiteral(CHANGESET_CHILD), {QStringLiteral("--open"), root});
    if (!child.waitForFinished(kLastResortWaitMs) || child.exitCode() != 0)
        return QStringLiteral("<the child failed with %1: %2>")
            .arg(child.exitCode())
            .arg(QString::fromLocal8Bit(child.readAllStandardError()));
    const QByteArray output = child.readAllStandardOutput();
    const qsizetype at = output.indexOf("TOLD: ");
    return at < 0 ? QString() : QString::fromUtf8(output.sliced(at + 6, output.indexOf('\n', at) - at - 6));
}

} // namespace

// Another user who may write the shared folder, or this user's Tamvel with
// another data folder, can't tell this record from a forged one: it leaves
// the set's files exactly as they are and says so, and this user's Tamvel
// puts the set right when it opens the folder.
TEST(InterruptedSets, AnotherUsersOrAnotherDataFoldersTamvelLeavesTheSetsFiles)
{
    ThrowawayUsers users;
    const QString noUser = users.addWherePossible(1, {});
    for (const bool anotherUser : {false, true}) {
        SCOPED_TRACE(anotherUser ? "another user" : "another data folder");
        if (anotherUser && !noUser.isEmpty())
            GTEST_SKIP() << noUser.toStdString();
        for (const Kill &kill : kills) {
            const std::string name = nameOf(kill);
            QTemporaryDir dir;
            ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
            const QString root = clean(dir.path()) + QStringLiteral("/site");
            const QString home = clean(dir.path()) + QStringLiteral("/other-home");
            ASSERT_TRUE(QDir().mkpath(home));
            makeProject(root);
            if (anotherUser) {
                // Shared on purpose: the group may write it, and new files take its group.
                const gid_t group = users[0].identity.gid;
                ASSERT_EQ(::chown(QFile::encodeName(home).constData(), users[0].identity.uid, group), 0);
                QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
                QStringList shared{root};
                while (folders.hasNext())
                    shared << folders.next();
                for (const QString &folder : std::as_const(shared)) {
                    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 0, group), 0);
                    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 02775), 0);
                }
            }
            runAndKill(root, kill.point);
            const QStringList setFiles = temporaryFiles(root);
            const auto states = census(root);

            const QString told = openAsAnotherTamvel(root, home, anotherUser ? std::optional(users[0].identity) : std::nullopt);
            if (!kill.recorded) {
                EXPECT_EQ(told, QString()) << name;
            } else if (anotherUser) {
                EXPECT_EQ(told, QStringLiteral("Tamvel found a change that another user's Tamvel was writing into this "
                                               "project folder when it stopped. It left that change's files as they are: "
                                               "that Tamvel puts them right when it opens this folder again."))
                    << name;
            } else {
                // This user's, which that data folder's key can't confirm: the person is asked.
                EXPECT_TRUE(told.startsWith(QStringLiteral("Tamvel found the record of a change that was being written into this project folder when Tamvel stopped, and can't confirm it: this computer's key for Tamvel's records of changes (%1/.qttest/share/Tamvel/Tamvel/change-set-key) is missing: it was deleted since, or the record was written by a Tamvel that keeps its data in another folder. Until you choose, its files stay as they are: ")
                                                .arg(home))
                            && told.endsWith(QStringLiteral("Put Back gives each file what it held before that change; Keep Change keeps the change and finishes writing it.")))
                    << name << ": " << told.toStdString();
            }
            EXPECT_EQ(temporaryFiles(root), setFiles) << name;
            EXPECT_EQ(census(root), states) << name;

            expectPutRight(root, kill, openForEditing(root), "this user's Tamvel, " + name);
        }
    }
}

namespace {

// The person tidying up after the crash: every hidden file of the set, or
// only the old files kept aside.
void removeSetFiles(const QString &root, bool onlyOldFiles)
{
    QDirIterator it(root, {QStringLiteral(".tamvel-set-*.tmp")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // An old file kept aside holds the old text; a new one the set's.
        if (!onlyOldFiles || readFile(path).startsWith("OLD-")) {
            ASSERT_TRUE(QFile::remove(path)) << path.toStdString();
        }
    }
}

} // namespace

// With the old files gone the set can't be put back whole, so it is kept
// whole: nothing it made is removed and no replaced file is rolled back;
// what it had yet to write is written where its new text is still there,
// and the person is told whether the project holds all of the change or
// only part of it.
TEST(InterruptedSets, ASetWhoseOldFilesThePersonDeletedIsKeptWholeAndSaid)
{
    for (const bool onlyOldFiles : {true, false}) {
        SCOPED_TRACE(onlyOldFiles ? "the old files deleted" : "every file of the set deleted");
        QTemporaryDir dir;
        const QString root = clean(dir.path());
        makeProject(root);
        runAndKill(root, KillPoint{QStringLiteral("replace"), 170});
        removeSetFiles(root, onlyOldFiles);
        const QString told = openForEditing(root);
        const auto counts = census(root);
        EXPECT_EQ(count(counts, FileState::mixed) + count(counts, FileState::missing), 0);
        EXPECT_EQ(count(counts, FileState::fresh), onlyOldFiles ? total : 171) << "nothing the set made is taken back";
        const QString start = QStringLiteral("Tamvel was stopped while it was writing a change into this project folder. It couldn't put back %1, %2, %3 and 157 other files, which still hold that change's text. ")
                                  .arg(pathOf(0), pathOf(1), pathOf(2));
        EXPECT_EQ(told, start
                      + (onlyOldFiles ? QStringLiteral("So that the project isn't left half changed, it kept that change and finished writing %1, %2, %3 and 26 other files: the project holds all of it.")
                                            .arg(pathOf(171), pathOf(172), pathOf(173))
                                      : QStringLiteral("So that nothing more of the project is undone, it kept what that change had written, but it couldn't finish %1, %2, %3 and 26 other files, whose new text from that change is gone: the project holds only part of that change.")
                                            .arg(pathOf(171), pathOf(172), pathOf(173))));
        EXPECT_EQ(temporaryFiles(root), QStringList());
        EXPECT_EQ(openForEditing(root), QString()) << "said once";
    }
}

// The person deleted the old files the set had put aside also for files it
// had yet to replace, which still hold those bytes themselves: the set is
// still kept whole (every file gets its new text), and those old texts are
// kept for the person.
TEST(InterruptedSets, ASetIsFinishedWhenThePersonDeletedOldFilesOfPagesItHadNotReplaced)
{
    QTemporaryDir dir;
    const QString root = clean(dir.path());
    makeProject(root);
    constexpr int killedAt = 120;
    runAndKill(root, KillPoint{QStringLiteral("replace"), killedAt});
    removeSetFiles(root, true);
    const QString told = openForEditing(root);
    EXPECT_EQ(wholeness(root), Whole::fresh) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("it kept that change and finished writing %1").arg(pathOf(killedAt + 1))))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("the project holds all of it."))) << told.toStdString();
    const QString kept = QDir(root + QStringLiteral("/.tamvel/commits")).entryList({QStringLiteral("*.kept")}, QDir::Dirs | QDir::Hidden).value(0);
    ASSERT_FALSE(kept.isEmpty()) << told.toStdString();
    for (int i = killedAt + 1; i < existingFiles; ++i)
        EXPECT_EQ(readFile(root + QStringLiteral("/.tamvel/commits/") + kept + u'/' + pathOf(i)), oldText(i)) << i;
    EXPECT_EQ(temporaryFiles(root), QStringList());
}

// When .tamvel takes no new folder, the old text of a file the person
// changed after the crash can't be moved out of the project's way: it stays
// beside the file, where no open removes it, and the person is told where.
TEST(InterruptedSets, AnOldTextStaysBesideItsFileWhenNoFolderCanBeMadeForIt)
{
    QTemporaryDir dir;
    const QString root = clean(dir.path());
    makeProject(root);
    runAndKill(root, KillPoint{QStringLiteral("replaced"), -1});
    {
        QFile edited(root + u'/' + pathOf(0));
        ASSERT_TRUE(edited.open(QIODevice::ReadWrite | QIODevice::Truncate));
        edited.write("PERSON-0");
    }
    const QString commits = root + QStringLiteral("/.tamvel/commits");
    if (!SmallDisk::setReadOnly(commits, true))
        GTEST_SKIP() << "a read-only bind mount of the test's own needs root";
    QString told = openForEditing(root);
    SmallDisk::setReadOnly(commits, false);

    EXPECT_EQ(readFile(root + u'/' + pathOf(0)), "PERSON-0");
    EXPECT_EQ(count(census(root), FileState::old), total - 1);
    QStringList beside = QDir(QFileInfo(root + u'/' + pathOf(0)).absolutePath())
                             .entryList({QStringLiteral(".tamvel-set-*.tmp")}, QDir::Files | QDir::Hidden);
    ASSERT_EQ(beside.size(), 1) << "the old text, and nothing else of the set";
    EXPECT_EQ(readFile(QFileInfo(root + u'/' + pathOf(0)).absolutePath() + u'/' + beside.front()), oldText(0));
    EXPECT_TRUE(told.endsWith(QStringLiteral("It left %1 as it is, because it was changed after Tamvel stopped. Tamvel couldn't make a folder for it in .tamvel/commits, so what %1 held before that change is kept beside it as the hidden file %2.")
                                  .arg(pathOf(0), beside.front())))
        << told.toStdString();

    // Once it can, the next open moves it where the person can reach it.
    told = openForEditing(root);
    const QString kept = QDir(commits).entryList({QStringLiteral("*.kept")}, QDir::Dirs | QDir::Hidden).value(0);
    ASSERT_FALSE(kept.isEmpty()) << told.toStdString();
    EXPECT_EQ(readFile(commits + u'/' + kept + u'/' + pathOf(0)), oldText(0));
    EXPECT_TRUE(told.contains(commits + u'/' + kept)) << told.toStdString();
    EXPECT_EQ(temporaryFiles(root), QStringList());
}

// A record of this user's that turns up again (restored with .tamvel from
// an older copy) can do no more than the folder's own files could: without
// the set's files beside their targets it removes nothing, not even a file
// that holds exactly what the set once made.
TEST(InterruptedSets, ARecordThatTurnsUpAgainRemovesNothing)
{
    QTemporaryDir dir;
    const QString root = clean(dir.path());
    makeProject(root);
    runAndKill(root, KillPoint{QStringLiteral("replace"), 170});
    const QString commits = root + QStringLiteral("/.tamvel/commits");
    const QString record = QDir(commits).entryList({QStringLiteral("*.change")}, QDir::Files).value(0);
    ASSERT_FALSE(record.isEmpty());
    const QByteArray recorded = readFile(commits + u'/' + record);
    EXPECT_TRUE(openForEditing(root).contains(QStringLiteral("It put back ")));
    ASSERT_EQ(wholeness(root), Whole::old);

    // The person makes a page just as the set would have, and the record comes back.
    writeFileWithFolders(root + u'/' + pathOf(existingFiles), newText(existingFiles));
    writeFileWithFolders(commits + u'/' + record, recorded);
    const QString told = openForEditing(root);
    EXPECT_EQ(readFile(root + u'/' + pathOf(existingFiles)), newText(existingFiles));
    EXPECT_EQ(count(census(root), FileState::old), total - 1);
    EXPECT_FALSE(told.contains(QStringLiteral("removed"))) << told.toStdString();
}


namespace {

QStringList recordsIn(const QString &root)
{
    return QDir(root + QStringLiteral("/.tamvel/commits")).entryList({QStringLiteral("*.change")}, QDir::Files);
}

} // namespace

// What a window of this user's with its own data folder (the HOME given)
// says when it opens the folder, whether it asks, and, settled as chosen,
// what it says then and the first page's text as it now holds it.
struct ChildTold
{
    QString told;
    bool choice = false;
    QString settled;
    QString text;
};

ChildTold openInChild(const QString &root, const QString &home, const QString &settle = QString())
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home);
    child.setProcessEnvironment(environment);
    QStringList args{QStringLiteral("--open"), root};
    if (!settle.isEmpty())
        args << settle;
    child.start(QStringLiteral(CHANGESET_CHILD), args);
    if (!child.waitForFinished(kLastResortWaitMs) || child.exitCode() != 0)
        return {QStringLiteral("<the child failed>"), false, {}, {}};
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    const auto line = [&](const QString &label) {
        const qsizetype at = output.indexOf(label);
        return at < 0 ? QString() : output.mid(at + label.size(), output.indexOf(u'\n', at) - at - label.size());
    };
    return {line(QStringLiteral("TOLD: ")), output.contains(QStringLiteral("\nCHOICE\n")), line(QStringLiteral("SETTLED: ")),
            line(QStringLiteral("TEXT: "))};
}

// This user's key for its records is deleted, or damaged, after a crash:
// the set can't be confirmed, and the window says so, names where each old
// text waits, leaves every file as it is and keeps the record until the
// person puts the set back or keeps it; either is done with the bytes the
// hidden files hold, and then nothing more is said. (A data folder of the
// test's own: the machine's key is never touched.)
TEST(InterruptedSets, ASetWhoseKeyIsGoneIsPutBackOrKeptAsThePersonChooses)
{
    struct Row
    {
        const char *name;
        bool damaged;
        QString choice;
    };
    const Row rows[] = {{"deleted, put back", false, QStringLiteral("putBack")},
                        {"damaged, kept", true, QStringLiteral("keep")}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString root = clean(dir.path()) + QStringLiteral("/site");
        const QString home = clean(dir.path()) + QStringLiteral("/home");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        makeProject(root);
        runAndKill(root, KillPoint{QStringLiteral("replace"), 77}, environment);
        const auto states = census(root);
        const QStringList setFiles = temporaryFiles(root);
        const QString key = home + QStringLiteral("/.qttest/share/Tamvel/Tamvel/change-set-key");
        ASSERT_TRUE(QFile::remove(key));
        if (row.damaged)
            writeFileWithFolders(key, "not a key");

        ChildTold told = openInChild(root, home);
        EXPECT_TRUE(told.choice);
        EXPECT_TRUE(told.told.startsWith(
            row.damaged ? QStringLiteral("Tamvel found the record of a change that was being written into this project folder when Tamvel stopped, and can't confirm it: this computer's key for Tamvel's records of changes (%1) can't be read: it isn't a key Tamvel made. ").arg(key)
                        : QStringLiteral("Tamvel found the record of a change that was being written into this project folder when Tamvel stopped, and can't confirm it: this computer's key for Tamvel's records of changes (%1) is missing: it was deleted since, or the record was written by a Tamvel that keeps its data in another folder. ").arg(key)))
            << told.told.toStdString();
        EXPECT_TRUE(told.told.contains(QStringLiteral("Until you choose, its files stay as they are: %1, %2, %3 and 75 other files hold that change's new text, and %4")
                                           .arg(pathOf(0), pathOf(1), pathOf(2), pathOf(78))))
            << told.told.toStdString();
        // Each old text is named where it waits.
        const QString firstBeside = QFileInfo(root + u'/' + pathOf(0)).absolutePath();
        QStringList oldOfFirst;
        for (const QString &name : QDir(firstBeside).entryList({QStringLiteral(".tamvel-set-*.tmp")}, QDir::Files | QDir::Hidden))
            if (readFile(firstBeside + u'/' + name) == oldText(0))
                oldOfFirst << name;
        ASSERT_EQ(oldOfFirst.size(), 1);
        EXPECT_TRUE(told.told.contains(QStringLiteral("What each file held before that change waits beside it in a hidden file: %1 in %2, ")
                                           .arg(pathOf(0), oldOfFirst.front())))
            << told.told.toStdString();
        EXPECT_FALSE(told.told.contains(QStringLiteral("another user"))) << "only what is known is said";
        EXPECT_EQ(census(root), states) << "nothing is done before the person chooses";
        EXPECT_EQ(temporaryFiles(root), setFiles);
        EXPECT_EQ(recordsIn(root).size(), 1) << "the record stays until the set is settled";
        EXPECT_TRUE(openInChild(root, home).choice) << "asked again at the next open";

        told = openInChild(root, home, row.choice);
        if (row.choice == u"putBack") {
            EXPECT_EQ(wholeness(root), Whole::old);
            EXPECT_TRUE(told.settled.contains(QStringLiteral("It put back %1").arg(pathOf(0)))) << told.settled.toStdString();
            EXPECT_EQ(temporaryFiles(root), QStringList());
            EXPECT_EQ(told.text, QStringLiteral("OLD-")) << "the window reads the folder again";
        } else {
            EXPECT_EQ(wholeness(root), Whole::fresh);
            EXPECT_TRUE(told.settled.contains(QStringLiteral("finished writing %1").arg(pathOf(78)))) << told.settled.toStdString();
            // The old texts the change replaced wait for the person in .tamvel/commits.
            const QString kept = QDir(root + QStringLiteral("/.tamvel/commits")).entryList({QStringLiteral("*.kept")}, QDir::Dirs).value(0);
            ASSERT_FALSE(kept.isEmpty());
            EXPECT_EQ(readFile(root + QStringLiteral("/.tamvel/commits/") + kept + u'/' + pathOf(100)), oldText(100));
            EXPECT_EQ(told.text, QStringLiteral("NEW-"));
        }
        EXPECT_EQ(recordsIn(root), QStringList());
        EXPECT_EQ(openInChild(root, home).told, QString()) << "settled, and said once";
    }
}

namespace {

// A folder that refuses every write for as long as it lives: a read-only
// bind mount as root (whom no mode stops), else the folder's mode.
class RefusedFolder
{
public:
    explicit RefusedFolder(const QString &folder)
        : m_folder(folder)
        , m_refusing(::geteuid() == 0 ? SmallDisk::setReadOnly(folder, true)
                                      : ::chmod(QFile::encodeName(folder).constData(), 0555) == 0)
    {
    }
    ~RefusedFolder() { release(); }
    bool refusing() const { return m_refusing; }
    void release()
    {
        if (std::exchange(m_refusing, false)) {
            if (::geteuid() == 0)
                SmallDisk::setReadOnly(m_folder, false);
            else
                ::chmod(QFile::encodeName(m_folder).constData(), 0755);
        }
    }
    // What the person is told of the refusal.
    static QString reason()
    {
        return ::geteuid() == 0 ? QStringLiteral("the disk or folder is read-only")
                                : QStringLiteral("Tamvel isn't allowed to write in the project folder");
    }

private:
    QString m_folder;
    bool m_refusing = false;
};

} // namespace

// A folder refuses the recovery's own renames: putting a set back, finishing
// one kept whole (its old copies deleted), or settling one as the person
// chose (its key gone). Each says the true reason, claims no change by
// anyone and no text gone, keeps the record and the hidden files, and is
// done at the next open once the folder takes it (asked again, for a set
// the person settles).
TEST(InterruptedSets, ARefusedRenameSaysWhyKeepsTheRecordAndIsDoneAtTheNextOpen)
{
    enum class Way { putBack, finish, settle };
    struct Row
    {
        const char *name;
        Way way;
        int killedAt;
        Whole ends;
    };
    const Row rows[] = {{"put back", Way::putBack, 77, Whole::old},
                        {"finished", Way::finish, 120, Whole::fresh},
                        {"settled", Way::settle, 77, Whole::old}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString root = clean(dir.path()) + QStringLiteral("/site");
        const QString home = clean(dir.path()) + QStringLiteral("/home");
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        makeProject(root);
        runAndKill(root, KillPoint{QStringLiteral("replace"), row.killedAt}, environment);
        if (row.way == Way::finish)
            removeSetFiles(root, true);
        if (row.way == Way::settle) {
            ASSERT_TRUE(QFile::remove(home + QStringLiteral("/.qttest/share/Tamvel/Tamvel/change-set-key")));
        }
        // The files of section0 the recovery has to rename.
        QStringList refused;
        QList<std::pair<int, FileState>> before;
        for (int i = 0; i < total; i += 7) {
            if (row.way == Way::finish ? i > row.killedAt : i <= row.killedAt) {
                refused << pathOf(i);
                before.append({i, stateOf(root, i)});
            }
        }

        RefusedFolder refusing(root + QStringLiteral("/section0"));
        if (!refusing.refusing())
            GTEST_SKIP() << "a read-only bind mount of the test's own needs the right to mount";
        const QString told = row.way == Way::settle ? openInChild(root, home, QStringLiteral("putBack")).settled
                                                    : openInChild(root, home).told;
        refusing.release();

        const QString which = QStringLiteral("%1, %2, %3 and %4 other files: %5. Until it can, they ")
                                  .arg(refused[0], refused[1], refused[2])
                                  .arg(refused.size() - 3)
                                  .arg(RefusedFolder::reason());
        const QString said = row.way == Way::finish
            ? QStringLiteral("It couldn't finish writing ") + which
                + QStringLiteral("are as before that change, whose new text waits beside them; Tamvel tries again the next time this folder is opened.")
            : QStringLiteral("It couldn't put back ") + which
                + QStringLiteral("still hold that change's text, and what they held before waits beside them; ")
                + (row.way == Way::settle ? QStringLiteral("Tamvel asks you again the next time this folder is opened.")
                                          : QStringLiteral("Tamvel tries again the next time this folder is opened."));
        EXPECT_TRUE(told.contains(said)) << told.toStdString();
        for (const char *untrue : {"changed after Tamvel stopped", "couldn't make a folder", "is gone", "holds all of it"}) {
            EXPECT_FALSE(told.contains(QString::fromLatin1(untrue))) << untrue << ": " << told.toStdString();
        }
        for (const auto &[i, state] : before) {
            EXPECT_EQ(stateOf(root, i), state) << pathOf(i).toStdString() << " is as it was";
        }
        EXPECT_EQ(recordsIn(root).size(), 1);

        if (row.way == Way::settle) {
            const ChildTold again = openInChild(root, home);
            EXPECT_TRUE(again.choice) << again.told.toStdString();
            openInChild(root, home, QStringLiteral("putBack"));
        } else {
            const QString again = openInChild(root, home).told;
            EXPECT_TRUE(again.contains(row.ends == Whole::old ? QStringLiteral("It put back %1").arg(refused[0])
                                                              : QStringLiteral("finished writing %1").arg(refused[0])))
                << again.toStdString();
        }
        EXPECT_EQ(wholeness(root), row.ends);
        EXPECT_EQ(temporaryFiles(root), QStringList());
        EXPECT_EQ(recordsIn(root), QStringList());
    }
}

// The folder takes writes again while the project stays open: the next edit
// puts the refused set right before it writes, and the window is told so,
// once.
TEST(InterruptedSets, ARefusedSetThatTheNextEditPutsRightIsSaid)
{
    QTemporaryDir dir;
    const QString root = clean(dir.path());
    makeProject(root);
    runAndKill(root, KillPoint{QStringLiteral("replace"), 77});
    RefusedFolder refusing(root + QStringLiteral("/section0"));
    if (!refusing.refusing())
        GTEST_SKIP() << "a read-only bind mount of the test's own needs the right to mount";
    ProjectWorkspace workspace(nullptr);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    QStringList told;
    QObject::connect(&workspace, &ProjectWorkspace::interruptedChangeSetPutRight,
                     [&](const QString &message) { told << message; });
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told[0].contains(QStringLiteral("It couldn't put back %1").arg(pathOf(0)))) << told[0].toStdString();

    // Refused again, with nothing done: said at the open already.
    const auto edit = [&](const char *name) {
        return awaitTask(changeSets.applyEdit({{QString::fromLatin1(name), QStringLiteral("<h1>Notes</h1>"), std::nullopt}},
                                              ChangeSetOrigin::panel, QString()));
    };
    EXPECT_EQ(edit("notes.html"), ChangeSetErrors());
    EXPECT_EQ(told.size(), 1) << told.join(u'\n').toStdString();

    refusing.release();
    EXPECT_EQ(edit("more.html"), ChangeSetErrors());
    ASSERT_EQ(told.size(), 2);
    EXPECT_TRUE(told[1].startsWith(QStringLiteral("Tamvel was stopped while it was writing a change into this project folder. It put back %1")
                                       .arg(pathOf(0))))
        << told[1].toStdString();
    EXPECT_EQ(wholeness(root), Whole::old);
    EXPECT_EQ(temporaryFiles(root), QStringList());
    EXPECT_EQ(recordsIn(root), QStringList());
    EXPECT_EQ(edit("last.html"), ChangeSetErrors());
    EXPECT_EQ(told.size(), 2) << "said once";
}

// This computer's key is damaged (a file that isn't a key): the next change
// set sets it aside, kept, and is written with a new key, rather than every
// change being refused for good. (The test process's own data folder; its key
// is put back as it was.)
TEST(InterruptedSets, ADamagedKeyIsSetAsideAndTheNextChangeIsWritten)
{
    const QString key = FileChangeSetJournal::signingKeyPath();
    const QString keyFolder = QFileInfo(key).absolutePath();
    // The key itself, moved out of the way and back: its bytes, mode and owner as they were.
    const QString kept = key + QStringLiteral(".test-") + QString::number(::getpid());
    const bool hadKey = QFile::rename(key, kept);
    const auto setAside = [&] {
        return QDir(keyFolder).entryList({QStringLiteral("change-set-key.damaged-*")}, QDir::Files | QDir::Hidden);
    };
    const QStringList before = setAside();
    const auto putBack = qScopeGuard([&] {
        for (const QString &name : setAside())
            if (!before.contains(name))
                QFile::remove(keyFolder + u'/' + name);
        QFile::remove(key);
        if (hadKey)
            QFile::rename(kept, key);
    });
    writeFileWithFolders(key, "not a key");

    QTemporaryDir dir;
    const QString root = clean(dir.path());
    writeFileWithFolders(root + QStringLiteral("/index.html"), "<h1>Old</h1>");
    ProjectWorkspace workspace(nullptr);
    WorkspaceChangeSets changeSets(&workspace, unansweredReferenceDate());
    awaitTask(workspace.loadProjectDirectoryAsync(root));
    const ChangeSetErrors errors = awaitTask(changeSets.applyEdit(
        {{QStringLiteral("index.html"), QStringLiteral("<h1>New</h1>"), std::nullopt}}, ChangeSetOrigin::panel, QString()));
    EXPECT_EQ(errors, ChangeSetErrors());
    EXPECT_EQ(readFile(root + QStringLiteral("/index.html")), "<h1>New</h1>");
    QStringList made = setAside();
    made.removeIf([&](const QString &name) { return before.contains(name); });
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(readFile(keyFolder + u'/' + made[0]), "not a key");
    EXPECT_EQ(QFileInfo(key).size(), 32);
}

// Records copied into a folder whose files they don't describe (another
// site, an empty folder): its first open says nothing and changes nothing.
TEST(InterruptedSets, RecordsCopiedIntoAnUnrelatedFolderSayNothing)
{
    QTemporaryDir dir;
    const QString root = clean(dir.path()) + QStringLiteral("/site");
    makeProject(root);
    runAndKill(root, KillPoint{QStringLiteral("replace"), 77});
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "an empty folder" : "another site");
        const QString other = clean(dir.path()) + (empty ? QStringLiteral("/empty") : QStringLiteral("/other"));
        QDir().mkpath(other);
        if (!empty) {
            writeFileWithFolders(other + QStringLiteral("/index.html"), "<h1>Other</h1>");
            writeFileWithFolders(other + u'/' + pathOf(0), "the other site's own page");
        }
        ASSERT_TRUE(run(QStringLiteral("cp"), {QStringLiteral("-a"), root + QStringLiteral("/.tamvel"), other + QStringLiteral("/.tamvel")}));
        EXPECT_EQ(openForEditing(other), QString());
        if (!empty) {
            EXPECT_EQ(readFile(other + u'/' + pathOf(0)), "the other site's own page");
        }
    }
}

// .tamvel is gone after the crash (deleted, or a memory disk that emptied):
// the hidden files holding the old texts are named at every open, and left.
TEST(InterruptedSets, HiddenFilesOfASetWhoseRecordIsGoneAreNamedAndLeft)
{
    QTemporaryDir dir;
    const QString root = clean(dir.path());
    makeProject(root);
    runAndKill(root, KillPoint{QStringLiteral("replace"), 77});
    const QStringList setFiles = temporaryFiles(root);
    ASSERT_FALSE(setFiles.isEmpty());
    ASSERT_TRUE(QDir(root + QStringLiteral("/.tamvel")).removeRecursively());
    const auto states = census(root);
    for (int open = 0; open < 2; ++open) {
        const QString told = openForEditing(root);
        EXPECT_TRUE(told.startsWith(QStringLiteral("Tamvel found hidden files that a change left in this project folder when Tamvel stopped, with no record left to say what they hold (the .tamvel folder that held it is gone): %1, %2, %3 and %4 other files.")
                                        .arg(setFiles[0], setFiles[1], setFiles[2])
                                        .arg(setFiles.size() - 3)))
            << told.toStdString();
        EXPECT_EQ(temporaryFiles(root), setFiles);
        EXPECT_EQ(census(root), states);
    }
}

// A set of the folder's interrupted in a project inside it, and then one of
// that project's own over the same pages: opening the folder puts both back,
// the later first, and one alert says so, never that a page it put back was
// left as it is.
TEST(InterruptedSets, TwoNestedSetsArePutBackNewestFirstAndSaidOnce)
{
    QTemporaryDir dir;
    const QString root = clean(dir.path());
    const QString inner = root + QStringLiteral("/shop");
    makeProject(inner);
    runAndKill(root, KillPoint{QStringLiteral("replace"), 77}, std::nullopt, {QStringLiteral("--inside"), QStringLiteral("shop")});
    ASSERT_EQ(count(census(inner), FileState::fresh), 78);
    runAndKill(inner, KillPoint{QStringLiteral("replace"), 120}, std::nullopt, {QStringLiteral("--mark"), QStringLiteral("NXT"), QStringLiteral("--agree")});
    ASSERT_EQ(readFile(inner + u'/' + pathOf(0)).left(4), "NXT-");

    const QString told = openForEditing(root);
    EXPECT_EQ(wholeness(inner), Whole::old) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("It put back shop/"))) << told.toStdString();
    EXPECT_FALSE(told.contains(QStringLiteral("left"))) << told.toStdString();
    EXPECT_EQ(temporaryFiles(root), QStringList());
    EXPECT_EQ(openForEditing(root), QString()) << "said once";
}
