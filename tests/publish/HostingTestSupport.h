#pragma once

// What the hosting tests share: waits between polls answered at once, and
// the hosting error a call ends with.
#include "publish/hosting/HostingRequests.h"
#include "support/TestClock.h"

#include <gtest/gtest.h>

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
