/*
 * Lists, for each covered Get function, the named fields and accepted ranges behind its
 * out-values. MakeReadOuts pairs functions with struct members, and the two Reads overloads turn
 * those members into names and limits taken from the reading and setting tables. ReadOuts builds
 * the list once and FindReadOut searches it.
 */
#include "devicesim/readouts.h"

#include <initializer_list>

#include "devicesim/model.h"
#include "devicesim/settings.h"

namespace sim {

namespace {

// The member pointer type picks the overload: a Readings member lands here and marks the entry as
// a reading, a Settings member goes to the one below.
ReadOut Reads(Function function, std::initializer_list<int32_t Readings::*> members)
{
    ReadOut out { function, true, {} };
    for (const auto member : members) {
        // Members drive the outer loop, so the fields follow the order of the call's list and not
        // that of the table.
        for (const ReadingField& field : ReadingFields()) {
            if (field.member == member)
                out.fields.push_back({ field.name, field.min, field.max });
        }
    }
    return out;
}

ReadOut Reads(Function function, std::initializer_list<int32_t Settings::*> members)
{
    ReadOut out { function, false, {} };
    for (const auto member : members) {
        const SettingField* field = FindSettingField(member);
        out.fields.push_back({ field->name, field->min, field->max });
    }
    return out;
}

// As the Get functions of api.cpp and api_settings.cpp fill their out-values.
std::vector<ReadOut> MakeReadOuts()
{
    using F = Function;
    using R = Readings;
    using S = Settings;
    // Position in a list is the out-value's index: for GetDelayTimeOption, delayOffTime is 0 and
    // delayOnEnable is 3. Reordering members would attach names and ranges to the wrong values.
    return {
        Reads(F::GetPowerType, { &R::powerType }),
        Reads(F::GetIgnitionStatus, { &R::ignition }),
        Reads(F::GetSupplyVoltage, { &R::supplyVoltage }),
        Reads(F::GetInputFrequency, { &R::inputFrequency }),
        Reads(F::GetMDIStatus, { &R::gpi1, &R::gpi2 }),
        Reads(F::GetBackupBatteryStatus, { &R::batteryStatus }),
        Reads(F::GetBackupBatteryVoltage, { &R::batteryVoltage }),
        Reads(F::GetBackupBatteryTemperature, { &R::batteryTemperature }),
        Reads(F::GetMCUVersion, { &R::mcuVersion }),
        Reads(F::GetHWVersion, { &R::hwVersion }),
        Reads(F::GetDTPVersion, { &R::dtpVersion }),
        Reads(F::GetBLVersion, { &R::blVersion }),
        Reads(F::GetStartupShutdownOption, { &S::startupShutdownOption }),
        Reads(F::GetDelayTimeOption, { &S::delayOffTime, &S::delayOnTime, &S::delayOffEnable, &S::delayOnEnable }),
        Reads(F::GetRTCStatus, { &S::rtcEnable }),
        Reads(F::GetAlarmTimer, { &S::alarmHour, &S::alarmMin, &S::alarmSec }),
        Reads(F::GetWatchdogConfig, { &S::watchdogEnable, &S::watchdogInterval }),
        Reads(F::GetMDOStatus, { &S::gpo1, &S::gpo2 }),
        Reads(F::GetWakeOnLanStatus, { &S::wakeOnLan }),
        Reads(F::GetPanelBrightness, { &S::panelBrightness }),
        Reads(F::GetAutoBacklightStatus, { &S::autoBacklight }),
        Reads(F::GetAudioVolume, { &S::audioVolume }),
        Reads(F::GetAudioMuteStatus, { &S::audioMute }),
        Reads(F::GetWWANStatus, { &S::wwanEnable, &S::wwanWakeup }),
        Reads(F::GetSIMCardStatus, { &S::simSlot }),
        Reads(F::GetWiFiStatus, { &S::wifi1Enable, &S::wifi2Enable, &S::wifi1Power, &S::wifi2Power }),
        Reads(F::GetBTStatus, { &S::btEnable }),
        Reads(F::GetGPSStatus, { &S::gpsEnable }),
    };
}

} // namespace

const std::vector<ReadOut>& ReadOuts()
{
    // Built on the first call and not changed afterwards, so pointers from FindReadOut stay valid.
    static const std::vector<ReadOut> outs = MakeReadOuts();
    return outs;
}

// A function without an entry, such as Connect, gives null, so callers must check.
const ReadOut* FindReadOut(Function function)
{
    for (const ReadOut& out : ReadOuts()) {
        if (out.function == function)
            return &out;
    }
    return nullptr;
}

} // namespace sim
