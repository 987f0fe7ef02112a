#pragma once

// The large change set that the crash test's child process commits: every
// file of a generated project rewritten with a text of another length, plus
// new files. Old and new texts carry the file's number so that any mix-up or
// partial write shows.
#include "workspace/FileChangeSetCommit.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace CommitCrashFixture {

constexpr int existingFiles = 160;
constexpr int createdFiles = 40;

inline QString pathOf(int i)
{
    return QStringLiteral("section%1/page%2.html").arg(i % 7).arg(i);
}

inline QByteArray oldText(int i)
{
    return QByteArray("OLD-") + QByteArray::number(i) + '-' + QByteArray(20000 + i * 13, 'o');
}

inline QByteArray newText(int i)
{
    return QByteArray("NEW-") + QByteArray::number(i) + '-' + QByteArray(31000 + i * 7, 'n');
}

// The step a kill point names on the child's command line.
inline std::optional<FileChangeSetSteps::Step> stepNamed(const QString &name)
{
    using Step = FileChangeSetSteps::Step;
    const std::pair<const char *, Step> steps[] = {{"backup", Step::backup},   {"stage", Step::stage},
                                                   {"journal", Step::journal}, {"replace", Step::replace},
                                                   {"replaced", Step::replaced}, {"done", Step::done},
                                                   {"cleaned", Step::cleaned}};
    for (const auto &[stepName, step] : steps) {
        if (name == QLatin1String(stepName))
            return step;
    }
    return std::nullopt;
}

} // namespace CommitCrashFixture
