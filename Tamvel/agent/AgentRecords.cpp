#include "agent/AgentRecords.h"

#include "agent/AgentResources.h"
#include "platform/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>
#include <limits>

namespace StructuredCodeAgent {

const QJsonObject &planSchema()
{
    static const QJsonObject schema = AgentResources::schema(QStringLiteral("plan"));
    return schema;
}

const QJsonObject &fileSchema()
{
    static const QJsonObject schema = AgentResources::schema(QStringLiteral("file"));
    return schema;
}

const QJsonObject &regionSchema()
{
    static const QJsonObject schema = AgentResources::schema(QStringLiteral("region"));
    return schema;
}

const QJsonObject &editsSchema()
{
    static const QJsonObject schema = AgentResources::schema(QStringLiteral("edits"));
    return schema;
}

QString unwrapStructuredReply(const QString &text)
{
    const QString trimmed = TextUtil::trimmedWhitespaceAndNewlines(text);
    const QLatin1String fence("```");
    if (!trimmed.startsWith(fence))
        return trimmed;
    const qsizetype firstLineFeed = trimmed.indexOf(u'\n');
    if (firstLineFeed < 0)
        return trimmed;
    const qsizetype lastFence = trimmed.lastIndexOf(fence);
    if (lastFence <= firstLineFeed)
        return trimmed;
    return trimmed.mid(firstLineFeed + 1, lastFence - firstLineFeed - 1);
}

namespace {

QJsonObject decodeObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(unwrapStructuredReply(text).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw DecodingError("not JSON");
    if (!document.isObject())
        throw DecodingError("not a JSON object");
    return document.object();
}

QString stringMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        throw DecodingError("a text member is missing or not text");
    return value.toString();
}

qint64 integerMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        throw DecodingError("a whole-number member is missing or not a number");
    const double number = value.toDouble();
    if (std::trunc(number) != number || std::abs(number) > 9.0e15)
        throw DecodingError("a whole-number member is not a whole number");
    return static_cast<qint64>(number);
}

QJsonArray arrayMember(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isArray())
        throw DecodingError("a list member is missing or not a list");
    return value.toArray();
}

QJsonObject objectElement(const QJsonValue &value)
{
    if (!value.isObject())
        throw DecodingError("a list element is not an object");
    return value.toObject();
}

} // namespace

template<>
Plan decodeStructuredReply<Plan>(const QString &text)
{
    const QJsonObject object = decodeObject(text);
    Plan plan;
    plan.summary = stringMember(object, QStringLiteral("summary"));
    for (const QJsonValue &element : arrayMember(object, QStringLiteral("targets"))) {
        const QJsonObject target = objectElement(element);
        plan.targets.append({stringMember(target, QStringLiteral("file_id")),
                             stringMember(target, QStringLiteral("new_path")),
                             stringMember(target, QStringLiteral("purpose"))});
    }
    return plan;
}

template<>
FileResult decodeStructuredReply<FileResult>(const QString &text)
{
    return {stringMember(decodeObject(text), QStringLiteral("content"))};
}

template<>
RegionResult decodeStructuredReply<RegionResult>(const QString &text)
{
    const QJsonObject object = decodeObject(text);
    return {integerMember(object, QStringLiteral("start_line")), integerMember(object, QStringLiteral("end_line"))};
}

template<>
EditResult decodeStructuredReply<EditResult>(const QString &text)
{
    EditResult result;
    for (const QJsonValue &element : arrayMember(decodeObject(text), QStringLiteral("edits"))) {
        const QJsonObject edit = objectElement(element);
        result.edits.append({stringMember(edit, QStringLiteral("find")), stringMember(edit, QStringLiteral("replace"))});
    }
    return result;
}

} // namespace StructuredCodeAgent
