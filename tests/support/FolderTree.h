#pragma once
// Folder trees of a test: files written with the folders they need, and
// every file and folder below a folder read back with its bytes.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

// The test fails where the file can't be made.
inline void writeFileWithFolders(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// Every file and folder below a folder with its bytes, links as their
// targets: compared before and after to prove nothing else changed.

inline QMap<QString, QByteArray> folderTree(const QString &folder)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString key = QDir(folder).relativeFilePath(path);
        if (info.isSymLink()) {
            entries.insert(key, "link:" + info.symLinkTarget().toUtf8());
        } else if (info.isDir()) {
            entries.insert(key, "dir");
        } else {
            QFile file(path);
            entries.insert(key, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
    }
    return entries;
}
