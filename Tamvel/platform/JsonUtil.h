#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// The program's own JSON files: pretty-printed, sorted keys, ISO-8601 dates.
namespace JsonUtil {

// Pretty-printed with sorted keys (QJsonObject keeps keys sorted).
QByteArray prettySorted(const QJsonDocument &document);
QByteArray prettySorted(const QJsonObject &object);

// "2026-12-16T20:57:56Z": whole seconds, UTC.
QString isoDate(const QDateTime &date);
// Strict reading of the form isoDate writes (fractions and offsets accepted); none when malformed.
std::optional<QDateTime> parseIsoDate(const QString &text);

// Upper-case UUID text without braces, "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
QString uuidText(const QUuid &uuid);
// Accepts any case, with or without braces; none when malformed.
std::optional<QUuid> parseUuid(const QString &text);

} // namespace JsonUtil
