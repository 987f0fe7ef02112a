#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

// JSON objects written with their keys in a given order (QJsonObject sorts
// them), for request bodies whose peers document a key order.
namespace OrderedJson {

using Field = std::pair<QString, QByteArray>; // key, already-written value

QByteArray value(const QJsonValue &value);
QByteArray object(const QList<Field> &fields);
QByteArray array(const QList<QByteArray> &elements);

} // namespace OrderedJson
