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

#include "catalogue.h"

namespace monitord {

// The four system events, in bit order, and the battery alarms' conditions.
inline constexpr std::array<std::string_view, 4> kSystemEventNames { "over_voltage", "lower_voltage",
    "over_temperature", "lower_temperature" };
// Code 1 is a low battery, 2 over temperature, 3 both; any other code "unknown".
inline constexpr std::array<std::string_view, 3> kBatteryAlarmNames { "low_battery", "over_temperature", "unknown" };

struct Snapshot {
    bool deviceUp = false;
    std::string libraryVersion; // "1.4"; empty when not read
    std::optional<std::string> biosVersion;
    std::optional<std::string> mcuVersion;
    // Every reading and setting polled, with its value when the last read succeeded.
    std::vector<std::pair<const catalogue::Entry*, std::optional<int32_t>>> values;
};

// Written by the callbacks and the polling thread, read by scrapes; each
// counter only ever grows.
struct Counters {
    std::array<std::atomic<uint64_t>, 4> systemEvents {};
    std::array<std::atomic<int64_t>, 4> lastSystemEventMs {}; // since the epoch; 0: never
    std::array<std::atomic<uint64_t>, 3> batteryAlarms {};
    std::array<std::atomic<int64_t>, 3> lastBatteryAlarmMs {};
    std::atomic<uint64_t> systemEventCallbacks { 0 };
    std::atomic<uint64_t> batteryAlarmCallbacks { 0 };
    std::atomic<uint64_t> polls { 0 };
    std::atomic<uint64_t> deviceLost { 0 };
    // One per getter the poll uses, in PolledGetters() order.
    std::vector<std::atomic<uint64_t>> readFailures;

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

std::string RenderMetrics(const Snapshot& snapshot, const Counters& counters);

} // namespace monitord
