#include "models/ProjectModelLockStore.h"

#include "platform/AppLog.h"
#include "platform/JsonUtil.h"
#include "platform/ProjectPathSafety.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

namespace ProjectModelLockStore {

namespace {

const QString lockRelativePath = QStringLiteral(".tamvel/model-lock.json");
constexpr qint64 maxLockBytes = 1 << 20;
const QString keyLockedAt = QStringLiteral("lockedAt");
const QString keyLocked = QStringLiteral("lockedToTamvelAI");
const QString keyReason = QStringLiteral("reason");

// Internet date-time with whole seconds and a zone (Z or a numeric offset).
std::optional<QDateTime> parseLockDate(const QString &text)
{
    static const QRegularExpression wholeSeconds(
        QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    if (!wholeSeconds.match(text).hasMatch())
        return std::nullopt;
    return JsonUtil::parseIsoDate(text);
}

} // namespace

QString modelLockPath(const QString &projectFolder)
{
    return QDir(projectFolder).filePath(lockRelativePath);
}

std::optional<ModelLock> decodeModelLock(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue locked = object.value(keyLocked);
    const QJsonValue reason = object.value(keyReason);
    const QJsonValue lockedAt = object.value(keyLockedAt);
    if (!locked.isBool() || !reason.isString() || !lockedAt.isString())
        return std::nullopt;
    const auto date = parseLockDate(lockedAt.toString());
    if (!date)
        return std::nullopt;
    return ModelLock{locked.toBool(), reason.toString(), *date};
}

QByteArray encodeModelLock(const ModelLock &lock)
{
    QJsonObject object;
    object.insert(keyLockedAt, JsonUtil::isoDate(lock.lockedAt));
    object.insert(keyLocked, lock.lockedToTamvelAI);
    object.insert(keyReason, lock.reason);
    return JsonUtil::prettySorted(object);
}

std::optional<ModelLock> readProjectModelLock(const QString &projectFolder)
{
    const std::optional<QString> path = ProjectPathSafety::confinedExistingFile(projectFolder, lockRelativePath);
    if (!path)
        return std::nullopt;
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return decodeModelLock(file.read(maxLockBytes));
}

void saveProjectModelLock(const QString &projectFolder, const QString &reason)
{
    if (const auto existing = readProjectModelLock(projectFolder); existing && existing->lockedToTamvelAI)
        return;
    const ModelLock lock{true, reason,
                         QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), QTimeZone::utc())};
    if (const auto saved = ProjectPathSafety::writeConfinedFile(projectFolder, lockRelativePath, encodeModelLock(lock));
        !saved) {
        qCWarning(logProjectIO, "Tamvel couldn't save the Tamvel AI model lock: %s",
                  qUtf8Printable(saved.error().reason));
        return;
    }
    qCInfo(logProjectIO, "Project locked to Tamvel AI: %s", qUtf8Printable(reason));
}

} // namespace ProjectModelLockStore
