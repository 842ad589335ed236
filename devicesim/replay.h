// A recording played back by the simulated device: each read answers what the
// recording shows at that moment of the run, measured from the recorded
// Connect, and the recorded callbacks become the timeline.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions.h"
#include "model.h"
#include "recording/reader.h"

namespace sim {

class Replay {
public:
    explicit Replay(const rec::Recording& recording);

    // The recorded answer of a read at simulated time nowMs (0 at Connect);
    // null when the recording holds none for this function.
    const rec::RecordedCall* At(Function function, int64_t nowMs, bool connected) const;
    // The callbacks at their offsets from the recorded Connect.
    std::vector<TimelineStep> Timeline() const;

private:
    double m_originSeconds = 0;
    std::array<std::vector<rec::RecordedCall>, kFunctionCount> m_reads;
    std::vector<rec::RecordedCallback> m_callbacks;
};

} // namespace sim
