#pragma once

// What the hosting tests share: waits between polls answered at once, and
// the hosting error a call ends with.
#include "publish/hosting/HostingRequests.h"

#include <gtest/gtest.h>

class InstantPauses final : public Pauses
{
public:
    int count = 0;
    QCoro::Task<void> pause(std::chrono::milliseconds, CancelToken) override
    {
        ++count;
        co_return;
    }
};

template<typename Call>
HostingDeployError hostingError(Call call)
{
    try {
        call();
    } catch (const HostingDeployError &error) {
        return error;
    }
    ADD_FAILURE() << "no error";
    return HostingDeployError::api(QString());
}
