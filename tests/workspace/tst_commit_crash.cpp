// Kills a process in the middle of committing a large change set and checks
// that every file is wholly old or wholly new, and that the next open puts
// the whole set back.
#include "CommitCrashFixture.h"

#include "workspace/FileChangeSetCommit.h"
#include "workspace/ProjectWorkspace.h"

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace CommitCrashFixture;

namespace {

constexpr int total = existingFiles + createdFiles;

enum class FileState { old, fresh, missing, mixed };

FileState stateOf(const QString &root, int i)
{
    QFile file(root + u'/' + pathOf(i));
    if (!file.open(QIODevice::ReadOnly))
        return FileState::missing;
    const QByteArray bytes = file.readAll();
    if (i < existingFiles && bytes == oldText(i))
        return FileState::old;
    if (bytes == newText(i))
        return FileState::fresh;
    return FileState::mixed;
}

// Counts files per state; a created file that is absent counts as old.
std::map<FileState, int> census(const QString &root)
{
    std::map<FileState, int> counts;
    for (int i = 0; i < total; ++i) {
        FileState state = stateOf(root, i);
        if (i >= existingFiles && state == FileState::missing)
            state = FileState::old;
        ++counts[state];
    }
    return counts;
}

void makeProject(const QString &root)
{
    for (int i = 0; i < existingFiles; ++i) {
        const QString path = root + u'/' + pathOf(i);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(oldText(i));
    }
}

struct KillPoint
{
    QString step;
    int index;
};

// Runs the child until it pauses at the point (or, without a step, until a
// random moment after it started) and kills it there.
void runAndKill(const QString &root, const std::optional<KillPoint> &point)
{
    QProcess child;
    QStringList args{root};
    if (point)
        args << point->step << QString::number(point->index);
    child.start(QStringLiteral(CHANGESET_CHILD), args);
    ASSERT_TRUE(child.waitForStarted(30000));
    QByteArray output;
    const QByteArray awaited = point ? QByteArray("PAUSED") : QByteArray("STARTED");
    while (!output.contains(awaited) && child.state() == QProcess::Running) {
        child.waitForReadyRead(1000);
        output += child.readAllStandardOutput();
    }
    ASSERT_TRUE(output.contains(awaited)) << output.toStdString();
    if (!point)
        QThread::usleep(QRandomGenerator::global()->bounded(1, 400000));
    child.kill();
    child.waitForFinished(30000);
}

} // namespace

TEST(CommitCrash, KilledAtEveryStageLeavesWholeFilesAndRecoversTheWholeSet)
{
    const QList<KillPoint> points = {
        {QStringLiteral("backup"), 0},         {QStringLiteral("backup"), 120},  {QStringLiteral("stage"), 0},
        {QStringLiteral("stage"), 199},        {QStringLiteral("journal"), -1},  {QStringLiteral("replace"), 0},
        {QStringLiteral("replace"), 77},       {QStringLiteral("replace"), 170}, {QStringLiteral("replace"), total - 1},
        {QStringLiteral("replaced"), -1},
    };
    for (const KillPoint &point : points) {
        const std::string name = QStringLiteral("%1 %2").arg(point.step).arg(point.index).toStdString();
        QTemporaryDir dir;
        makeProject(dir.path());
        runAndKill(dir.path(), point);

        const auto before = census(dir.path());
        EXPECT_EQ(before.count(FileState::mixed), 0u) << name;
        EXPECT_EQ(before.count(FileState::missing), 0u) << name;
        const int replaced = point.step == QLatin1String("replace") ? point.index + 1
            : point.step == QLatin1String("replaced")              ? total
                                                                    : 0;
        EXPECT_EQ(before.count(FileState::fresh) ? before.at(FileState::fresh) : 0, replaced) << name;

        // The next open rolls the interrupted set back as a whole.
        EXPECT_EQ(recoverInterruptedFileChangeSets(dir.path()), 1) << name;
        const auto after = census(dir.path());
        EXPECT_EQ(after.count(FileState::old) ? after.at(FileState::old) : 0, total) << name;
        EXPECT_FALSE(QDir(dir.filePath(QStringLiteral(".tamvel/commits"))).exists()
                     && !QDir(dir.filePath(QStringLiteral(".tamvel/commits"))).isEmpty())
            << name;
        for (int i = existingFiles; i < total; ++i)
            EXPECT_FALSE(QFile::exists(dir.filePath(pathOf(i)))) << name << " created file " << i;
    }
}

TEST(CommitCrash, KilledAtRandomMomentsEndsAllOldOrAllNew)
{
    for (int round = 0; round < 4; ++round) {
        QTemporaryDir dir;
        makeProject(dir.path());
        runAndKill(dir.path(), std::nullopt);
        const auto before = census(dir.path());
        EXPECT_EQ(before.count(FileState::mixed), 0u) << round;
        EXPECT_EQ(before.count(FileState::missing), 0u) << round;
        recoverInterruptedFileChangeSets(dir.path());
        const auto after = census(dir.path());
        ASSERT_EQ(after.size(), 1u) << "round " << round << ": every file old, or every file new";
        EXPECT_NE(after.begin()->first, FileState::mixed);
    }
}

TEST(CommitCrash, OpeningTheFolderAfterACrashShowsTheOldFiles)
{
    QTemporaryDir dir;
    makeProject(dir.path());
    runAndKill(dir.path(), KillPoint{QStringLiteral("replace"), 90});
    ProjectWorkspace workspace(nullptr);
    QCoro::waitFor(workspace.loadProjectDirectoryAsync(dir.path()));
    ASSERT_EQ(workspace.projectFiles().size(), existingFiles);
    for (const TarnProjectFile &file : workspace.projectFiles()) {
        const int i = file.name.mid(4, file.name.size() - 9).toInt();
        EXPECT_EQ(workspace.textForFile(file).toLatin1(), oldText(i)) << file.path.toStdString();
    }
}
