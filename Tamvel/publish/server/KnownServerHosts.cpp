/*
 * Keeps a JSON object on disk that maps a host and port to a fingerprint. Nothing is cached: a
 * lookup reads the file afresh, and remembering a host rewrites the whole object with one entry
 * added or replaced.
 */
#include "publish/server/KnownServerHosts.h"

#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

QString hostKey(const QString &host, quint16 port)
{
    // The brackets keep an IPv6 address's own colons apart from the port: ::1 and 22 give
    // [::1]:22.
    return u'[' + host + QStringLiteral("]:") + QString::number(port);
}

QJsonObject readHosts(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    // Text that doesn't parse as a JSON object gives an empty one, so every host then counts as
    // unknown.
    return QJsonDocument::fromJson(in.readAll()).object();
}

} // namespace

QString KnownServerHosts::defaultFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("known_hosts.json"));
}

KnownServerHosts::KnownServerHosts(QString file)
    : m_file(std::move(file))
{
}

std::optional<QString> KnownServerHosts::fingerprint(const QString &host, quint16 port) const
{
    const QJsonValue value = readHosts(m_file).value(hostKey(host, port));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

bool KnownServerHosts::remember(const QString &host, quint16 port, const QString &fingerprint)
{
    QJsonObject hosts = readHosts(m_file);
    hosts.insert(hostKey(host, port), fingerprint);
    if (!QDir().mkpath(QFileInfo(m_file).absolutePath()))
        return false;
    // The servers the person publishes to are theirs to know: made private
    // before the first write, whose mode every later one keeps.
    if (!QFileInfo::exists(m_file) && !QFileInfo(m_file).isSymLink())
        (void)PrivateFiles::writeNewFile(m_file, {});
    PrivateFiles::setFileMode(m_file);
    QSaveFile out(m_file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(QJsonDocument(hosts).toJson(QJsonDocument::Indented));
    // A failed write above makes commit return false and leaves the old file in place.
    return out.commit();
}
