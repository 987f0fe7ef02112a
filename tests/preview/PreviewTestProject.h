#pragma once

// A project folder in a temporary directory, with its file list as the main
// window would hand it to the preview.
#include "workspace/TarnProjectFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <QUuid>

class PreviewTestProject
{
public:
    PreviewTestProject() : m_root(m_dir.filePath(QStringLiteral("site"))) { QDir().mkpath(m_root); }

    QString root() const { return m_root; }
    QString outside(const QString &name) const { return m_dir.filePath(name); }

    // Writes a file to disk and lists it as a project file (unless hidden from the list).
    TarnProjectFile add(const QString &path, const QByteArray &content, bool listed = true)
    {
        write(path, content);
        const QString name = path.section(u'/', -1);
        TarnProjectFile file{QUuid::createUuid(), name, path, languageFor(name), QString::fromUtf8(content)};
        if (listed)
            files.append(file);
        return file;
    }

    void write(const QString &path, const QByteArray &content) const
    {
        const QString full = m_root + u'/' + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile file(full);
        file.open(QIODevice::WriteOnly);
        file.write(content);
    }

    // As the folder scan gives it.
    static TarnProjectLanguage languageFor(const QString &name) { return languageForFileExtension(fileExtension(name)); }

    QList<TarnProjectFile> files;
    QHash<QUuid, QString> contents;

private:
    QTemporaryDir m_dir;
    QString m_root;
};
