// The device behind the library's functions: the model under one lock, the
// library's own clock thread, injected faults, callback delivery and the
// console trace. One instance per process serves the exported functions.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "device/ostrel.h"
#include "devicesim/functions.h"
#include "devicesim/model.h"
#include "devicesim/replay.h"
#include "devicesim/scenario.h"

#if defined(__GNUC__)
#define OSTREL_SIM_EXPORT __attribute__((visibility("default")))
#else
#define OSTREL_SIM_EXPORT
#endif

namespace sim {

struct Options {
    // Empty: no flash file; Save keeps the settings in memory.
    std::string flashPath;
    // Empty: no scenario. A recording is replayed.
    std::string scenarioPath;
    // Simulated milliseconds per real one on the library's own clock.
    double speed = 1;
    // Off: simulated time moves only through Device::Step.
    bool ownClock = true;
    // How a call spends its injected latency; empty: it sleeps.
    std::function<void(std::chrono::milliseconds)> wait;
    // Receives each trace line without its newline; empty: standard output.
    std::function<void(const std::string&)> trace;
};

// The running program's options: flash file, scenario and speed from the environment.
OSTREL_SIM_EXPORT Options OptionsFromEnvironment();

// How a call ended; the trace says why a command failed.
enum class Result {
    Ok,
    NotConnected,
    Injected,
    Chaos,
    OutOfRange,
    BadArgument,
    FlashNotWritten,
    ScenarioRefused,
    Replayed, // the recording shows a failure at this moment
};

// One line on standard error for a call that failed inside the library.
void ReportInternalFailure(Function function, const char* why) noexcept;

class OSTREL_SIM_EXPORT Device {
public:
    enum class Access { Always, Connected };

    // Made from the environment on first use.
    static Device& Instance();

    explicit Device(Options options);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Starts over as a freshly loaded library would: disconnects, forgets the
    // callbacks and call counts, reloads the flash file and the scenario.
    // Not to be called while other threads call in.
    void Reset(Options options);

    // Moves simulated time on while connected and delivers what came of it,
    // on the calling thread. Drives the model when ownClock is off.
    void Step(int64_t ms);
    int64_t Now();
    int32_t RtcSecondsOfDay();

    int32_t Connect();
    // Always disconnects and stops the clock; an injected fault changes only the result.
    int32_t Disconnect();
    int32_t Register(Function function, OstrelCallback callback);
    // A recording being replayed: the BIOS text it shows now.
    std::optional<std::u16string> ReplayedBiosText();

    // One library call: injected faults and latency first, then body on the
    // model under the lock. A command (non-empty text) is traced with its result.
    // A read names its out-values, which chaos may replace after success.
    // Returns 1 on success; a failure is 0, or under chaos any other value.
    int32_t Call(Function function, Access access, const std::function<Result(Model&)>& body,
        const std::string& command = {}, std::span<int32_t* const> outValues = {});

private:
    void Load(Options options);
    void StopClock();
    void RunClock(std::stop_token stop);
    // False once disconnected.
    bool AdvanceAndDeliver(int64_t ms, bool fromOwnClock);
    // Own clock, under the lock: the simulated time the clock stands at now,
    // and the tick at which the model next changes.
    int64_t ClockTimeLocked() const;
    int64_t NextChangeTickLocked() const;
    // Own clock, under the lock: brings simulated time up to now as long as
    // nothing changes on the way, so calls see the time the clock would show.
    void CatchUpLocked();
    void Deliver(const std::vector<Notification>& notifications);
    // Callbacks with random codes from several threads at once; returns when all are done.
    void RunStorm(uint64_t seed, int threadCount, int callbackCount);
    // Under the lock: a random number from the chaos generator.
    uint64_t NextRandom();
    bool Chance(double probability);
    void Trace(const std::string& line);
    void Wait(std::chrono::milliseconds latency);

    // Fixed between Resets, which no call overlaps.
    Options m_options;

    std::mutex m_mutex; // guards everything below up to the callbacks
    std::unique_ptr<Model> m_model;
    std::vector<Fault> m_faults;
    std::array<int64_t, kFunctionCount> m_callCounts {};
    bool m_scenarioRefused = false;
    bool m_connected = false;
    bool m_clockRunning = false;
    // Own clock: simulated time m_clockOriginMs stood at m_clockOrigin.
    std::chrono::steady_clock::time_point m_clockOrigin {};
    int64_t m_clockOriginMs = 0;
    std::optional<Chaos> m_chaos;
    std::unique_ptr<Replay> m_replay;
    uint64_t m_random = 0;
    int64_t m_stormClockMs = 0;

    std::atomic<OstrelCallback> m_batteryCallback { nullptr };
    std::atomic<OstrelCallback> m_systemCallback { nullptr };

    std::mutex m_traceMutex;
    std::atomic<std::thread::id> m_clockThreadId {};
    std::jthread m_clock;
};

} // namespace sim
