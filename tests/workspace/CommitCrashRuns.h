#pragma once

// The crash tests' side of a killed commit: the project the child commits
// into, the child itself, and what a folder holds afterwards.
#include "CommitCrashFixture.h"
#include "support/LastResort.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <map>

#include <gtest/gtest.h>

namespace CommitCrashRuns {

using namespace CommitCrashFixture;

constexpr int total = existingFiles + createdFiles;

enum class FileState { old, fresh, missing, mixed };

inline FileState stateOf(const QString &root, int i)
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
inline std::map<FileState, int> census(const QString &root)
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

inline void makeProject(const QString &root)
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

// The child process (changeset_commit_child): another Tamvel writing into the folder.
class Child
{
public:
    explicit Child(const QStringList &args, const std::optional<QProcessEnvironment> &environment = std::nullopt)
    {
        if (environment)
            m_process.setProcessEnvironment(*environment);
        m_process.start(QStringLiteral(CHANGESET_CHILD), args);
        m_started = m_process.waitForStarted(kLastResortWaitMs);
    }
    ~Child()
    {
        if (m_process.state() == QProcess::Running)
            kill();
    }
    // Reads its output until the word comes or it ends.
    bool waitFor(const QByteArray &word)
    {
        while (m_started && !m_output.contains(word) && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(1000);
            m_output += m_process.readAllStandardOutput();
        }
        m_output += m_process.readAllStandardOutput();
        return m_output.contains(word);
    }
    // Lets a paused child go on to its end.
    bool resume()
    {
        m_process.write("go\n");
        m_process.waitForBytesWritten(kLastResortWaitMs);
        const bool done = waitFor("DONE");
        m_process.waitForFinished(30000);
        return done && m_process.exitCode() == 0;
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    QByteArray output() { return m_output + m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QByteArray m_output;
    bool m_started = false;
};

// Runs the child until it pauses at the point (or, without a step, until a
// random moment after it started) and kills it there.
inline void runAndKill(const QString &root, const std::optional<KillPoint> &point,
                       const std::optional<QProcessEnvironment> &environment = std::nullopt,
                       const QStringList &options = {})
{
    QStringList args{root};
    if (point)
        args << point->step << QString::number(point->index);
    args << options;
    Child child(args, environment);
    ASSERT_TRUE(child.waitFor(point ? QByteArray("PAUSED") : QByteArray("STARTED"))) << child.output().toStdString();
    if (!point)
        QThread::usleep(QRandomGenerator::global()->bounded(1, 400000));
    child.kill();
}

// The temporary files of writes in the folder, hidden ones included, by relative path.
inline QStringList temporaryFiles(const QString &root)
{
    QStringList found;
    QDirIterator it(root, {QStringLiteral(".tamvel-*.tmp")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
}

inline int count(const std::map<FileState, int> &census, FileState state)
{
    return census.count(state) ? census.at(state) : 0;
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace CommitCrashRuns
