#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

// Pins a project to the product's own service through `.tamvel/model-lock.json`.
namespace ProjectModelLockStore {

struct ModelLock
{
    bool lockedToTamvelAI = false;
    QString reason;
    QDateTime lockedAt; // whole seconds, UTC

    friend bool operator==(const ModelLock &a, const ModelLock &b)
    {
        return a.lockedToTamvelAI == b.lockedToTamvelAI && a.reason == b.reason && a.lockedAt == b.lockedAt;
    }
};

// The lock file of a project folder.
QString modelLockPath(const QString &projectFolder);

// Strict decoding: all three keys with their JSON types, an internet
// date-time without fractions. Anything else is no lock.
std::optional<ModelLock> decodeModelLock(const QByteArray &data);
QByteArray encodeModelLock(const ModelLock &lock);

// A missing, unreadable or undecodable file means no lock, silently.
std::optional<ModelLock> readProjectModelLock(const QString &projectFolder);

// Pins the project unless it is pinned already; failures end in one log line.
void saveProjectModelLock(const QString &projectFolder, const QString &reason);

} // namespace ProjectModelLockStore
