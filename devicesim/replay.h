// A recording played back by the simulated device: each read answers what the
// recording shows at that moment of the run, measured from the recorded
// Connect, and the recorded callbacks become the timeline. Only the reads are
// kept, each in a few dozen bytes, so a large recording costs a fraction of
// its size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devicesim/functions.h"
#include "devicesim/model.h"
#include "recording/reader.h"

namespace sim {

class Replay {
public:
    explicit Replay(const rec::Recording& recording);
    // Reads the recording at path line by line; null with why when refused.
    static std::unique_ptr<Replay> Load(const std::string& path, std::string& why);

    // The recorded answer of a read at simulated time nowMs (0 at Connect);
    // empty when the recording holds none for this function.
    std::optional<rec::RecordedCall> At(Function function, int64_t nowMs, bool connected) const;
    // The callbacks at their offsets from the recorded Connect.
    std::vector<TimelineStep> Timeline() const;

private:
    // One recorded read.
    struct Read {
        double at = 0;
        int32_t result = 0;
        int32_t out[4] = {};
        int32_t text = -1; // index in m_texts
        uint8_t outCount = 0;
        uint8_t outNull = 0; // bit i: out-value i was null
        bool hasOut = false;
    };

    Replay() = default;
    void Add(const rec::RecordedCall& call);
    void Finish(const std::optional<std::array<int32_t, 2>>& libraryVersion);

    bool m_connectSeen = false;
    double m_originSeconds = 0;
    std::array<std::vector<Read>, kFunctionCount> m_reads;
    std::vector<std::string> m_texts;
    std::vector<rec::RecordedCallback> m_callbacks;
};

} // namespace sim
