#pragma once

// An on-device model whose availability and answer a test sets.
#include "platform/OnDeviceModel.h"

#include <QList>

class FakeOnDeviceModel : public OnDeviceModel
{
public:
    Availability state{true, {}};
    std::optional<QJsonObject> answer;
    QList<Request> requests;

    Availability availability() const override { return state; }

    QCoro::Task<std::optional<QJsonObject>> respond(Request request) override
    {
        requests.append(request);
        co_return state.available ? answer : std::nullopt;
    }
};
