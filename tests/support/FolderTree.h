#pragma once
// Every file and folder below a folder with its bytes, links as their
// targets: compared before and after to prove nothing else changed.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>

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
