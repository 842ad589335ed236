// The counters a fleet alerts on, kept across restarts and power cycles: the
// event and alarm counts, their last times and the device losses, in one
// file in the service's state folder. Read back before the callbacks start,
// so they only ever rise; rewritten whole after a change, at most once a
// second, by a thread of its own, never by a callback.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "monitord/log.h"
#include "monitord/metrics.h"

namespace monitord {

inline constexpr const char* kCounterStateName = "monitord-counters";
inline constexpr int64_t kCounterStateEveryMs = 1000;

// The file's text for these counters.
std::string RenderCounterState(const Counters& counters);
// Sets the counters the text holds; false, with the line at fault in whyNot,
// when it is not such a text (the counters are then left untouched).
bool ParseCounterState(std::string_view text, Counters& counters, std::string& whyNot);

struct CounterStateOptions {
    std::string path; // the state file
    Logger log;
    std::function<int64_t()> now; // monotonic milliseconds; tests pass a virtual clock
};

class CounterState {
public:
    CounterState(CounterStateOptions options, const Counters& counters);
    // Finishes.
    ~CounterState();
    CounterState(const CounterState&) = delete;
    CounterState& operator=(const CounterState&) = delete;

    // Before the callbacks start: the saved counts into counters. A missing
    // or unreadable file leaves them at zero, said in one line.
    bool Load(Counters& counters);
    // Any thread, a callback included: something counted changed. Holds a
    // lock only for a moment, never across a write.
    void Changed();
    // Writes when something changed and the last write is a second old;
    // returns when the next write is due, INT64_MAX when none waits.
    int64_t Service();
    // Runs Service on a thread of its own until Finish.
    void StartThread();
    // Stops the thread and writes what changed, however recent the last write.
    void Finish();
    uint64_t Writes() const;

private:
    bool Write(uint64_t generation);

    CounterStateOptions m_options;
    const Counters& m_counters;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    uint64_t m_generation = 0; // changes so far
    bool m_stop = false;
    // Belongs to whoever runs Service: the thread, or the caller after Finish.
    uint64_t m_written = 0; // the generation last written
    int64_t m_lastWrite = INT64_MIN;
    uint64_t m_writes = 0;
    std::string m_problem; // as last logged
    std::thread m_thread;
};

} // namespace monitord
