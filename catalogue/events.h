// What the device signals on its own, written once: the system events'
// bits and the battery alarms' codes, each with the window's words and the
// daemon's metric name. Header only and free of device calls, so the
// simulated library can read it too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace catalogue {

// One bit of the system event callback's code.
struct SystemEvent {
    uint32_t mask;
    std::string_view text; // the Event page's line: "Over voltage"
    std::string_view metric; // the event label: "over_voltage"
};

// In bit order, as the Event page lists a code's events.
inline constexpr std::array<SystemEvent, 4> kSystemEvents { {
    { 0x01, "Over voltage", "over_voltage" },
    { 0x02, "Lower voltage", "lower_voltage" },
    { 0x04, "Over temperature", "over_temperature" },
    { 0x08, "Lower temperature", "lower_temperature" },
} };

// One condition a battery alarm reports.
struct AlarmCondition {
    std::string_view text; // "Low battery"
    std::string_view metric; // the alarm label: "low_battery"
};

inline constexpr std::array<AlarmCondition, 2> kAlarmConditions { {
    { "Low battery", "low_battery" },
    { "Over Temperature", "over_temperature" },
} };
inline constexpr size_t kLowBattery = 0;
inline constexpr size_t kOverTemperature = 1;
// The alarm label of a code the Battery page does not know.
inline constexpr std::string_view kUnknownAlarmMetric = "unknown";

// A battery alarm code the Battery page knows.
struct BatteryAlarm {
    uint32_t code; // the low 8 bits of the callback's code
    std::string_view text; // the Battery page's alarm display
    uint32_t conditions; // bit i: kAlarmConditions[i]
};

// Code 3 is both conditions at once.
inline constexpr std::array<BatteryAlarm, 3> kBatteryAlarms { {
    { 1, "Low battery", 1u << kLowBattery },
    { 2, "Over Temperature", 1u << kOverTemperature },
    { 3, "Low battery & Over Temperature", (1u << kLowBattery) | (1u << kOverTemperature) },
} };

// The known alarm of a callback's code (its low 8 bits), or null.
constexpr const BatteryAlarm* FindBatteryAlarm(uint32_t code)
{
    for (const BatteryAlarm& alarm : kBatteryAlarms) {
        if (alarm.code == (code & 0xFF))
            return &alarm;
    }
    return nullptr;
}

} // namespace catalogue
