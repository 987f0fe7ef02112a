#pragma once

// Archives read back as an unzipper that follows the format reads them:
// Python's zipfile, which takes a name as UTF-8 only when the entry says so
// (and as code page 437 otherwise).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>

namespace ziptest {

struct ZipEntry
{
    QString name;
    bool markedUtf8 = false;
    bool isLink = false;
    bool isFolder = false;
    QByteArray content; // of a file, or a link's target
    quint32 mode = 0;   // the permission bits the archive keeps

    bool operator==(const ZipEntry &) const = default;
};

inline QList<ZipEntry> readZipBack(const QString &archive)
{
    static const char script[] = R"(
import base64, json, stat, sys, zipfile
entries = []
with zipfile.ZipFile(sys.argv[1]) as archive:
    for info in archive.infolist():
        entries.append({"name": info.filename, "utf8": bool(info.flag_bits & 0x800),
                        "link": stat.S_ISLNK(info.external_attr >> 16), "folder": info.is_dir(),
                        "mode": (info.external_attr >> 16) & 0o7777,
                        "content": base64.b64encode(archive.read(info)).decode()})
print(json.dumps(entries))
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(script), archive});
    python.waitForFinished(-1);
    QList<ZipEntry> entries;
    for (const QJsonValue &value : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        const QJsonObject entry = value.toObject();
        entries.append({entry.value(QStringLiteral("name")).toString(), entry.value(QStringLiteral("utf8")).toBool(),
                        entry.value(QStringLiteral("link")).toBool(), entry.value(QStringLiteral("folder")).toBool(),
                        QByteArray::fromBase64(entry.value(QStringLiteral("content")).toString().toLatin1()),
                        quint32(entry.value(QStringLiteral("mode")).toInt())});
    }
    return entries;
}

} // namespace ziptest
