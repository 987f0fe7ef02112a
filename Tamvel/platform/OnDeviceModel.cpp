#include "platform/OnDeviceModel.h"

OnDeviceModel::Availability SystemOnDeviceModel::availability() const
{
    return {false, QStringLiteral("This system has no on-device language model.")};
}

QCoro::Task<std::optional<QJsonObject>> SystemOnDeviceModel::respond(Request)
{
    co_return std::nullopt;
}
