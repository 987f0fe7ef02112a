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

std::shared_ptr<OnDeviceModel> &installed()
{
    static std::shared_ptr<OnDeviceModel> model;
    return model;
}

} // namespace

OnDeviceModel &OnDeviceModel::shared()
{
    static SystemOnDeviceModel system;
    if (installed())
        return *installed();
    return system;
}

void OnDeviceModel::setSharedForTesting(std::shared_ptr<OnDeviceModel> model)
{
    installed() = std::move(model);
}
