// What the user configures on the device: the settings that Set changes, Get
// reads back, Save writes to flash and Load Default resets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// The factory defaults are the member initialisers.
struct Settings {
    int32_t startupShutdownOption = 1; // voltage level 0..3
    int32_t delayOffTime = 1; // code 0..7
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
    int32_t wifi1Power = 1; // stored and read back; nothing uses it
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
const SettingField* FindSettingField(int32_t Settings::*member);

// What a flash file's text holds: its settings, or why it is corrupt
// ("is corrupt (...)", fit for a terminal line).
struct FlashResult {
    std::optional<Settings> settings;
    std::string problem;
};
// Checks the whole text; the first problem refuses it. Never throws.
FlashResult ParseFlashText(std::string_view text);

// The simulated flash file: OSTREL_SIM_FLASH, else simulated-flash in the
// program's private state folder. Empty, with the reason in whyNot, when there
// is no such folder: the flash then lives in memory only.
std::string FlashPathFromEnvironment(std::string& whyNot);
// A flash file holds a few hundred bytes; anything much larger is not one.
constexpr std::size_t kMaxFlashBytes = 256 * 1024;
// Missing content means factory settings; unreadable or corrupt content, or a
// file that is not a regular one of at most kMaxFlashBytes, too, reported with
// one line on standard error. An empty path: factory settings, silently.
Settings LoadFlash(const std::string& path);
// Atomic and safe against links (a unique temporary file renamed over the old
// one); missing folders are created private. An empty path writes nothing.
bool WriteFlash(const std::string& path, const Settings& settings);

} // namespace sim
