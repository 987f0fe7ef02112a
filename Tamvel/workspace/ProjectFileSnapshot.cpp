#include "workspace/ProjectFileSnapshot.h"

#include "workspace/ProjectPaths.h"

ProjectFileSnapshot::ProjectFileSnapshot(QList<TarnProjectFile> files, QHash<QUuid, QString> contents)
    : m_files(std::move(files))
    , m_contents(std::move(contents))
{
}

void ProjectFileSnapshot::applyWrite(const QString &path, const QString &text)
{
    const std::optional<QString> normalised = sanitizeProjectPath(path);
    if (!normalised)
        return;
    const std::optional<TarnProjectFile> found = findProjectFile(*normalised, m_files);
    if (found) {
        m_contents.insert(found->id, text);
        return;
    }
    // Nothing resolves, so no stored path equals this one even ignoring case
    // uniquely; the path names a new file.
    const QString name = lastPathComponent(*normalised);
    TarnProjectFile file{QUuid::createUuid(), name, *normalised, languageForFileExtension(fileExtension(name)), text};
    m_contents.insert(file.id, text);
    m_files.append(std::move(file));
}

std::optional<QString> ProjectFileSnapshot::snapshotContentForPath(const QString &path) const
{
    const std::optional<TarnProjectFile> found = findProjectFile(path, m_files);
    if (!found)
        return std::nullopt;
    return fileText(*found, m_contents);
}

QString currentTextOf(const TarnProjectFile &file, const ProjectFileContents &contents)
{
    const auto it = contents.constFind(file.id);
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
