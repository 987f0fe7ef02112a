#include "workspace/WrittenFilesMerge.h"

#include "platform/TextUtil.h"
#include "workspace/OpenDirectory.h"

#include <algorithm>
#include <iterator>

WrittenFilesMerge mergeWrittenFiles(const QList<TarnProjectFile> &current, const QHash<QUuid, QString> &currentContents,
                                    const QList<TarnProjectFile> &files, const QHash<QUuid, QString> &contents,
                                    const QSet<QUuid> &writtenIDs)
{
    QHash<QUuid, TarnProjectFile> written;
    for (const TarnProjectFile &file : files) {
        if (writtenIDs.contains(file.id))
            written.insert(file.id, file);
    }
    QList<TarnProjectFile> merged = current;
    QHash<QUuid, QString> mergedContents = currentContents;
    // Removed by the write: in the set, gone from its list.
    QList<TarnProjectFile> removed;
    merged.removeIf([&](const TarnProjectFile &file) {
        if (!writtenIDs.contains(file.id) || written.contains(file.id))
            return false;
        removed.append(file);
        return true;
    });
    for (const QUuid &id : writtenIDs) {
        if (!written.contains(id))
            mergedContents.remove(id);
    }
    // Where each file of the project stands, by id and by path: a change of
    // many files looks each up once, not along the whole list.
    QHash<QUuid, qsizetype> atID;
    QHash<QString, qsizetype> atPath;
    for (qsizetype i = 0; i < merged.size(); ++i) {
        atID.insert(merged.at(i).id, i);
        if (!atPath.contains(merged.at(i).path))
            atPath.insert(merged.at(i).path, i);
    }
    QSet<QUuid> installed = writtenIDs;
    QList<TarnProjectFile> added;
    QList<TarnProjectFile> installedFiles;
    for (const TarnProjectFile &file : std::as_const(written)) {
        // The folder read again meanwhile gave the file another id: the project's record takes the text.
        const qsizetype present = atID.value(file.id, atPath.value(file.path, -1));
        const QString text = contents.value(file.id, file.sampleCode);
        if (present < 0) {
            added.append(file);
            installedFiles.append(file);
            mergedContents.insert(file.id, text);
            continue;
        }
        TarnProjectFile &existing = merged[present];
        if (existing.id != file.id) {
            installed.remove(file.id);
            installed.insert(existing.id);
        } else {
            existing = file;
        }
        installedFiles.append(existing);
        mergedContents.insert(existing.id, text);
    }
    // A removed file whose path another file now takes is not gone from disk.
    if (!removed.isEmpty()) {
        QSet<QString> addedPaths;
        for (const TarnProjectFile &file : std::as_const(added))
            addedPaths.insert(file.path);
        removed.removeIf([&](const TarnProjectFile &file) { return atPath.contains(file.path) || addedPaths.contains(file.path); });
    }
    // The list keeps its order by path; a file the write made goes to its place in it.
    const auto byPath = [](const TarnProjectFile &a, const TarnProjectFile &b) { return TextUtil::naturalLess(a.path, b.path); };
    if (!added.isEmpty()) {
        std::stable_sort(added.begin(), added.end(), byPath);
        if (std::is_sorted(merged.cbegin(), merged.cend(), byPath)) {
            QList<TarnProjectFile> placed;
            placed.reserve(merged.size() + added.size());
            std::merge(merged.cbegin(), merged.cend(), added.cbegin(), added.cend(), std::back_inserter(placed), byPath);
            merged = std::move(placed);
        } else {
            merged << added;
            sortProjectFiles(merged);
        }
    }
    return {std::move(merged), std::move(mergedContents), std::move(installed), std::move(installedFiles),
            std::move(removed)};
}
