// Shared by the exported functions: the connection check and argument checks.
#pragma once

#include <mutex>

#include "model.h"

namespace sim::api {

constexpr int32_t kOk = 1;
constexpr int32_t kFail = 0;

// Runs fn under the device lock when connected; the microcontroller is
// unreachable otherwise.
template <class Fn>
int32_t WithDevice(Fn&& fn)
{
    sim::Device& device = sim::Device::Instance();
    std::lock_guard lock(device.mutex);
    if (!device.connected)
        return kFail;
    return fn(device) ? kOk : kFail;
}

inline bool InRange(int32_t value, int32_t lo, int32_t hi)
{
    return value >= lo && value <= hi;
}

template <class... Out>
inline bool AllValid(Out*... out)
{
    return ((out != nullptr) && ...);
}

} // namespace sim::api
