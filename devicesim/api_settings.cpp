// The pages' settings and readings: every Get reads the model, every Set
// checks its range and writes the working settings.
#include <vector>

#include "device/ostrel.h"
#include "devicesim/api_common.h"

using sim::Function;
using sim::Model;
using sim::Result;
using sim::Settings;
using namespace sim::api;

namespace sim::api {

// Checks and writes inside one Call body, which runs under the device's lock, so no other call
// sees half of a group. The lambda may refer to the list because Call runs it before returning.
int32_t SetSettings(Function function, std::initializer_list<Assignment> assignments)
{
    return Guarded(function, [&] {
        // The values are copied out first because the trace text is built outside the body; a
        // refused command is therefore traced with the values it was given.
        std::vector<int32_t> args;
        for (const Assignment& a : assignments)
            args.push_back(a.second);
        return Device::Instance().Call(
            function, Device::Access::Connected,
            [&](Model& m) {
                // Checking is a pass of its own: if the third value of SetWiFiControl is out of
                // range, the first two must not have been written already.
                for (const Assignment& a : assignments) {
                    const SettingField* field = FindSettingField(a.first);
                    // Both limits are inclusive. A member without an entry in the field table is
                    // refused rather than written unchecked.
                    if (!field || a.second < field->min || a.second > field->max)
                        return Result::OutOfRange;
                }
                // This changes the working settings and saves nothing; SetFlashUpdate is the
                // separate call that writes the flash.
                for (const Assignment& a : assignments)
                    m.working.*(a.first) = a.second;
                return Result::Ok;
            },
            CommandText(function, args));
    });
}

} // namespace sim::api

namespace {

// The inner braces make one Assignment and the outer ones the list, so a single setting gets the
// same range check and trace as a group.
int32_t SetOne(Function function, int32_t Settings::*member, int32_t value)
{
    return SetSettings(function, { { member, value } });
}

// The getter is handed the model and returns the value; storing it happens here, after Read has
// refused a null pointer.
template <class Get> int32_t ReadOne(Function function, int32_t* out, Get get)
{
    return Read(function, { out }, [&](const Model& m) { *out = get(m); });
}

} // namespace

extern "C" {

// System, power

int32_t GetMCUVersion(int32_t* v)
{
    // Values under readings describe the device's state and have no setter among these functions;
    // values under working are what the Set functions change.
    return ReadOne(Function::GetMCUVersion, v, [](const Model& m) { return m.readings.mcuVersion; });
}

int32_t GetIgnitionStatus(int32_t* v)
{
    return ReadOne(Function::GetIgnitionStatus, v, [](const Model& m) { return m.readings.ignition; });
}

int32_t GetSupplyVoltage(int32_t* v)
{
    return ReadOne(Function::GetSupplyVoltage, v, [](const Model& m) { return m.readings.supplyVoltage; });
}

int32_t GetInputFrequency(int32_t* v)
{
    return ReadOne(Function::GetInputFrequency, v, [](const Model& m) { return m.readings.inputFrequency; });
}

int32_t GetPowerType(int32_t* v)
{
    return ReadOne(Function::GetPowerType, v, [](const Model& m) { return m.readings.powerType; });
}

// Gives back the working setting, so a successful Set shows here at once, before any flash update.
int32_t GetStartupShutdownOption(int32_t* v)
{
    return ReadOne(
        Function::GetStartupShutdownOption, v, [](const Model& m) { return m.working.startupShutdownOption; });
}

int32_t SetStartupShutdownOption(int32_t level)
{
    return SetOne(Function::SetStartupShutdownOption, &Settings::startupShutdownOption, level);
}

// Timers

int32_t GetDelayTimeOption(int32_t* offTime, int32_t* onTime, int32_t* offSwitch, int32_t* onSwitch)
{
    // The order here is both times, then both switches, while SetDelayTimeOption takes each time
    // with its switch. If SetDelayTimeOption(5, 1, 2, 0) is accepted, this yields 5, 2, 1, 0.
    return Read(Function::GetDelayTimeOption, { offTime, onTime, offSwitch, onSwitch }, [&](const Model& m) {
        *offTime = m.working.delayOffTime;
        *onTime = m.working.delayOnTime;
        *offSwitch = m.working.delayOffEnable;
        *onSwitch = m.working.delayOnEnable;
    });
}

// The list follows this function's own argument order, because the trace prints the values in list
// order. The member pointers, not the positions, decide where a value goes.
int32_t SetDelayTimeOption(int32_t offTime, int32_t offSwitch, int32_t onTime, int32_t onSwitch)
{
    return SetSettings(Function::SetDelayTimeOption,
        { { &Settings::delayOffTime, offTime }, { &Settings::delayOffEnable, offSwitch },
            { &Settings::delayOnTime, onTime }, { &Settings::delayOnEnable, onSwitch } });
}

// Reports the rtcEnable setting that SetRTCControl writes, not the time of the clock.
int32_t GetRTCStatus(int32_t* v)
{
    return ReadOne(Function::GetRTCStatus, v, [](const Model& m) { return m.working.rtcEnable; });
}

int32_t SetRTCControl(int32_t enabled)
{
    return SetOne(Function::SetRTCControl, &Settings::rtcEnable, enabled);
}

int32_t GetAlarmTimer(int32_t* hour, int32_t* minute, int32_t* second)
{
    return Read(Function::GetAlarmTimer, { hour, minute, second }, [&](const Model& m) {
        *hour = m.working.alarmHour;
        *minute = m.working.alarmMin;
        *second = m.working.alarmSec;
    });
}

int32_t SetAlarmTimer(int32_t hour, int32_t minute, int32_t second)
{
    // One list for the three parts, so a bad second also leaves the hour and minute as they were.
    return SetSettings(Function::SetAlarmTimer,
        { { &Settings::alarmHour, hour }, { &Settings::alarmMin, minute }, { &Settings::alarmSec, second } });
}

int32_t SetRTCTimer(int32_t hour, int32_t minute, int32_t second)
{
    // The clock's time is set through the model rather than as a member of Settings, so this goes
    // through Command and has to check its ranges itself.
    return Command(Function::SetRTCTimer, { hour, minute, second }, [&](Model& m) {
        // 23:59:59 is the last time accepted; 24:00:00 is refused, not wrapped to midnight.
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
            return Result::OutOfRange;
        m.SetRtcTime(hour, minute, second);
        return Result::Ok;
    });
}

int32_t GetWatchdogConfig(int32_t* enabled, int32_t* interval)
{
    // Both values are taken in one call, so they belong together even while another thread changes
    // the settings.
    return Read(Function::GetWatchdogConfig, { enabled, interval }, [&](const Model& m) {
        *enabled = m.working.watchdogEnable;
        *interval = m.working.watchdogInterval;
    });
}

int32_t SetWatchdogControl(int32_t enabled)
{
    return SetOne(Function::SetWatchdogControl, &Settings::watchdogEnable, enabled);
}

// The interval and the switch are separate settings: a new interval neither starts nor stops the
// watchdog's enable flag.
int32_t SetWatchdogTimer(int32_t interval)
{
    return SetOne(Function::SetWatchdogTimer, &Settings::watchdogInterval, interval);
}

// I/O, display, audio

int32_t GetMDOStatus(int32_t* gpo1, int32_t* gpo2)
{
    // Outputs are settings, so this returns what SetMDOControl last stored, or the loaded values
    // if it has not been called.
    return Read(Function::GetMDOStatus, { gpo1, gpo2 }, [&](const Model& m) {
        *gpo1 = m.working.gpo1;
        *gpo2 = m.working.gpo2;
    });
}

int32_t SetMDOControl(int32_t gpo1, int32_t gpo2)
{
    return SetSettings(Function::SetMDOControl, { { &Settings::gpo1, gpo1 }, { &Settings::gpo2, gpo2 } });
}

int32_t GetMDIStatus(int32_t* gpi1, int32_t* gpi2)
{
    // Inputs come from the readings, which a scenario can set or change over time; there is no
    // matching Set.
    return Read(Function::GetMDIStatus, { gpi1, gpi2 }, [&](const Model& m) {
        *gpi1 = m.readings.gpi1;
        *gpi2 = m.readings.gpi2;
    });
}

int32_t GetWakeOnLanStatus(int32_t* v)
{
    return ReadOne(Function::GetWakeOnLanStatus, v, [](const Model& m) { return m.working.wakeOnLan; });
}

int32_t SetWakeOnLanControl(int32_t enabled)
{
    return SetOne(Function::SetWakeOnLanControl, &Settings::wakeOnLan, enabled);
}

int32_t GetPanelBrightness(int32_t* v)
{
    return ReadOne(Function::GetPanelBrightness, v, [](const Model& m) { return m.working.panelBrightness; });
}

int32_t SetPanelBrightness(int32_t brightness)
{
    // A value beyond the field's limits fails the call and keeps the old brightness; it is not
    // clamped to the nearest limit.
    return SetOne(Function::SetPanelBrightness, &Settings::panelBrightness, brightness);
}

int32_t GetAutoBacklightStatus(int32_t* v)
{
    return ReadOne(Function::GetAutoBacklightStatus, v, [](const Model& m) { return m.working.autoBacklight; });
}

int32_t SetAutoBacklightControl(int32_t enabled)
{
    return SetOne(Function::SetAutoBacklightControl, &Settings::autoBacklight, enabled);
}

int32_t GetAudioVolume(int32_t* v)
{
    return ReadOne(Function::GetAudioVolume, v, [](const Model& m) { return m.working.audioVolume; });
}

int32_t SetAudioVolume(int32_t volume)
{
    return SetOne(Function::SetAudioVolume, &Settings::audioVolume, volume);
}

int32_t GetAudioMuteStatus(int32_t* v)
{
    return ReadOne(Function::GetAudioMuteStatus, v, [](const Model& m) { return m.working.audioMute; });
}

int32_t SetAudioMuteControl(int32_t muted)
{
    // Muting is stored apart from the volume, so the volume set before is still there after
    // unmuting.
    return SetOne(Function::SetAudioMuteControl, &Settings::audioMute, muted);
}

// Radios

int32_t GetWWANStatus(int32_t* enabled, int32_t* wakeup)
{
    return Read(Function::GetWWANStatus, { enabled, wakeup }, [&](const Model& m) {
        *enabled = m.working.wwanEnable;
        *wakeup = m.working.wwanWakeup;
    });
}

int32_t SetWWANControl(int32_t enabled, int32_t wakeup)
{
    // The radio's switch and its wakeup flag are accepted or refused together.
    return SetSettings(
        Function::SetWWANControl, { { &Settings::wwanEnable, enabled }, { &Settings::wwanWakeup, wakeup } });
}

int32_t GetSIMCardStatus(int32_t* v)
{
    // Returns the slot chosen with SetSIMCardSelect; it does not tell whether a card is in it.
    return ReadOne(Function::GetSIMCardStatus, v, [](const Model& m) { return m.working.simSlot; });
}

int32_t SetSIMCardSelect(int32_t slot)
{
    return SetOne(Function::SetSIMCardSelect, &Settings::simSlot, slot);
}

int32_t GetWiFiStatus(int32_t* enable1, int32_t* enable2, int32_t* power1, int32_t* power2)
{
    return Read(Function::GetWiFiStatus, { enable1, enable2, power1, power2 }, [&](const Model& m) {
        *enable1 = m.working.wifi1Enable;
        *enable2 = m.working.wifi2Enable;
        *power1 = m.working.wifi1Power;
        *power2 = m.working.wifi2Power;
    });
}

int32_t SetWiFiControl(int32_t enable1, int32_t enable2, int32_t power1, int32_t power2)
{
    // Takes the same order as GetWiFiStatus, both enables and then both powers, so values read
    // there can be passed back unchanged.
    return SetSettings(Function::SetWiFiControl,
        { { &Settings::wifi1Enable, enable1 }, { &Settings::wifi2Enable, enable2 }, { &Settings::wifi1Power, power1 },
            { &Settings::wifi2Power, power2 } });
}

int32_t GetBTStatus(int32_t* v)
{
    return ReadOne(Function::GetBTStatus, v, [](const Model& m) { return m.working.btEnable; });
}

int32_t SetBTControl(int32_t enabled)
{
    return SetOne(Function::SetBTControl, &Settings::btEnable, enabled);
}

int32_t GetGPSStatus(int32_t* v)
{
    return ReadOne(Function::GetGPSStatus, v, [](const Model& m) { return m.working.gpsEnable; });
}

int32_t SetGPSControl(int32_t enabled)
{
    return SetOne(Function::SetGPSControl, &Settings::gpsEnable, enabled);
}

// Backup battery

int32_t GetBackupBatteryStatus(int32_t* v)
{
    // The battery functions read the model like the others; with a recording loaded, Call then
    // replaces the value by the recorded one where there is one.
    return ReadOne(Function::GetBackupBatteryStatus, v, [](const Model& m) { return m.readings.batteryStatus; });
}

int32_t GetBackupBatteryVoltage(int32_t* v)
{
    return ReadOne(Function::GetBackupBatteryVoltage, v, [](const Model& m) { return m.readings.batteryVoltage; });
}

int32_t GetBackupBatteryTemperature(int32_t* v)
{
    return ReadOne(
        Function::GetBackupBatteryTemperature, v, [](const Model& m) { return m.readings.batteryTemperature; });
}

} // extern "C"
