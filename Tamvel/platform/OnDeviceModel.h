#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// An on-device language model: its availability and one prompt answered with
// structured content. The composition owns the system's and hands it to its
// users; tests hand them one of their own.
class OnDeviceModel
{
public:
    struct Availability
    {
        bool available = false;
        QString reason; // why not, when unavailable
        bool operator==(const Availability &) const = default;
    };

    // One request: a fresh session with these instructions, the prompt, and
    // the JSON schema that the answer's object must follow.
    struct Request
    {
        QString instructions;
        QString prompt;
        QJsonObject schema;
        bool operator==(const Request &) const = default;
    };

    virtual ~OnDeviceModel() = default;

    virtual Availability availability() const = 0;
    // The generated object, or none when the model fails or is unavailable.
    virtual QCoro::Task<std::optional<QJsonObject>> respond(Request request) = 0;
};

// The operating system's model. Linux offers none, so it reports itself
// unavailable and callers take their fallback path.
class SystemOnDeviceModel : public OnDeviceModel
{
public:
    Availability availability() const override;
    QCoro::Task<std::optional<QJsonObject>> respond(Request request) override;
};
