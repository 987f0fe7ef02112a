/*
 * Loads canned chat replies from the source tree and builds project files in memory.
 */
#pragma once

#include "support/QStringPrinting.h"
#include "workspace/TarnProjectFile.h"

#include <QFile>
#include <QHash>
#include <QString>
#include <QUuid>

#include <ostream>

// Small fixtures shared by the chat tests.
namespace ChatTestSupport {

inline QString readReply(const QString &name)
{
    QFile file(qEnvironmentVariable("TAMVEL_SOURCE_DIR") + QStringLiteral("/tests/chat/replies/") + name);
    // A file that cannot be opened gives an empty string and raises no test failure here.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

inline TarnProjectFile projectFile(const QString &path, const QString &text)
{
    TarnProjectFile file;
    // A new id on each call, so equal paths still differ.
    file.id = QUuid::createUuid();
    file.path = path;
    file.name = lastPathComponent(path);
    file.language = languageForFileExtension(fileExtension(file.name));
    file.sampleCode = text;
    return file;
}

} // namespace ChatTestSupport
