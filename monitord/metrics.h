// What a scrape shows: the last poll's snapshot and the counters, in
// Prometheus's text format. Building it never calls the device.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/events.h"

namespace monitord {

// The event label of each system event bit, in bit order.
inline constexpr auto kSystemEventNames = [] {
    std::array<std::string_view, catalogue::kSystemEvents.size()> names {};
    for (size_t i = 0; i < names.size(); ++i)
        names[i] = catalogue::kSystemEvents[i].metric;
    return names;
}();
// The alarm label of each battery alarm condition, then the one of codes the
// device does not name.
inline constexpr size_t kUnknownBatteryAlarm = catalogue::kAlarmConditions.size();
inline constexpr auto kBatteryAlarmNames = [] {
    std::array<std::string_view, kUnknownBatteryAlarm + 1> names {};
    for (size_t i = 0; i < kUnknownBatteryAlarm; ++i)
        names[i] = catalogue::kAlarmConditions[i].metric;
    names[kUnknownBatteryAlarm] = catalogue::kUnknownAlarmMetric;
    return names;
}();

// Each version entry of the catalogue, in its order, with its text once read.
using VersionTexts = std::vector<std::pair<const catalogue::Entry*, std::optional<std::string>>>;
VersionTexts UnreadVersions();
// The text of a version entry as the window shows it: one device call.
std::optional<std::string> ReadVersion(const catalogue::Entry& entry);

struct Snapshot {
    bool deviceUp = false;
    VersionTexts versions = UnreadVersions();
    // Every reading and setting polled, with its last good value; none once
    // lost_after polls in a row failed to read it, or the device is lost.
    std::vector<std::pair<const catalogue::Entry*, std::optional<int32_t>>> values;
    // When each of values was last read well, in milliseconds since the
    // epoch, in the same order; 0: not since the device came up.
    std::vector<int64_t> readMs;
    // The last finished poll: when it ended and when the last good one did
    // (milliseconds since the epoch, 0: none yet), how long it took, its reads.
    int64_t lastPollMs = 0;
    int64_t lastGoodPollMs = 0;
    int64_t pollDurationMs = 0;
    int pollReadsOk = 0;
    int pollReadsFailed = 0;
};

// Written by the callbacks and the polling thread, read by scrapes; each
// counter only ever grows.
struct Counters {
    std::array<std::atomic<uint64_t>, kSystemEventNames.size()> systemEvents {};
    std::array<std::atomic<int64_t>, kSystemEventNames.size()> lastSystemEventMs {}; // since the epoch; 0: never
    std::array<std::atomic<uint64_t>, kBatteryAlarmNames.size()> batteryAlarms {};
    std::array<std::atomic<int64_t>, kBatteryAlarmNames.size()> lastBatteryAlarmMs {};
    std::atomic<uint64_t> systemEventCallbacks { 0 };
    std::atomic<uint64_t> batteryAlarmCallbacks { 0 };
    std::atomic<uint64_t> polls { 0 };
    std::atomic<uint64_t> deviceLost { 0 };
    // One per getter the poll uses, in PolledGetters() order.
    std::vector<std::atomic<uint64_t>> readFailures;
    // Reads that succeeded with a value outside the catalogue's range, likewise.
    std::vector<std::atomic<uint64_t>> implausibleReads;

    Counters();
};

// The getters one poll calls, each once: those of every reading and setting.
const std::vector<const catalogue::Getter*>& PolledGetters();
// The catalogue entries a poll fills, readings first.
const std::vector<const catalogue::Entry*>& PolledEntries();

// "a\"b" for a"b: backslash, double quote and line feed escaped; other
// control characters (ESC, DEL, C1) become the text "\x1b" as the command line
// shows them, so the exposition stays valid and a terminal inert.
std::string EscapeLabelValue(std::string_view value);

// "ostrel_setting_watchdog_interval_seconds": the key, then the unit's suffix.
std::string SettingMetricName(const catalogue::Entry& entry);
// Named values show one series per state, labelled by the read text; a
// reading named only 0 and 1 stays a plain 0/1 gauge, as its name says which.
bool ShowsStates(const catalogue::Entry& entry);

std::string RenderMetrics(const Snapshot& snapshot, const Counters& counters);

} // namespace monitord
