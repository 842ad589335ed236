// A timer service on virtual time: nothing fires until the test advances the
// clock, and due timers fire in order of due time, then of arming.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/services.h"

class VirtualClock final : public fw::TimerService {
public:
    int64_t Now() const { return m_now; }
    // Fires every timer due within the next ms milliseconds, then stands at now + ms.
    void Advance(int64_t ms);

    void SetTimer(fw::TimerTarget* target, uint32_t id, uint32_t periodMs) override;
    void KillTimer(fw::TimerTarget* target, uint32_t id) override;
    void KillAllTimers(fw::TimerTarget* target) override;

    bool IsArmed(const fw::TimerTarget* target, uint32_t id) const;
    // Due time of an armed timer, or -1.
    int64_t DueTime(const fw::TimerTarget* target, uint32_t id) const;

private:
    struct Entry {
        fw::TimerTarget* target;
        uint32_t id;
        uint32_t period;
        int64_t due;
        uint64_t seq;
    };
    std::vector<Entry> m_entries;
    int64_t m_now = 0;
    uint64_t m_seq = 0;
};
