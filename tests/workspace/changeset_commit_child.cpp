// Another Tamvel writing into a project folder, for the crash tests.
//
//   changeset_commit_child <root> [<step> <index>] [--lock] [--inside <folder>] [--mark <word>]
// commits the crash test's large change set to the project folder; with a
// step and an index it announces "PAUSED" when the commit reaches that step,
// then goes on when "go" arrives on its input (or waits to be killed). With
// --lock it first takes the folder's lock, as the window that edits it does.
// --inside writes the set's pages in that folder of the project, --mark
// writes texts that begin with the word in place of "NEW", and --agree
// replaces files with a second name too, as the person agreed.
//
//   changeset_commit_child --write <root> <path>
// saves one file as a save does, pausing the same way before the write is
// synced: its temporary file is then in the folder.
//
//   changeset_commit_child --open <root> [putBack|keep]
// opens the folder for editing as a window does (another user's, or one
// with its own data folder: the HOME it is given) and prints what the
// window would tell, "TOLD: " and the sentences, and "CHOICE" when it asks
// the person to settle a set, before "DONE". With a choice it then settles
// the set so and prints "SETTLED: " with what it says, and "TEXT: " with the
// start of the first page's text as the window now has it.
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
        bool choice = false;
        QObject::connect(&workspace, &ProjectWorkspace::interruptedChangeSetPutRight,
                         [&](const QString &message, const QStringList &, bool settle) {
                             told = message;
                             choice = settle;
                         });
        awaitTask(workspace.loadProjectDirectoryAsync(args.value(2)));
        if (workspace.isReadOnly() || workspace.projectRootPath().isEmpty())
            return 5;
        std::fputs(qPrintable(QStringLiteral("TOLD: ") + told + u'\n'), stdout);
        if (choice)
            std::fputs("CHOICE\n", stdout);
        if (const QString settle = args.value(3); !settle.isEmpty()) {
            told.clear();
            awaitTask(workspace.settleInterruptedChangeSets(settle == u"keep" ? UnconfirmedChoice::keep
                                                                               : UnconfirmedChoice::putBack));
            std::fputs(qPrintable(QStringLiteral("SETTLED: ") + told + u'\n'), stdout);
            for (const TarnProjectFile &file : workspace.projectFiles())
                if (file.path == CommitCrashFixture::pathOf(0))
                    std::fputs(qPrintable(QStringLiteral("TEXT: ") + workspace.textForFile(file).left(4) + u'\n'), stdout);
        }
        std::fputs("DONE\n", stdout);
        return 0;
    }
    const bool lock = args.removeAll(QStringLiteral("--lock")) > 0;
    const bool agree = args.removeAll(QStringLiteral("--agree")) > 0;
    const auto option = [&](const QString &name) {
        const qsizetype at = args.indexOf(name);
        if (at < 0 || at + 1 >= args.size())
            return QString();
        const QString value = args.at(at + 1);
        args.remove(at, 2);
        return value;
    };
    const QString inside = option(QStringLiteral("--inside"));
    const QString mark = option(QStringLiteral("--mark"));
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
    for (int i = 0; i < CommitCrashFixture::existingFiles + CommitCrashFixture::createdFiles; ++i) {
        QByteArray text = CommitCrashFixture::newText(i);
        if (!mark.isEmpty())
            text.replace(0, 3, mark.toLatin1());
        operations.append({(inside.isEmpty() ? QString() : inside + u'/') + CommitCrashFixture::pathOf(i),
                           QString::fromLatin1(text), std::nullopt});
    }

    PauseAt pause{CommitCrashFixture::stepNamed(pauseStep), pauseIndex};
    std::fputs("STARTED\n", stdout);
    std::fflush(stdout);
    QSet<QString> agreed;
    if (agree)
        for (const AIFileOperation &operation : std::as_const(operations))
            agreed.insert(operation.path);
    const FileCommitResult result
        = commitFileChangeSet(operations, root, project->files, project->fileContents, nullptr, &pause, nullptr, agreed);
    std::fputs(result.errors.isEmpty() ? "DONE\n" : "FAILED\n", stdout);
    if (!result.errors.isEmpty())
        std::fputs(qPrintable(messagesOf(result.errors).join(u'\n')), stderr);
    return result.errors.isEmpty() ? 0 : 1;
}
