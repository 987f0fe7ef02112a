#pragma once

#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <optional>

// One finished answer of the product's cloud AI: the whole text, the model
// and engine that served it and the credits it cost.
struct TamvelChatResponse
{
    QString text;
    std::optional<QString> modelDeployed;
    std::optional<QString> engineLabel;
    std::optional<qint64> creditsUsed;
    std::optional<qint64> creditsRemaining;

    bool operator==(const TamvelChatResponse &) const = default;

    // "text" is required; the rest may be absent or null. A member of the
    // wrong type fails the whole record, and *error says which.
    static std::optional<TamvelChatResponse> decode(QByteArrayView json, QString *error = nullptr);
};

namespace TamvelJson {

// A JSON number with an integral value that fits in 64 bits; none for
// anything else (a fraction, 1e300, a string).
std::optional<qint64> integralValue(const QJsonValue &value);

} // namespace TamvelJson
