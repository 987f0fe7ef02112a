#include "platform/OnDeviceModel.h"

namespace {

class SystemOnDeviceModel : public OnDeviceModel
{
public:
    Availability availability() const override
    {
        return {false, QStringLiteral("This system has no on-device language model.")};
    }

    QCoro::Task<std::optional<QJsonObject>> respond(Request) override { co_return std::nullopt; }
};

} // namespace

OnDeviceModel &OnDeviceModel::shared()
{
    static SystemOnDeviceModel system;
    return system;
}
