// The simulated microcontroller: settings (factory, working, flash), the RTC,
// the readings its hardware delivers and how they move over simulated time,
// and the conditions that raise battery alarms and system events.
// Deterministic and not thread-safe: sim::Device guards it and drives its time.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicesim/settings.h"

namespace sim {

// What the hardware measures and reports; never saved.
struct Readings {
    int32_t powerType = 3; // 0 "Reserved(9~48V)", 1 "9~48V", 2 "24V", 3 "12V"
    int32_t ignition = 1;
    int32_t supplyVoltage = 13800; // millivolts
    int32_t inputFrequency = 50; // hertz
    int32_t gpi1 = 0;
    int32_t gpi2 = 1;
    int32_t batteryStatus = 1; // 0 N/A, 1 finished, 2 charging, 3 discharging, 4 stopped
    int32_t batteryVoltage = 4120; // millivolts
    int32_t batteryTemperature = 31; // degrees Celsius
    int32_t systemTemperature = 38; // degrees Celsius, the board's; only the events report it
    int32_t mcuVersion = 7;
    int32_t hwVersion = 2; // PCB "C"
    int32_t dtpVersion = 17;
    int32_t blVersion = 3;

    bool operator==(const Readings&) const = default;
};

struct ReadingField {
    std::string_view name;
    int32_t Readings::*member;
    int32_t min;
    int32_t max;
};
// In the order a scenario step applies them: power type and ignition first,
// because they move the supply voltage to its resting value.
const std::array<ReadingField, 14>& ReadingFields();
const ReadingField* FindReadingField(std::string_view name);

// Where a condition is raised. The voltage limits follow the power type
// unless a scenario fixes them.
struct Thresholds {
    std::optional<int32_t> overVoltage; // millivolts
    std::optional<int32_t> lowerVoltage; // millivolts
    int32_t overTemperature = 80; // system, degrees Celsius
    int32_t lowerTemperature = -20; // system, degrees Celsius
    int32_t batteryLow = 3300; // millivolts
    int32_t batteryOverTemperature = 60; // degrees Celsius
};

// A condition re-arms only once its reading is this far back inside the limit.
inline constexpr int32_t kVoltageHysteresis = 500; // millivolts
inline constexpr int32_t kBatteryVoltageHysteresis = 100; // millivolts
inline constexpr int32_t kTemperatureHysteresis = 5; // degrees Celsius

// The codes the callbacks carry.
enum : uint8_t { kOverVoltage = 1, kLowerVoltage = 2, kOverTemperature = 4, kLowerTemperature = 8 };
enum : uint8_t { kLowBattery = 1, kBatteryOverTemperature = 2 };

struct Notification {
    enum class Kind { BatteryAlarm, SystemEvent };
    Kind kind;
    uint8_t code;
    bool operator==(const Notification&) const = default;
};

struct ReadingChange {
    const ReadingField* field;
    int32_t value;
};

// One moment of a scenario's timeline.
struct TimelineStep {
    int64_t atMs = 0;
    std::vector<ReadingChange> readings; // in ReadingFields() order
    std::optional<uint8_t> systemEvent;
    std::optional<uint8_t> batteryAlarm;
};

// Nominal values and limits of a supply by power type.
struct PowerProfile {
    int32_t restingIgnitionOff; // millivolts, battery only
    int32_t restingIgnitionOn; // millivolts, alternator charging
    int32_t lowerVoltage;
    int32_t overVoltage;
    int32_t frequency; // hertz
};
constexpr PowerProfile ProfileOf(int32_t powerType)
{
    switch (powerType) {
    case 3:
        return { 12600, 13800, 10500, 16000, 50 };
    case 2:
        return { 25200, 27600, 21000, 32000, 50 };
    default: // the wide-range input
        return { 24000, 27600, 9000, 48000, 60 };
    }
}

class Model {
public:
    static constexpr int64_t kTickMs = 50;

    Model(Settings savedFlash, std::string flashPath, int32_t rtcSecondsOfDay);

    Settings working;
    Settings flash;
    Readings readings;
    Thresholds thresholds;
    // Off: readings change only through the scenario.
    bool live = true;

    // Simulated milliseconds since the model was made; moves only in Advance.
    int64_t Now() const { return m_now; }
    // The earliest simulated time after Now() at which Advance may change a
    // reading, apply a step or raise a condition; until then only time passes.
    int64_t NextChangeMs() const;
    // Moves simulated time on; conditions and scripted alarms that come up are
    // appended to out in the order they happen.
    void Advance(int64_t ms, std::vector<Notification>& out);

    void SetTimeline(std::vector<TimelineStep> timeline);
    // A reading changed from outside: it becomes the reading's new resting value.
    void SetReading(const ReadingField& field, int32_t value);

    void SetRtcTime(int32_t hour, int32_t minute, int32_t second);
    int32_t RtcSecondsOfDay() const;

    void LoadDefault() { working = Settings {}; }
    // Writes the working settings to the flash file; false when that failed.
    bool SaveFlash();

private:
    struct Drift {
        int32_t resting = 0;
        int32_t offset = 0;
    };

    void ApplyDueSteps(std::vector<Notification>& out);
    void LiveTick();
    void UpdateBattery();
    int32_t ChargingStatus() const;
    void CheckConditions(std::vector<Notification>& out);
    void FollowPowerSupply();
    int32_t Random(int32_t lo, int32_t hi);

    std::string m_flashPath;
    int64_t m_now = 0;
    // Readings changed from outside since the conditions were last checked.
    bool m_conditionsPending = true;
    int32_t m_rtcSecondsAtSet = 0;
    int64_t m_rtcSetAt = 0;

    std::vector<TimelineStep> m_timeline;
    size_t m_nextStep = 0;

    Drift m_supply;
    Drift m_frequency;
    Drift m_batteryTemperature;
    Drift m_systemTemperature;
    std::array<int64_t, 2> m_nextGpiToggle {};
    int32_t m_lastChargingStatus = -1;
    uint32_t m_random = 0x2545F491u;

    bool m_overVoltage = false;
    bool m_lowerVoltage = false;
    bool m_overTemperature = false;
    bool m_lowerTemperature = false;
    bool m_lowBattery = false;
    bool m_batteryHot = false;
};

} // namespace sim
