#pragma once

// A manual clock for the properties controller's timers, and an open project
// whose change sets record every edit they wrote.
#include "properties/PropertiesController.h"
#include "support/TestClock.h"
#include "workspace/OpenDirectory.h"
#include "workspace/ProjectWorkspace.h"
#include "workspace/WorkspaceChangeSets.h"
#include "support/TestReferenceDate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <memory>
#include <vector>

namespace PropertiesTest {

// Work set for later runs only when the test advances time.
using ManualClock = TestClock;

struct Commit
{
    AIFileOperations operations;
    QString summary;
};

// Hands the controller the picture a test chose, and says whether it asked.
struct ChosenImage : PropertiesHost
{
    QCoro::Task<std::optional<QString>> chooseImageFile() override
    {
        asked = true;
        co_return std::optional<QString>(chosen); // a copy: co_return moves from a member
    }
    std::optional<QString> chosen;
    bool asked = false;
};

// The shown page: records every script run in it; evaluates only through the
// test's answer, and without one says it evaluates nothing.
struct RecordingPage : PropertiesPage
{
    void runPropertiesScript(const QString &script) override { calls.append(script); }
    bool evaluatePropertiesScript(const QString &script, std::function<void(const QVariant &)> done) override
    {
        if (!answer)
            return false;
        answer(script, std::move(done));
        return true;
    }
    void propertiesPagePatched() override { ++patches; }

    QStringList calls;
    std::function<void(const QString &, std::function<void(const QVariant &)>)> answer;
    int patches = 0;
};

// The workspace and change sets a controller is made with, over an untitled
// project held in memory (or a folder, once openFolder ran).
struct Project
{
    explicit Project(const QList<TarnProjectFile> &files)
    {
        workspace.setProjectFiles(files);
        QObject::connect(&changeSets, &WorkspaceChangeSets::editApplied,
                         [this](ChangeSetOrigin origin, const QString &summary, const AIFileOperations &operations) {
                             if (origin == ChangeSetOrigin::panel)
                                 commits.append({operations, summary});
                         });
    }

    // Writes the files into a new folder and opens it, as Open does.
    // `changeUnseen` changes the folder after it was read and before it is
    // watched: the project still holds what was read, and no event of the
    // watcher's, however late this machine delivers it, tells it otherwise.
    void openFolder(const QString &root, const QList<std::pair<QString, QString>> &texts,
                    const std::function<void()> &changeUnseen = {})
    {
        for (const auto &[path, text] : texts) {
            const QString full = QDir(root).filePath(path);
            QDir().mkpath(QFileInfo(full).absolutePath());
            QFile file(full);
            if (file.open(QIODevice::WriteOnly))
                file.write(text.toUtf8());
        }
        const std::optional<OpenDirectoryResult> read = openProjectDirectory(root);
        if (changeUnseen)
            changeUnseen();
        workspace.applyLoadedProject(read);
    }

    std::optional<TarnProjectFile> file(const QString &path) const
    {
        for (const TarnProjectFile &file : workspace.projectFiles())
            if (file.path == path)
                return file;
        return std::nullopt;
    }

    QString text(const QString &path) const
    {
        const std::optional<TarnProjectFile> found = file(path);
        return found ? workspace.textForFile(*found) : QString();
    }

    // Puts a file's text back without a change set, as a reload would.
    void resetText(const QString &path, const QString &text)
    {
        if (const std::optional<TarnProjectFile> found = file(path))
            workspace.setFileText(found->id, text);
    }

    // Runs queued work until `done` holds (a reload off the main thread), for a bounded number of rounds.
    static bool settleUntil(const std::function<bool()> &done)
    {
        for (int round = 0; round < 2000 && !done(); ++round) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            QThread::msleep(5);
        }
        return done();
    }

    ProjectWorkspace workspace{nullptr};
    WorkspaceChangeSets changeSets{&workspace, unansweredReferenceDate()};
    QList<Commit> commits;
};

} // namespace PropertiesTest
