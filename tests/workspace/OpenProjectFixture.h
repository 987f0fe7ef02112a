/*
 * Gives each test a workspace wired to scripted panels, a test clock and a new temporary folder. A
 * test writes its files first and then opens the folder, which blocks until the loading coroutine
 * ends. After that it can find files by path and type into them through the workspace.
 */
#pragma once

// A project state over a temporary folder, with the helpers that open a
// site in it and type into its files.
#include "WorkspaceFixture.h"
#include "support/TestClock.h"
#include "workspace/ProjectContext.h"
#include "workspace/ProjectWorkspace.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

class OpenProjectTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString root = QDir::cleanPath(dir.path());
    ScriptedPanels panels;
    ProjectContext context;
    TestClock clock;
    // Declared after the panels, context and clock whose addresses it takes, so it is destroyed
    // before them.
    ProjectWorkspace workspace{&panels, nullptr, nullptr, &context, &clock};
    QStringList recentProjects;

    void SetUp() override
    {
        QObject::connect(&workspace, &ProjectWorkspace::recentProjectRecorded,
                         [this](const QString &folder) { recentProjects.append(folder); });
    }

    void writeSite()
    {
        writeBytes(root, QStringLiteral("index.html"), "<h1>Home</h1>");
        writeBytes(root, QStringLiteral("about.html"), "<h1>About</h1>");
        writeBytes(root, QStringLiteral("css/site.css"), "body { color: red; }");
        writeBytes(root, QStringLiteral("img/logo.png"), "\x89PNG\r\n\x1a\n");
    }

    void open(const QString &folder)
    {
        QCoro::waitFor(workspace.loadProjectDirectoryAsync(folder));
    }

    TarnProjectFile file(const QString &path) const
    {
        for (const auto &f : workspace.projectFiles()) {
            if (f.path == path)
                return f;
        }
        // An unknown path fails the test without stopping it, and the caller goes on with a
        // default-constructed file.
        ADD_FAILURE() << "no file " << path.toStdString();
        return {};
    }

    void type(const QString &path, const QString &text)
    {
        // The text call names no file, so the file must be selected first.
        workspace.handleFileSelected(file(path));
        workspace.setEditorText(text);
    }

    QStringList paths() const
    {
        QStringList list;
        for (const auto &f : workspace.projectFiles())
            list.append(f.path);
        return list;
    }
};
