// Settings and readings of the pages: every Get reads the model, every Set
// checks its range and writes the working settings.
#include <ctime>

#include "api_common.h"
#include "device/ostrel.h"

using sim::Device;
using sim::Settings;
using namespace sim::api;

namespace {

bool InFieldRange(int32_t Settings::*member, int32_t value)
{
    for (const sim::SettingField& field : sim::SettingFields()) {
        if (field.member == member)
            return InRange(value, field.min, field.max);
    }
    return false;
}

template <class... Pairs>
int32_t SetMany(Pairs... pairs)
{
    return WithDevice([&](Device& d) {
        if (!(InFieldRange(pairs.first, pairs.second) && ...))
            return false;
        ((d.working.*(pairs.first) = pairs.second), ...);
        return true;
    });
}

template <class T>
std::pair<int32_t Settings::*, int32_t> Field(int32_t Settings::*member, T value)
{
    return {member, static_cast<int32_t>(value)};
}

// A Set of one setting: out-of-range values fail and change nothing.
int32_t SetOne(int32_t Settings::*member, int32_t value)
{
    return SetMany(Field(member, value));
}

} // namespace

extern "C" {

// System, power

int32_t GetMCUVersion(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.mcuVersion, true); });
}

int32_t GetIgnitionStatus(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.ignition, true); });
}

int32_t GetSupplyVoltage(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.supplyVoltage, true); });
}

int32_t GetInputFrequency(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.inputFrequency, true); });
}

int32_t GetPowerType(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.powerType, true); });
}

int32_t GetStartupShutdownOption(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.working.startupShutdownOption, true); });
}

int32_t SetStartupShutdownOption(int32_t level)
{
    return SetOne(&Settings::startupShutdownOption, level);
}

// Timers

int32_t GetDelayTimeOption(int32_t* offTime, int32_t* onTime, int32_t* offSwitch, int32_t* onSwitch)
{
    return WithDevice([&](Device& d) {
        if (!AllValid(offTime, onTime, offSwitch, onSwitch))
            return false;
        *offTime = d.working.delayOffTime;
        *onTime = d.working.delayOnTime;
        *offSwitch = d.working.delayOffEnable;
        *onSwitch = d.working.delayOnEnable;
        return true;
    });
}

int32_t SetDelayTimeOption(int32_t offTime, int32_t offSwitch, int32_t onTime, int32_t onSwitch)
{
    return SetMany(Field(&Settings::delayOffTime, offTime), Field(&Settings::delayOffEnable, offSwitch),
                   Field(&Settings::delayOnTime, onTime), Field(&Settings::delayOnEnable, onSwitch));
}

int32_t GetRTCStatus(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.working.rtcEnable, true); });
}

int32_t SetRTCControl(int32_t enabled)
{
    return SetOne(&Settings::rtcEnable, enabled);
}

int32_t GetAlarmTimer(int32_t* hour, int32_t* minute, int32_t* second)
{
    return WithDevice([&](Device& d) {
        if (!AllValid(hour, minute, second))
            return false;
        *hour = d.working.alarmHour;
        *minute = d.working.alarmMin;
        *second = d.working.alarmSec;
        return true;
    });
}

int32_t SetAlarmTimer(int32_t hour, int32_t minute, int32_t second)
{
    return SetMany(Field(&Settings::alarmHour, hour), Field(&Settings::alarmMin, minute),
                   Field(&Settings::alarmSec, second));
}

int32_t SetRTCTimer(int32_t hour, int32_t minute, int32_t second)
{
    return WithDevice([&](Device& d) {
        if (!InRange(hour, 0, 23) || !InRange(minute, 0, 59) || !InRange(second, 0, 59))
            return false;
        d.rtcSecondsOfDay = hour * 3600 + minute * 60 + second;
        return true;
    });
}

int32_t GetWatchdogConfig(int32_t* enabled, int32_t* interval)
{
    return WithDevice([&](Device& d) {
        if (!AllValid(enabled, interval))
            return false;
        *enabled = d.working.watchdogEnable;
        *interval = d.working.watchdogInterval;
        return true;
    });
}

int32_t SetWatchdogControl(int32_t enabled)
{
    return SetOne(&Settings::watchdogEnable, enabled);
}

int32_t SetWatchdogTimer(int32_t interval)
{
    return SetOne(&Settings::watchdogInterval, interval);
}

// I/O, display, audio

int32_t GetMDOStatus(int32_t* gpo1, int32_t* gpo2)
{
    return WithDevice([&](Device& d) {
        if (!AllValid(gpo1, gpo2))
            return false;
        *gpo1 = d.working.gpo1;
        *gpo2 = d.working.gpo2;
        return true;
    });
}

int32_t SetMDOControl(int32_t gpo1, int32_t gpo2)
{
    return SetMany(Field(&Settings::gpo1, gpo1), Field(&Settings::gpo2, gpo2));
}

int32_t GetMDIStatus(int32_t* gpi1, int32_t* gpi2)
{
    return WithDevice([&](Device& d) {
        if (!AllValid(gpi1, gpi2))
            return false;
        *gpi1 = d.readings.gpi1;
        *gpi2 = d.readings.gpi2;
        return true;
    });
}

int32_t GetWakeOnLanStatus(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.working.wakeOnLan, true); });
}

int32_t SetWakeOnLanControl(int32_t enabled)
{
    return SetOne(&Settings::wakeOnLan, enabled);
}

int32_t GetPanelBrightness(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.working.panelBrightness, true); });
}

int32_t SetPanelBrightness(int32_t brightness)
{
    return SetOne(&Settings::panelBrightness, brightness);
}

int32_t GetAutoBacklightStatus(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.working.autoBacklight, true); });
}

int32_t SetAutoBacklightControl(int32_t enabled)
{
    return SetOne(&Settings::autoBacklight, enabled);
}

int32_t GetAudioVolume(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.working.audioVolume, true); });
}

int32_t SetAudioVolume(int32_t volume)
{
    return SetOne(&Settings::audioVolume, volume);
}

int32_t GetAudioMuteStatus(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.working.audioMute, true); });
}

int32_t SetAudioMuteControl(int32_t muted)
{
    return SetOne(&Settings::audioMute, muted);
}

// Radios

int32_t GetWWANStatus(int32_t* enabled, int32_t* wakeup)
{
    return WithDevice([&](Device& d) {
        if (!AllValid(enabled, wakeup))
            return false;
        *enabled = d.working.wwanEnable;
        *wakeup = d.working.wwanWakeup;
        return true;
    });
}

int32_t SetWWANControl(int32_t enabled, int32_t wakeup)
{
    return SetMany(Field(&Settings::wwanEnable, enabled), Field(&Settings::wwanWakeup, wakeup));
}

int32_t GetSIMCardStatus(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.working.simSlot, true); });
}

int32_t SetSIMCardSelect(int32_t slot)
{
    return SetOne(&Settings::simSlot, slot);
}

int32_t GetWiFiStatus(int32_t* enable1, int32_t* enable2, int32_t* power1, int32_t* power2)
{
    return WithDevice([&](Device& d) {
        if (!AllValid(enable1, enable2, power1, power2))
            return false;
        *enable1 = d.working.wifi1Enable;
        *enable2 = d.working.wifi2Enable;
        *power1 = d.working.wifi1Power;
        *power2 = d.working.wifi2Power;
        return true;
    });
}

int32_t SetWiFiControl(int32_t enable1, int32_t enable2, int32_t power1, int32_t power2)
{
    return SetMany(Field(&Settings::wifi1Enable, enable1), Field(&Settings::wifi2Enable, enable2),
                   Field(&Settings::wifi1Power, power1), Field(&Settings::wifi2Power, power2));
}

int32_t GetBTStatus(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.working.btEnable, true); });
}

int32_t SetBTControl(int32_t enabled)
{
    return SetOne(&Settings::btEnable, enabled);
}

int32_t GetGPSStatus(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.working.gpsEnable, true); });
}

int32_t SetGPSControl(int32_t enabled)
{
    return SetOne(&Settings::gpsEnable, enabled);
}

// Backup battery

int32_t GetBackupBatteryStatus(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.batteryStatus, true); });
}

int32_t GetBackupBatteryVoltage(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.batteryVoltage, true); });
}

int32_t GetBackupBatteryTemperature(int32_t* v)
{
    return WithDevice([&](Device& d) { return AllValid(v) && (*v = d.readings.batteryTemperature, true); });
}

} // extern "C"
