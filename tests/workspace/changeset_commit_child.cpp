// Another Tamvel writing into a project folder, for the crash tests.
//
//   changeset_commit_child <root> [<step> <index>] [--lock]
// commits the crash test's large change set to the project folder; with a
// step and an index it announces "PAUSED" when the commit reaches that step,
// then goes on when "go" arrives on its input (or waits to be killed). With
// --lock it first takes the folder's lock, as the window that edits it does.
//
//   changeset_commit_child --write <root> <path>
// saves one file as a save does, pausing the same way before the write is
// synced: its temporary file is then in the folder.
//
//   changeset_commit_child --open <root>
// opens the folder for editing as a window does (another user's, or one
// with its own data folder: the HOME it is given) and prints what the
// window would tell, "TOLD: " and the sentences, before "DONE".
#include "CommitCrashFixture.h"

#include "platform/ProjectPathSafety.h"
#include "support/AwaitTask.h"
#include "support/DiskStandIn.h"
#include "workspace/FileChangeSetCommit.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectFolderLock.h"
#include "workspace/ProjectWorkspace.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void pauseHere()
{
    std::fputs("PAUSED\n", stdout);
    std::fflush(stdout);
    char line[16];
    if (std::fgets(line, sizeof line, stdin) && std::strncmp(line, "go", 2) == 0)
        return;
    for (;;)
        ::pause();
}

// Pauses the commit at one step of one file.
struct PauseAt : FileChangeSetSteps
{
    PauseAt(std::optional<Step> step, int index) : step(step), index(index) {}
    void reached(Step reachedStep, int reachedIndex) override
    {
        if (reachedStep == step && reachedIndex == index)
            pauseHere();
    }
    std::optional<Step> step;
    int index;
};

} // namespace

int main(int argc, char **argv)
{
    // The journal of its change set is kept where the test's own Tamvel keeps it.
    QCoreApplication::setOrganizationName(QStringLiteral("Tamvel"));
    QCoreApplication::setApplicationName(QStringLiteral("Tamvel"));
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("--write")) {
        using ProjectPathSafety::WriteStep;
        DiskStandIn disk;
        disk.fault = [](WriteStep step, const QString &) {
            if (step == WriteStep::sync)
                pauseHere();
            return 0;
        };
        const Result<void, ProjectPathSafety::WriteError> written = ProjectPathSafety::writeConfinedFile(
            args.value(2), args.value(3), "<h1>Written</h1>", ProjectPathSafety::Replace::existing, &disk);
        std::fputs(written ? "DONE\n" : "FAILED\n", stdout);
        return written ? 0 : 1;
    }
    if (args.value(1) == QLatin1String("--open")) {
        ProjectWorkspace workspace(nullptr);
        QString told;
        QObject::connect(&workspace, &ProjectWorkspace::interruptedChangeSetPutRight,
                         [&](const QString &message) { told = message; });
        awaitTask(workspace.loadProjectDirectoryAsync(args.value(2)));
        if (workspace.isReadOnly() || workspace.projectRootPath().isEmpty())
            return 5;
        std::fputs(qPrintable(QStringLiteral("TOLD: ") + told + u'\n'), stdout);
        std::fputs("DONE\n", stdout);
        return 0;
    }
    const bool lock = args.removeAll(QStringLiteral("--lock")) > 0;
    if (args.size() < 2)
        return 2;
    const QString root = args.at(1);
    const QString pauseStep = args.value(2);
    const int pauseIndex = args.value(3, QStringLiteral("-1")).toInt();

    ProjectFolderLock folderLock;
    if (lock && folderLock.acquire(root) != ProjectFolderLock::State::held)
        return 4;
    const std::optional<OpenDirectoryResult> project = openProjectDirectory(root);
    if (!project)
        return 3;
    AIFileOperations operations;
    for (int i = 0; i < CommitCrashFixture::existingFiles + CommitCrashFixture::createdFiles; ++i)
        operations.append({CommitCrashFixture::pathOf(i), QString::fromLatin1(CommitCrashFixture::newText(i)), std::nullopt});

    PauseAt pause{CommitCrashFixture::stepNamed(pauseStep), pauseIndex};
    std::fputs("STARTED\n", stdout);
    std::fflush(stdout);
    const FileCommitResult result
        = commitFileChangeSet(operations, root, project->files, project->fileContents, nullptr, &pause);
    std::fputs(result.errors.isEmpty() ? "DONE\n" : "FAILED\n", stdout);
    if (!result.errors.isEmpty())
        std::fputs(qPrintable(messagesOf(result.errors).join(u'\n')), stderr);
    return result.errors.isEmpty() ? 0 : 1;
}
