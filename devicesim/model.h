// The simulated microcontroller: settings (factory, working, flash) and the
// readings the hardware would deliver. One instance per process, guarded by
// one mutex; the C functions of the library read and write it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "device/ostrel.h"

namespace sim {

// What Set changes, Get reads back, Save writes to flash and Load Default resets.
struct Settings {
    int32_t startupShutdownOption = 1; // voltage level 0..3
    int32_t delayOffTime = 1;          // code 0..7
    int32_t delayOffEnable = 1;
    int32_t delayOnTime = 0; // code 0..7
    int32_t delayOnEnable = 0;
    int32_t rtcEnable = 0;
    int32_t alarmHour = 6;
    int32_t alarmMin = 30;
    int32_t alarmSec = 0;
    int32_t watchdogEnable = 0;
    int32_t watchdogInterval = 60; // seconds 3..255
    int32_t gpo1 = 1;
    int32_t gpo2 = 1;
    int32_t wakeOnLan = 0;
    int32_t panelBrightness = 8; // 0..10
    int32_t autoBacklight = 0;
    int32_t audioVolume = 5; // 0..10
    int32_t audioMute = 0;
    int32_t wwanEnable = 1;
    int32_t wwanWakeup = 0;
    int32_t simSlot = 0;
    int32_t wifi1Enable = 1;
    int32_t wifi2Enable = 1;
    int32_t wifi1Power = 1;
    int32_t wifi2Power = 1;
    int32_t btEnable = 1;
    int32_t gpsEnable = 1;

    bool operator==(const Settings&) const = default;
};

// One named setting with its valid range: the flash file and scenarios use the names.
struct SettingField {
    std::string_view name;
    int32_t Settings::*member;
    int32_t min;
    int32_t max;
};
const std::array<SettingField, 27>& SettingFields();
const SettingField* FindSettingField(std::string_view name);

// What the hardware measures and reports; not saved.
struct Readings {
    int32_t mcuVersion = 7;
    int32_t hwVersion = 2; // PCB "C"
    int32_t dtpVersion = 17;
    int32_t blVersion = 3;
    int32_t ignition = 1;
    int32_t powerType = 3; // 12 V
    int32_t supplyVoltage = 12400; // millivolts
    int32_t inputFrequency = 50; // hertz
    int32_t gpi1 = 0;
    int32_t gpi2 = 1;
    int32_t batteryStatus = 1;       // charge finished
    int32_t batteryVoltage = 3700;   // millivolts
    int32_t batteryTemperature = 31; // degrees Celsius
};

class Device {
public:
    // The process's device, used by the exported functions.
    static Device& Instance();
    // Loads the flash file: tests build their own to simulate a restart.
    Device();

    std::mutex mutex;
    bool connected = false;
    Settings working;
    Settings flash;
    Readings readings;
    // The RTC's own time of day, set by SetRTCTimer; seconds since midnight.
    std::optional<int32_t> rtcSecondsOfDay;

    std::atomic<OstrelCallback> batteryCallback{nullptr};
    std::atomic<OstrelCallback> systemAlarmCallback{nullptr};

    // Writes the working settings to the flash file; false when that failed.
    bool SaveFlashLocked();
};

// The simulated flash file: OSTREL_SIM_FLASH, else under the XDG state directory.
std::string FlashPath();
// Missing or unreadable content means factory settings, reported on standard error.
Settings LoadFlash(const std::string& path);
// Atomic: a temporary file renamed over the old one.
bool WriteFlash(const std::string& path, const Settings& settings);

} // namespace sim
