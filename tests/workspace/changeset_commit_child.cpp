// Commits the crash test's large change set to the project folder given as
// the first argument. With a step and an index, it announces "PAUSED" when the
// commit reaches that step and then waits to be killed.
#include "CommitCrashFixture.h"

#include "workspace/FileChangeSetCommit.h"
#include "workspace/OpenDirectory.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2)
        return 2;
    const QString root = args.at(1);
    const QString pauseStep = args.value(2);
    const int pauseIndex = args.value(3, QStringLiteral("-1")).toInt();

    const std::optional<OpenDirectoryResult> project = openProjectDirectory(root);
    if (!project)
        return 3;
    AIFileOperations operations;
    for (int i = 0; i < CommitCrashFixture::existingFiles + CommitCrashFixture::createdFiles; ++i)
        operations.append({CommitCrashFixture::pathOf(i), QString::fromLatin1(CommitCrashFixture::newText(i)), std::nullopt});

    FileChangeSetCommitTesting::setStepHook([&](const QString &step, int index) {
        if (step == pauseStep && index == pauseIndex) {
            std::fputs("PAUSED\n", stdout);
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
    });
    std::fputs("STARTED\n", stdout);
    std::fflush(stdout);
    const FileCommitResult result = commitFileChangeSet(operations, root, project->files, project->fileContents);
    std::fputs(result.errors.isEmpty() ? "DONE\n" : "FAILED\n", stdout);
    return result.errors.isEmpty() ? 0 : 1;
}
