/*
 * Turns the JSON bytes of one reply into a TamvelChatResponse, or into nothing plus a reason.
 * decode parses the bytes, requires an object at the top, then reads the members one after another
 * and stops at the first bad one. integralValue supplies the whole-number check for the two credit
 * members.
 */
#include "account/TamvelChatResponse.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace TamvelJson {

std::optional<qint64> integralValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Qt keeps integers that fit in 64 bits exact; -1 tells a real -1 from a miss.
    const qint64 whole = value.toInteger(-1);
    if (whole != -1 || value.toDouble() == -1.0)
        return whole;
    return std::nullopt;
}

} // namespace TamvelJson

std::optional<TamvelChatResponse> TamvelChatResponse::decode(QByteArrayView json, QString *error)
{
    // A null error pointer just drops the reason. On success nothing is written to *error, so
    // callers should go by the returned value.
    const auto fail = [error](const QString &why) -> std::optional<TamvelChatResponse> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json.toByteArray(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return fail(QStringLiteral("The data isn't valid JSON: %1 at offset %2.")
                        .arg(parseError.errorString())
                        .arg(parseError.offset));
    if (!document.isObject())
        return fail(QStringLiteral("Expected a JSON object."));
    const QJsonObject object = document.object();

    TamvelChatResponse response;
    const QJsonValue text = object.value(QLatin1String("text"));
    // Unlike the other members, a null here is an error too: it isn't undefined, so it gets the
    // "not a string" message.
    if (!text.isString())
        return fail(text.isUndefined() ? QStringLiteral("No value for the key \"text\".")
                                       : QStringLiteral("The key \"text\" is not a string."));
    response.text = text.toString();

    const auto optionalText = [&](const char *key, std::optional<QString> &field) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return true;
        if (!value.isString())
            return false;
        field = value.toString();
        return true;
    };
    const auto optionalInteger = [&](const char *key, std::optional<qint64> &field) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            return true;
        // A value that is present but not whole, such as 12.5, leaves the field empty, and the
        // false result then fails the whole record.
        field = TamvelJson::integralValue(value);
        return field.has_value();
    };
    for (const auto &[key, field] : {std::pair{"model_deployed", &response.modelDeployed},
                                     std::pair{"engine_label", &response.engineLabel}}) {
        if (!optionalText(key, *field))
            return fail(QStringLiteral("The key \"%1\" is not a string.").arg(QLatin1String(key)));
    }
    for (const auto &[key, field] : {std::pair{"credits_used", &response.creditsUsed},
                                     std::pair{"credits_remaining", &response.creditsRemaining}}) {
        if (!optionalInteger(key, *field))
            return fail(QStringLiteral("The key \"%1\" is not a whole number.").arg(QLatin1String(key)));
    }
    return response;
}
