/*
 * Sets up a temporary folder holding a project and a sibling folder outside it, and runs change
 * sets against the project. A test writes files, calls scan to load them into files and contents,
 * then commits operations against that snapshot. What write or commit changes on disk afterwards
 * stays out of the snapshot until scan runs again.
 */
#pragma once

// A project folder on disk for change-set tests, scanned the way the
// application scans it.
#include "support/FolderTree.h"
#include "workspace/FileChangeSetCommit.h"
#include "workspace/OpenDirectory.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using ErrorKind = ChangeSetError::Kind;

inline QList<ErrorKind> kindsOf(const ChangeSetErrors &errors)
{
    QList<ErrorKind> kinds;
    for (const ChangeSetError &error : errors)
        kinds << error.kind;
    return kinds;
}

inline std::string describe(const ChangeSetErrors &errors)
{
    return messagesOf(errors).join(u'\n').toStdString();
}

class ProjectFolder
{
public:
    ProjectFolder()
    {
        // ASSERT_TRUE cannot be used in a constructor, so a bad temporary folder fails the test
        // but construction carries on.
        EXPECT_TRUE(m_outer.isValid());
        QDir(m_outer.path()).mkpath(QStringLiteral("project"));
        QDir(m_outer.path()).mkpath(QStringLiteral("outside"));
    }

    QString root() const { return m_outer.filePath(QStringLiteral("project")); }
    QString outer() const { return m_outer.path(); }
    // Joined without cleaning, so "../outside/a.txt" names a file in the sibling folder.
    QString path(const QString &relative) const { return root() + u'/' + relative; }

    void write(const QString &relative, const QByteArray &bytes) const
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        // A failed open returns from write alone; the calling test runs on with the failure
        // recorded.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QByteArray read(const QString &relative) const
    {
        QFile file(path(relative));
        // The marker tells a file that cannot be opened from an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    bool exists(const QString &relative) const { return QFileInfo::exists(path(relative)); }

    // The scanned files and texts, as the open project holds them.
    void scan()
    {
        const std::optional<OpenDirectoryResult> result = openProjectDirectory(root());
        // A failed scan empties both members, so nothing from an earlier scan lingers.
        files = result ? result->files : QList<TarnProjectFile>{};
        contents = result ? result->fileContents : ProjectFileContents{};
    }

    std::optional<TarnProjectFile> file(const QString &path) const
    {
        for (const TarnProjectFile &f : files) {
            if (f.path == path)
                return f;
        }
        return std::nullopt;
    }

    FileCommitResult commit(const AIFileOperations &operations, FileChangeSetSteps *steps = nullptr) const
    {
        return commitFileChangeSet(operations, root(), files, contents, nullptr, steps);
    }

    static QMap<QString, QByteArray> tree(const QString &folder) { return folderTree(folder); }

    QList<TarnProjectFile> files;
    ProjectFileContents contents;

private:
    QTemporaryDir m_outer;
};
