// What each read delivers, as `recording to-scenario` takes it from the
// simulator: every out-value of every read is the scenario field it is named
// after, in the order the device header gives the out-values.
#include <map>
#include <set>
#include <string>

#include "devicesim/readouts.h"
#include "tests/sim/simtest.h"

using namespace simtest;

namespace {

using ReadOutTest = SimTest;

// Every setting and reading a different value where its range allows, so a
// field read in the wrong place shows.
const std::map<std::string, int32_t> kValues {
    { "startupShutdownOption", 2 },
    { "delayOffTime", 5 },
    { "delayOnTime", 6 },
    { "delayOffEnable", 0 },
    { "delayOnEnable", 1 },
    { "rtcEnable", 1 },
    { "alarmHour", 21 },
    { "alarmMin", 47 },
    { "alarmSec", 13 },
    { "watchdogEnable", 1 },
    { "watchdogInterval", 77 },
    { "gpo1", 0 },
    { "gpo2", 1 },
    { "wakeOnLan", 1 },
    { "panelBrightness", 4 },
    { "autoBacklight", 1 },
    { "audioVolume", 9 },
    { "audioMute", 1 },
    { "wwanEnable", 0 },
    { "wwanWakeup", 1 },
    { "simSlot", 1 },
    { "wifi1Enable", 0 },
    { "wifi2Enable", 1 },
    { "wifi1Power", 1 },
    { "wifi2Power", 0 },
    { "btEnable", 0 },
    { "gpsEnable", 0 },
    { "powerType", 2 },
    { "ignition", 0 },
    { "supplyVoltage", 25100 },
    { "inputFrequency", 49 },
    { "gpi1", 1 },
    { "gpi2", 0 },
    { "batteryStatus", 3 },
    { "batteryVoltage", 3650 },
    { "batteryTemperature", -5 },
    { "mcuVersion", 123 },
    { "hwVersion", 7 },
    { "dtpVersion", 456 },
    { "blVersion", 78 },
};

// Each read as the header declares it, its out-values into out[0..].
using Read = int32_t (*)(int32_t* out);
// The reads take one to four pointers; these lambdas bring them to one signature, filling
// consecutive slots of out in parameter order. They capture nothing, which is what lets them
// convert to the plain function pointer Read. A read added to sim::ReadOuts() needs an entry here,
// or the test below fails.
const std::map<sim::Function, Read> kReads {
    { sim::Function::GetPowerType, [](int32_t* o) { return GetPowerType(&o[0]); } },
    { sim::Function::GetIgnitionStatus, [](int32_t* o) { return GetIgnitionStatus(&o[0]); } },
    { sim::Function::GetSupplyVoltage, [](int32_t* o) { return GetSupplyVoltage(&o[0]); } },
    { sim::Function::GetInputFrequency, [](int32_t* o) { return GetInputFrequency(&o[0]); } },
    { sim::Function::GetMDIStatus, [](int32_t* o) { return GetMDIStatus(&o[0], &o[1]); } },
    { sim::Function::GetBackupBatteryStatus, [](int32_t* o) { return GetBackupBatteryStatus(&o[0]); } },
    { sim::Function::GetBackupBatteryVoltage, [](int32_t* o) { return GetBackupBatteryVoltage(&o[0]); } },
    { sim::Function::GetBackupBatteryTemperature, [](int32_t* o) { return GetBackupBatteryTemperature(&o[0]); } },
    { sim::Function::GetMCUVersion, [](int32_t* o) { return GetMCUVersion(&o[0]); } },
    { sim::Function::GetHWVersion, [](int32_t* o) { return GetHWVersion(&o[0]); } },
    { sim::Function::GetDTPVersion, [](int32_t* o) { return GetDTPVersion(&o[0]); } },
    { sim::Function::GetBLVersion, [](int32_t* o) { return GetBLVersion(&o[0]); } },
    { sim::Function::GetStartupShutdownOption, [](int32_t* o) { return GetStartupShutdownOption(&o[0]); } },
    { sim::Function::GetDelayTimeOption, [](int32_t* o) { return GetDelayTimeOption(&o[0], &o[1], &o[2], &o[3]); } },
    { sim::Function::GetRTCStatus, [](int32_t* o) { return GetRTCStatus(&o[0]); } },
    { sim::Function::GetAlarmTimer, [](int32_t* o) { return GetAlarmTimer(&o[0], &o[1], &o[2]); } },
    { sim::Function::GetWatchdogConfig, [](int32_t* o) { return GetWatchdogConfig(&o[0], &o[1]); } },
    { sim::Function::GetMDOStatus, [](int32_t* o) { return GetMDOStatus(&o[0], &o[1]); } },
    { sim::Function::GetWakeOnLanStatus, [](int32_t* o) { return GetWakeOnLanStatus(&o[0]); } },
    { sim::Function::GetPanelBrightness, [](int32_t* o) { return GetPanelBrightness(&o[0]); } },
    { sim::Function::GetAutoBacklightStatus, [](int32_t* o) { return GetAutoBacklightStatus(&o[0]); } },
    { sim::Function::GetAudioVolume, [](int32_t* o) { return GetAudioVolume(&o[0]); } },
    { sim::Function::GetAudioMuteStatus, [](int32_t* o) { return GetAudioMuteStatus(&o[0]); } },
    { sim::Function::GetWWANStatus, [](int32_t* o) { return GetWWANStatus(&o[0], &o[1]); } },
    { sim::Function::GetSIMCardStatus, [](int32_t* o) { return GetSIMCardStatus(&o[0]); } },
    { sim::Function::GetWiFiStatus, [](int32_t* o) { return GetWiFiStatus(&o[0], &o[1], &o[2], &o[3]); } },
    { sim::Function::GetBTStatus, [](int32_t* o) { return GetBTStatus(&o[0]); } },
    { sim::Function::GetGPSStatus, [](int32_t* o) { return GetGPSStatus(&o[0]); } },
};

// Builds the scenario from kValues, so that the values the device starts with and the values the
// test expects cannot drift apart.
std::string Scenario()
{
    std::string settings;
    std::string readings;
    for (const auto& [name, value] : kValues) {
        // The simulator's own field table decides which object a name belongs to: whatever it does
        // not know as a reading is written as a setting.
        const bool reading = sim::FindReadingField(name) != nullptr;
        std::string& into = reading ? readings : settings;
        // The separator goes before every field but the first of its object, so neither object
        // ends in a comma. The right-hand parentheses matter: they make a std::string first, as
        // two plain character pointers cannot be added.
        into += (into.empty() ? "" : ", ") + ("\"" + name + "\": " + std::to_string(value));
    }
    return R"({"live": false, "settings": {)" + settings + R"(}, "readings": {)" + readings + "}}";
}

// Checks the table in both directions: each out-value must equal the field it is named after, and
// the names met on the way, gathered in named, must in the end cover all of kValues.
TEST_F(ReadOutTest, EveryOutValueIsTheFieldItIsNamedAfter)
{
    Start(Scenario());
    std::set<std::string> named;
    for (const sim::ReadOut& readOut : sim::ReadOuts()) {
        const std::string function(sim::FunctionName(readOut.function));
        const auto read = kReads.find(readOut.function);
        // Fatal on purpose: the iterator is dereferenced just below, which must not happen at
        // end().
        ASSERT_NE(read, kReads.end()) << function << " has no read in this test";
        // None of these markers occurs in kValues, so a slot still holding its own marker was not
        // written by the read.
        constexpr int32_t kUntouched[4] = { -1111, -2222, -3333, -4444 };
        int32_t out[4] = { kUntouched[0], kUntouched[1], kUntouched[2], kUntouched[3] };
        ASSERT_EQ(read->second(out), 1) << function;
        // The loop below looks at four slots only, so a fifth name would go unchecked without
        // this.
        ASSERT_LE(readOut.fields.size(), 4u) << function;
        // Runs over all four slots, not just the named ones. For GetAlarmTimer, which fills three,
        // slots 0 to 2 are compared with their fields and slot 3 must still be -4444.
        for (size_t i = 0; i < 4; ++i) {
            if (i >= readOut.fields.size()) {
                // A read with more out-values than names would leave one out of the scenario.
                EXPECT_EQ(out[i], kUntouched[i]) << function << " delivers more out-values than it names";
                continue;
            }
            const std::string name(readOut.fields[i].name);
            // Has to stop the test here, since at() on the next line throws for a name that is
            // missing.
            ASSERT_TRUE(kValues.contains(name)) << function << " names " << name;
            EXPECT_EQ(out[i], kValues.at(name)) << function << " out-value " << i << " named " << name;
            // The flag belongs to the whole read but is compared for each field, so one read
            // cannot mix settings and readings.
            EXPECT_EQ(readOut.reading, sim::FindReadingField(name) != nullptr) << name;
            named.insert(name);
        }
        // Compares addresses: the lookup must return the table's own element, not a copy or
        // another entry for the same function. This is also why the loop variable is a reference.
        EXPECT_EQ(sim::FindReadOut(readOut.function), &readOut);
    }
    // Every table entry was found in kReads above, so equal sizes mean that kReads holds no read
    // the table lacks.
    EXPECT_EQ(sim::ReadOuts().size(), kReads.size());
    // Every setting and reading a scenario holds comes from some read, but the
    // board's temperature, which only the events report.
    std::set<std::string> expected;
    for (const auto& [name, value] : kValues)
        expected.insert(name);
    // Names outside kValues were already stopped in the loop, so a difference here is a field that
    // no read delivers.
    EXPECT_EQ(named, expected);
    // Functions outside the table give null: the BIOS version, which is text and not integers, and
    // a Set call, which reads nothing.
    EXPECT_EQ(sim::FindReadOut(sim::Function::Get_BIOS_Version_W), nullptr);
    EXPECT_EQ(sim::FindReadOut(sim::Function::SetAudioVolume), nullptr);
}

} // namespace
