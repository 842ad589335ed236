// Milliseconds on the steady clock: the daemon's own time, which its parts
// take as a function so that the tests can hand them a virtual one.
#pragma once

#include <chrono>
#include <cstdint>

namespace monitord {

inline int64_t SteadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace monitord
