#pragma once

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// The operating system's on-device language model: its availability and one
// prompt answered with structured content. Linux offers none, so the system's
// model reports itself unavailable and callers take their fallback path;
// tests install a model of their own.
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

    // The model in use; the system's unless a test installed another.
    static OnDeviceModel &shared();
    // Installs model for the rest of the process (nullptr restores the system's).
    static void setSharedForTesting(std::shared_ptr<OnDeviceModel> model);
};
