/*
 * Defines the JSON shapes the quick edit asks models for and turns the replies back into plain
 * structs. A schema and its decoder name the same keys, so a key changed in one must change in the
 * other. Decoding is strict about shape, since a missing key or a value that isn't a string
 * rejects the whole reply, but it doesn't check an action against the listed words; the code that
 * applies the answer does that.
 */
#include "quickedit/QuickEditResults.h"

#include "agent/AgentRecords.h"
#include "platform/TextUtil.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace InspectQuickEdit {

namespace {

QJsonObject stringType() { return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}; }

QJsonObject stringEnum(const QStringList &values)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("string")},
                       {QStringLiteral("enum"), QJsonArray::fromStringList(values)}};
}

// Extra keys are ruled out by additionalProperties, and callers list every property as required,
// so a reply that follows the schema has exactly the keys given.
QJsonObject objectSchema(const QJsonObject &properties, const QStringList &required)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                       {QStringLiteral("properties"), properties},
                       {QStringLiteral("required"), QJsonArray::fromStringList(required)},
                       {QStringLiteral("additionalProperties"), false}};
}

// A syntax error and valid JSON of another kind, such as a bare array or string, both give none.
std::optional<QJsonObject> parseObject(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// Every key required and a string.
std::optional<QStringList> strings(const QJsonObject &object, const QStringList &keys)
{
    // Values come back in the order of the keys, not of the JSON text. The decoders pick them by
    // index, so their key lists must keep the order of the struct's fields.
    QStringList values;
    for (const QString &key : keys) {
        // A missing key reads as an undefined value, which isn't a string, so it fails like a
        // number or null would. An empty string passes.
        const QJsonValue value = object.value(key);
        if (!value.isString())
            return std::nullopt;
        values.append(value.toString());
    }
    return values;
}

} // namespace

const QJsonObject &quickEditResultSchema()
{
    // Built on the first call and kept, so the returned reference stays valid and later calls cost
    // nothing.
    static const QJsonObject schema = [] {
        const QJsonObject item = objectSchema(
            {{QStringLiteral("path"), stringType()}, {QStringLiteral("find"), stringType()},
             {QStringLiteral("replace"), stringType()}},
            {QStringLiteral("path"), QStringLiteral("find"), QStringLiteral("replace")});
        const QJsonObject edits{{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), item}};
        return objectSchema({{QStringLiteral("edits"), edits}}, {QStringLiteral("edits")});
    }();
    return schema;
}

// The content is required even for "skip", where the prompt asks for an empty string.
const QJsonObject &snippetEditResultSchema()
{
    static const QJsonObject schema = objectSchema(
        {{QStringLiteral("action"), stringEnum({QStringLiteral("replace"), QStringLiteral("skip")})},
         {QStringLiteral("content"), stringType()}},
        {QStringLiteral("action"), QStringLiteral("content")});
    return schema;
}

// All five keys are required whatever the action is, because the decoder insists on each. The ones
// an action doesn't use come as empty strings.
const QJsonObject &microResultSchema()
{
    static const QJsonObject schema = objectSchema(
        {{QStringLiteral("action"), stringEnum({QStringLiteral("remove_class"), QStringLiteral("replace_class"),
                                                QStringLiteral("add_rule"), QStringLiteral("none")})},
         {QStringLiteral("class_name"), stringType()},
         {QStringLiteral("replacement_class"), stringType()},
         {QStringLiteral("css_property"), stringType()},
         {QStringLiteral("css_value"), stringType()}},
        {QStringLiteral("action"), QStringLiteral("class_name"), QStringLiteral("replacement_class"),
         QStringLiteral("css_property"), QStringLiteral("css_value")});
    return schema;
}

std::optional<QList<QuickEditResult::Edit>> decodeQuickEditReply(const QString &reply)
{
    const std::optional<QJsonObject> object = parseObject(StructuredCodeAgent::unwrapStructuredReply(reply));
    if (!object || !object->value(QStringLiteral("edits")).isArray())
        return std::nullopt;
    QList<QuickEditResult::Edit> edits;
    // One malformed entry rejects the whole reply, so a partly read list of edits is never
    // applied. An empty array is readable and gives an empty list, which differs from none.
    for (const QJsonValue &entry : object->value(QStringLiteral("edits")).toArray()) {
        if (!entry.isObject())
            return std::nullopt;
        const auto values =
            strings(entry.toObject(), {QStringLiteral("path"), QStringLiteral("find"), QStringLiteral("replace")});
        if (!values)
            return std::nullopt;
        edits.append({values->at(0), values->at(1), values->at(2)});
    }
    return edits;
}

std::optional<SnippetEditResult> decodeSnippetEditResult(const QString &reply)
{
    const auto object = parseObject(TextUtil::trimmedWhitespaceAndNewlines(reply));
    if (!object)
        return std::nullopt;
    const auto values = strings(*object, {QStringLiteral("action"), QStringLiteral("content")});
    if (!values)
        return std::nullopt;
    // The action is passed on unchecked; rewriteElementSnippets treats anything but "replace" as a
    // skip.
    return SnippetEditResult{values->at(0), values->at(1)};
}

std::optional<MicroResult> decodeMicroResult(const QString &reply)
{
    const auto object = parseObject(TextUtil::trimmedWhitespaceAndNewlines(reply));
    if (!object)
        return std::nullopt;
    const auto values = strings(*object, {QStringLiteral("action"), QStringLiteral("class_name"),
                                          QStringLiteral("replacement_class"), QStringLiteral("css_property"),
                                          QStringLiteral("css_value")});
    if (!values)
        return std::nullopt;
    // The fields are filled by position from the key list above. An unknown action still decodes
    // here and is turned down in applyMicroAction.
    return MicroResult{values->at(0), values->at(1), values->at(2), values->at(3), values->at(4)};
}

} // namespace InspectQuickEdit
