// The daemon's core: it owns the device connection, polls the readings and
// settings of the catalogue, counts what the callbacks report, hands events to
// the journal and the hooks, and notices a device that stops answering. Time
// comes from the caller (Tick), so tests drive it on a virtual clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "journal/journal.h"
#include "monitord/config.h"
#include "monitord/eventlog.h"
#include "monitord/hooks.h"
#include "monitord/log.h"
#include "monitord/metrics.h"

namespace monitord {

inline constexpr const char* kProgram = "ostrel-monitord";
// Reconnection waits double from the first to the last.
inline constexpr int64_t kFirstBackoffMs = 1000;
inline constexpr int64_t kMaxBackoffMs = 60000;
// How long the faster interval lasts after an event or alarm.
inline constexpr int64_t kAlertSpanMs = 60000;

struct MonitorOptions {
    Config config;
    std::function<int64_t()> now; // monotonic milliseconds
    std::function<ostrel::journal::TimePoint()> wallNow;
    Logger log;
    HookRunner* hooks = nullptr; // may be null
    ostrel::journal::Writer* journal = nullptr; // may be null
    // Called from a callback after an event or alarm, so the main loop takes
    // up the faster pace at once; must not block.
    std::function<void()> wake;
    // Asked between two device calls: true leaves the poll unfinished, so
    // stopping waits for one call at most. May be null.
    std::function<bool()> stopping;
    // One line per event; may be null.
    EventLog* events = nullptr;
    // Called, from a callback too, after a count that is kept across
    // restarts changed; must not block.
    std::function<void()> counted;
};

class Monitor {
public:
    explicit Monitor(MonitorOptions options);
    // Takes the callbacks back; call Stop first.
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    // Registers both callbacks, reads the versions and connects. A failed
    // Connect counts as a lost device.
    void Start();
    // Does what is due now; returns the monotonic time of the next thing due.
    int64_t Tick();
    // Disconnects; later callbacks are ignored.
    void Stop();
    void Reconfigure(const Config& config);

    std::string Metrics() const;
    // The latest readings in words, for systemd's status line.
    std::string Status() const;
    bool DeviceUp() const;
    bool Polled() const { return m_polled; }
    std::shared_ptr<const Snapshot> Latest() const;
    const Counters& counters() const { return m_counters; }
    // For the saved counts, before Start.
    Counters& counters() { return m_counters; }

    // The callbacks' work: counts, journal, hooks; never a device call or a
    // lock held across one.
    void OnSystemEvent(uint32_t code);
    void OnBatteryAlarm(uint32_t code);

    // The daemon's own daemon_start and daemon_stop, for the hooks only, with
    // the readings of the last poll when there was one.
    void HookDaemon(std::string name);

private:
    enum class State { Idle, Up, Lost };
    enum class PollResult { Good, Bad, Abandoned };

    PollResult Poll();
    std::shared_ptr<Snapshot> Fresh() const;
    // The versions only a connected device tells.
    void ReadConnectedVersions();
    void EnterLost(int64_t now, const std::string& why);
    void Publish(std::shared_ptr<const Snapshot> snapshot);
    void WriteTextfile(const std::string& text);
    void Hook(std::string name, uint32_t code, ostrel::journal::TimePoint time, std::string detail = {});
    HookEvent WithReadings(
        std::string name, uint32_t code, ostrel::journal::TimePoint time, std::string& readings) const;
    void Counted();
    int64_t Interval(int64_t now) const;
    void Alert();

    MonitorOptions m_options;
    Counters m_counters;
    mutable std::mutex m_snapshotMutex; // only around the pointer
    std::shared_ptr<const Snapshot> m_snapshot;
    std::atomic<bool> m_alert { false };
    std::atomic<bool> m_up { false };

    // The polling thread's own.
    State m_state = State::Idle;
    bool m_polled = false;
    int m_failedPolls = 0;
    // Each polled entry's last good value, when it was read and the polls
    // since that missed it, in PolledEntries() order.
    std::vector<std::optional<int32_t>> m_held;
    std::vector<int64_t> m_heldMs;
    std::vector<int> m_missed;
    int64_t m_lastPollMs = 0;
    int64_t m_lastGoodPollMs = 0;
    int64_t m_pollDurationMs = 0;
    int m_pollReadsOk = 0;
    int m_pollReadsFailed = 0;
    int64_t m_nextPoll = 0;
    int64_t m_nextReconnect = 0;
    int64_t m_backoff = kFirstBackoffMs;
    int64_t m_alertUntil = -1;
    VersionTexts m_versions = UnreadVersions();
    std::string m_textfileProblem; // as last logged
};

} // namespace monitord
