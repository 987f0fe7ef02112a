#pragma once

#include "workspace/TarnProjectFile.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

// The project's files and texts with a write's taken in: the files it made,
// changed or removed (writtenIDs, as files and contents have them) replace
// or join those of the project as it is now, and what changed here while the
// write ran stays. The list keeps its order by path.
struct WrittenFilesMerge
{
    QList<TarnProjectFile> files;
    QHash<QUuid, QString> contents;
    // The written files' ids in the merged list: a file the folder read
    // again meanwhile gave another id keeps that one.
    QSet<QUuid> installed;
    // Those files as the merged list holds them, and the files the write
    // removed as the project listed them (none other stands at their path
    // now): what taking the merge in looks at, rather than the whole list.
    QList<TarnProjectFile> installedFiles;
    QList<TarnProjectFile> removed;
};

WrittenFilesMerge mergeWrittenFiles(const QList<TarnProjectFile> &current, const QHash<QUuid, QString> &currentContents,
                                    const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &contents,
                                    const QSet<QUuid> &writtenIDs);
