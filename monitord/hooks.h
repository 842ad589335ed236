// Hooks: every executable in one folder runs on each event, without a shell,
// with the event in its environment. A run has a time limit (then TERM, then
// KILL) and its output goes to the log up to a size cap. The same event for a
// hook still running is not started twice: the repeats are counted and handed
// to its next run. Running as root, a hook runs only when root alone can
// change it and every folder above it; it is opened once, checked on that
// descriptor and started from it, so what was checked is what runs. How
// each run ended is counted per hook, for the exposition.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <array>
#include <string_view>

#include <sys/types.h>

#include "monitord/log.h"
#include "monitord/trust.h"

namespace monitord {

struct HookEvent {
    std::string name; // OSTREL_EVENT: "lower_voltage", "device_lost", ...
    uint32_t code = 0; // OSTREL_CODE
    std::string time; // OSTREL_TIME
    // Further variables, e.g. {"OSTREL_SUPPLY_VOLTAGE", "12.6"}.
    std::vector<std::pair<std::string, std::string>> extra;
};

// How a run ended: ok (status 0), failed (another status, a signal, or not
// started), timeout (TERM at the time limit), refused (not trusted, not
// executable).
enum class HookResult { Ok, Failed, Timeout, Refused };
inline constexpr std::array<std::string_view, 4> kHookResultNames { "ok", "failed", "timeout", "refused" };

// The runs of one hook, by HookResult.
struct HookRuns {
    std::string hook; // the file's name
    using Results = std::array<uint64_t, kHookResultNames.size()>;
    Results results {};
};

struct HookOptions {
    std::string directory; // empty: no hooks
    std::chrono::milliseconds timeout { 30000 };
    // After TERM, how long a hook has before KILL.
    std::chrono::milliseconds killAfter { 5000 };
    size_t outputLimit = 4096;
    // Set when running as root: hooks, their folder and every folder above
    // it must belong to this user (folders: or root) and be writable by
    // nobody else.
    std::optional<uid_t> requiredOwner;
    Logger log;
    // Monotonic milliseconds; tests pass a virtual clock.
    std::function<int64_t()> now;
};

class HookRunner {
public:
    explicit HookRunner(HookOptions options);
    // Ends the thread; hooks still running get TERM.
    ~HookRunner();
    HookRunner(const HookRunner&) = delete;
    HookRunner& operator=(const HookRunner&) = delete;

    // Any thread, a device callback included: records the event and returns.
    void Trigger(HookEvent event);
    // Starts what is due, collects output, enforces time limits, reaps.
    void Service();
    // Runs Service on a thread of its own until destruction.
    void StartThread();
    // Waits, servicing, until nothing runs or waits, or the time is up.
    bool Drain(std::chrono::milliseconds limit);
    void SetDirectory(std::string directory);
    // For runs from now on, and the time limit of those running.
    void SetLimits(std::chrono::milliseconds timeout, size_t outputLimit);
    size_t Running() const;
    // Any thread: the hooks of the folder as last read, by name, each with
    // its runs since then or since the daemon started.
    std::vector<HookRuns> RunCounts() const;

private:
    struct Run;
    struct Pending {
        HookEvent latest;
        uint64_t seen = 0; // events of this name so far
    };

    int OpenFolder();
    // The hooks it may run; refused gets those it may not.
    std::vector<std::string> Scan(std::vector<std::string>& refused);
    // The hook opened from the folder and checked, or -1 (said once).
    int OpenHook(int folder, const std::string& name);
    void Start(const std::string& path, const std::string& key, const HookEvent& event, uint64_t repeats);
    void CollectOutput(Run& run);
    void Finish(Run& run, int status);
    void Count(const std::string& path, HookResult result);

    HookOptions m_options;
    // Held only for a moment, by Trigger too: never across a start or a read.
    std::mutex m_pendingMutex;
    std::condition_variable m_wake;
    std::map<std::string, Pending> m_pending; // by event name
    bool m_triggered = false;
    bool m_stop = false;
    // Everything below belongs to whoever runs Service.
    mutable std::mutex m_serviceMutex;
    std::string m_directory;
    std::map<std::string, uint64_t> m_served; // by hook path and event name: events handed to runs
    std::vector<std::unique_ptr<Run>> m_runs;
    std::set<std::string> m_reported; // refused hooks already logged
    std::vector<std::string> m_hooks; // as last read from the folder
    std::vector<std::string> m_refusedHooks; // in the folder, but not trusted or not executable
    mutable std::mutex m_countsMutex; // only around m_runCounts
    std::map<std::string, HookRuns::Results> m_runCounts; // by hook name, for those in the folder
    uint64_t m_seenTotal = 0;
    std::map<std::string, uint64_t> m_lastSeen; // by event name, at the last Service
    std::thread m_thread;
};

} // namespace monitord
