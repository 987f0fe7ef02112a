#include "models/OrderedJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace OrderedJson {

QByteArray value(const QJsonValue &value)
{
    // QJsonDocument writes only arrays and objects: wrap and unwrap.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray object(const QList<Field> &fields)
{
    QByteArray text = "{";
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            text += ',';
        text += value(fields[i].first) + ':' + fields[i].second;
    }
    return text + '}';
}

QByteArray array(const QList<QByteArray> &elements)
{
    QByteArray text = "[";
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0)
            text += ',';
        text += elements[i];
    }
    return text + ']';
}

} // namespace OrderedJson
