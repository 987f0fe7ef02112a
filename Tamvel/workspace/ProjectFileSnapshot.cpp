/*
 * Applies writes in memory to a list of project files, with their texts kept by id and a path
 * index for lookups. The index answers with positions in the list, so the two must grow together
 * and in the same order.
 */
#include "workspace/ProjectFileSnapshot.h"

#include "workspace/ProjectPaths.h"

// The index is built from m_files because the parameter has been moved from by then; m_files must
// therefore be declared before m_index.
ProjectFileSnapshot::ProjectFileSnapshot(QList<TarnProjectFile> files, QHash<QUuid, QString> contents)
    : m_files(std::move(files))
    , m_contents(std::move(contents))
    , m_index(m_files)
{
}

void ProjectFileSnapshot::applyWrite(const QString &path, const QString &text)
{
    const std::optional<QString> normalised = sanitizeProjectPath(path);
    if (!normalised)
        return;
    if (const TarnProjectFile *found = fileForWrite(*normalised)) {
        // Only the text table changes; the file keeps its id, path and sampleCode.
        m_contents.insert(found->id, text);
        return;
    }
    // No file is at this path, nor one that leaves a leading folder of it out: a new file.
    const QString name = lastPathComponent(*normalised);
    TarnProjectFile file{QUuid::createUuid(), name, *normalised, languageForFileExtension(fileExtension(name)), text};
    m_contents.insert(file.id, text);
    // Must come before the move below, which may leave file without its path.
    m_index.append(file);
    m_files.append(std::move(file));
}

const TarnProjectFile *ProjectFileSnapshot::fileForWrite(const QString &path) const
{
    const std::optional<qsizetype> found = m_index.findForWrite(path);
    // The pointer leads into m_files and holds only until the list next changes, as when a write
    // adds a file.
    return found ? &m_files.at(*found) : nullptr;
}

QList<const TarnProjectFile *> ProjectFileSnapshot::filesTakenFor(const QString &sanitizedPath) const
{
    QList<const TarnProjectFile *> files;
    for (const qsizetype position : m_index.sameOrEndingWith(sanitizedPath))
        files.append(&m_files.at(position));
    return files;
}

std::optional<QString> ProjectFileSnapshot::snapshotContentForPath(const QString &path) const
{
    const TarnProjectFile *found = fileForWrite(path);
    if (!found)
        return std::nullopt;
    return fileText(*found, m_contents);
}

QString currentTextOf(const TarnProjectFile &file, const ProjectFileContents &contents)
{
    const auto it = contents.constFind(file.id);
    // An entry with empty text still wins; sampleCode is used only when the table has no entry.
    return it != contents.cend() ? *it : file.sampleCode;
}

QStringList currentTextsExcept(const QUuid &excluded, const QList<TarnProjectFile> &files,
                               const ProjectFileContents &contents)
{
    QStringList texts;
    for (const TarnProjectFile &file : files)
        if (file.id != excluded)
            texts.append(currentTextOf(file, contents));
    return texts;
}
