// The settings catalogue on the fake device library: which function each key
// reads and writes, in which argument order, and the texts of its values.
// Expected values come from the window pages' own tables.
#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "tests/fakedevice/fakedevice.h"

namespace {

using catalogue::Entry;

const Entry& Key(const std::string& key)
{
    const Entry* entry = catalogue::Find(key);
    if (!entry)
        throw std::runtime_error("no key " + key);
    return *entry;
}

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { fakedev::Reset(); }
};

// ---- Reading: the getter called and the text shown ----

struct ReadCase {
    std::string key;
    std::string getter;
    std::vector<int32_t> outs;
    std::string text;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.key << " -> \"" << c.text << "\"";
}

class CatalogueRead : public CatalogueTest, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(CatalogueRead, CallsItsGetterAndShowsThePageText)
{
    const ReadCase& c = GetParam();
    fakedev::SetReply(c.getter, { 1, c.outs });
    const Entry& entry = Key(c.key);
    const auto outs = catalogue::Read(*entry.getter);
    ASSERT_TRUE(outs);
    EXPECT_EQ(fakedev::CallNames(), std::vector<std::string> { c.getter });
    EXPECT_EQ(catalogue::Text(entry, *outs), c.text);
}

INSTANTIATE_TEST_SUITE_P(PageTables, CatalogueRead,
    ::testing::Values(
        ReadCase { "startup_shutdown_voltage", "GetStartupShutdownOption", { 2 }, "12.5V / 11.0V       25.0V / 22.0V" },
        ReadCase { "startup_shutdown_voltage", "GetStartupShutdownOption", { -1 }, "Undefined" },
        ReadCase { "supply_voltage", "GetSupplyVoltage", { 9000 }, "9.0 V" },
        ReadCase { "supply_voltage", "GetSupplyVoltage", { 24500 }, "24.5 V" },
        ReadCase { "supply_voltage", "GetSupplyVoltage", { -500 }, "-0.5 V" },
        ReadCase { "input_frequency", "GetInputFrequency", { 50 }, "50 Hz" },
        ReadCase { "ignition", "GetIgnitionStatus", { 2 }, "Undefined" },
        ReadCase { "power_type", "GetPowerType", { 3 }, "12V" },
        ReadCase { "power_type", "GetPowerType", { 4 }, "Undefined" },
        ReadCase { "mcu_version", "GetMCUVersion", { 7 }, "ZR417R07" },
        ReadCase { "mcu_version", "GetMCUVersion", { 123 }, "ZR417R123" },
        ReadCase { "hardware_version", "GetHWVersion", { 2 }, "C" },
        ReadCase { "hardware_version", "GetHWVersion", { 1000000 }, "?" },
        ReadCase { "library_version", "Get_DLL_Version", { 1, 4 }, "1.4" },
        // GetDelayTimeOption delivers off time, on time, off switch, on switch.
        ReadCase { "delay_off_time", "GetDelayTimeOption", { 5, 2, 1, 0 }, "1 Hour" },
        // The read texts, not the lists' words: "sec" in lower case, "1 Min" with its blank.
        ReadCase { "delay_off_time", "GetDelayTimeOption", { 0, 0, 1, 0 }, "20 sec" },
        ReadCase { "delay_off_time", "GetDelayTimeOption", { 2, 0, 1, 0 }, "5 Mins" },
        ReadCase { "delay_on_time", "GetDelayTimeOption", { 5, 0, 1, 0 }, "10 sec" },
        ReadCase { "delay_on_time", "GetDelayTimeOption", { 5, 2, 1, 0 }, "1 Min" },
        ReadCase { "power_off_delay", "GetDelayTimeOption", { 5, 2, 1, 0 }, "Enable" },
        ReadCase { "power_on_delay", "GetDelayTimeOption", { 5, 2, 1, 0 }, "Disable" },
        ReadCase { "delay_off_time", "GetDelayTimeOption", { 8, 0, 0, 0 }, "Undefined" },
        ReadCase { "rtc_wakeup", "GetRTCStatus", { 1 }, "Enable" },
        ReadCase { "alarm_hour", "GetAlarmTimer", { 25, 61, 61 }, "25" },
        ReadCase { "alarm_second", "GetAlarmTimer", { 25, 61, 7 }, "7" },
        ReadCase { "watchdog", "GetWatchdogConfig", { 2, 0 }, "Undefined" },
        ReadCase { "watchdog_interval", "GetWatchdogConfig", { 1, 0 }, "0 Sec" },
        ReadCase { "gpo1", "GetMDOStatus", { 0, 1 }, "Low" }, ReadCase { "gpo2", "GetMDOStatus", { 0, 1 }, "High" },
        ReadCase { "gpi2", "GetMDIStatus", { 0, -1 }, "Undefined" },
        ReadCase { "wake_on_lan", "GetWakeOnLanStatus", { 1 }, "Enable" },
        ReadCase { "panel_brightness", "GetPanelBrightness", { 15 }, "15" },
        ReadCase { "audio_volume", "GetAudioVolume", { 7 }, "7" },
        ReadCase { "auto_backlight", "GetAutoBacklightStatus", { 0 }, "Disable" },
        ReadCase { "speaker", "GetAudioMuteStatus", { 1 }, "Mute" },
        ReadCase { "wwan", "GetWWANStatus", { 1, 0 }, "Enable" },
        ReadCase { "wwan_wakeup", "GetWWANStatus", { 1, 0 }, "Disable" },
        ReadCase { "sim_card", "GetSIMCardStatus", { 1 }, "SIM Card 2" },
        ReadCase { "sim_card", "GetSIMCardStatus", { 2 }, "Undefined" },
        ReadCase { "wifi_cn4", "GetWiFiStatus", { 1, 0, 0, 0 }, "Enable" },
        ReadCase { "wifi_cn2", "GetWiFiStatus", { 1, 0, 0, 0 }, "Disable" },
        ReadCase { "bluetooth", "GetBTStatus", { 1 }, "Enable" }, ReadCase { "gps", "GetGPSStatus", { 0 }, "Disable" },
        ReadCase { "battery_status", "GetBackupBatteryStatus", { 2 }, "Charge Now." },
        ReadCase { "battery_status", "GetBackupBatteryStatus", { 5 }, "Undefined" },
        ReadCase { "battery_voltage", "GetBackupBatteryVoltage", { 3600 }, "3.6 V" },
        ReadCase { "battery_temperature", "GetBackupBatteryTemperature", { -5 }, "-5°C" }));

// ---- Writing one value: the group is read, the others go back unchanged ----

struct WriteCase {
    std::string assignment; // key=value as a user gives it
    std::string getter;
    std::vector<int32_t> current;
    std::string setter;
    std::vector<int32_t> args;
};

void PrintTo(const WriteCase& c, std::ostream* os)
{
    *os << c.assignment;
}

class CatalogueWrite : public CatalogueTest, public ::testing::WithParamInterface<WriteCase> { };

TEST_P(CatalogueWrite, ReadsTheGroupAndSendsEveryArgumentInOrder)
{
    const WriteCase& c = GetParam();
    const size_t eq = c.assignment.find('=');
    const Entry& entry = Key(c.assignment.substr(0, eq));
    const auto value = catalogue::ParseValue(entry, c.assignment.substr(eq + 1));
    ASSERT_TRUE(value);
    ASSERT_TRUE(catalogue::InRange(entry, *value));
    fakedev::SetReply(c.getter, { 1, c.current });

    catalogue::Write(*entry.group, { { &entry, *value } }, [] { return catalogue::TimeOfDay { 14, 5, 9 }; });

    const auto calls = fakedev::Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().name, c.getter);
    const auto sent = fakedev::CallsTo(c.setter);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().in, c.args);
    EXPECT_EQ(calls.back().name, c.getter) << "read back after the Set";
}

INSTANTIATE_TEST_SUITE_P(PageArgumentOrder, CatalogueWrite,
    ::testing::Values(
        // The page's blanks do not matter; the value is the list position.
        WriteCase { "startup_shutdown_voltage=12.5V / 11.0V 25.0V / 22.0V", "GetStartupShutdownOption", { 0 },
            "SetStartupShutdownOption", { 2 } },
        // Set takes off time, off switch, on time, on switch: "1 Hour", "Enable", "1Min", "Disable" give 5, 1, 2, 0.
        WriteCase {
            "delay_off_time=1 Hour", "GetDelayTimeOption", { 0, 2, 1, 0 }, "SetDelayTimeOption", { 5, 1, 2, 0 } },
        WriteCase {
            "power_off_delay=Enable", "GetDelayTimeOption", { 5, 2, 0, 0 }, "SetDelayTimeOption", { 5, 1, 2, 0 } },
        WriteCase { "delay_on_time=1 Min", "GetDelayTimeOption", { 5, 7, 1, 0 }, "SetDelayTimeOption", { 5, 1, 2, 0 } },
        WriteCase {
            "power_on_delay=enable", "GetDelayTimeOption", { 5, 2, 1, 0 }, "SetDelayTimeOption", { 5, 1, 2, 1 } },
        WriteCase { "rtc_wakeup=Enable", "GetRTCStatus", { 0 }, "SetRTCControl", { 1 } },
        WriteCase { "alarm_hour=6", "GetAlarmTimer", { 1, 30, 0 }, "SetAlarmTimer", { 6, 30, 0 } },
        WriteCase { "alarm_minute=30", "GetAlarmTimer", { 6, 0, 0 }, "SetAlarmTimer", { 6, 30, 0 } },
        WriteCase { "alarm_second=59", "GetAlarmTimer", { 6, 30, 0 }, "SetAlarmTimer", { 6, 30, 59 } },
        WriteCase { "watchdog=Enable", "GetWatchdogConfig", { 0, 60 }, "SetWatchdogControl", { 1 } },
        WriteCase { "watchdog_interval=255", "GetWatchdogConfig", { 1, 60 }, "SetWatchdogTimer", { 255 } },
        WriteCase { "watchdog_interval=3", "GetWatchdogConfig", { 1, 60 }, "SetWatchdogTimer", { 3 } },
        WriteCase { "gpo1=Low", "GetMDOStatus", { 1, 1 }, "SetMDOControl", { 0, 1 } },
        WriteCase { "gpo2=0", "GetMDOStatus", { 1, 1 }, "SetMDOControl", { 1, 0 } },
        WriteCase { "wake_on_lan=Enable", "GetWakeOnLanStatus", { 0 }, "SetWakeOnLanControl", { 1 } },
        WriteCase { "panel_brightness=10", "GetPanelBrightness", { 8 }, "SetPanelBrightness", { 10 } },
        WriteCase { "audio_volume=3", "GetAudioVolume", { 5 }, "SetAudioVolume", { 3 } },
        WriteCase { "auto_backlight=Enable", "GetAutoBacklightStatus", { 0 }, "SetAutoBacklightControl", { 1 } },
        WriteCase { "speaker=Mute", "GetAudioMuteStatus", { 0 }, "SetAudioMuteControl", { 1 } },
        WriteCase { "wwan=Enable", "GetWWANStatus", { 0, 0 }, "SetWWANControl", { 1, 0 } },
        WriteCase { "wwan_wakeup=Disable", "GetWWANStatus", { 1, 1 }, "SetWWANControl", { 1, 0 } },
        WriteCase { "sim_card=SIM Card 2", "GetSIMCardStatus", { 0 }, "SetSIMCardSelect", { 1 } },
        // CN4 "Disable" with CN2 "Enable" and both powers on: 0, 1, 1, 1.
        WriteCase { "wifi_cn4=Disable", "GetWiFiStatus", { 1, 1, 1, 1 }, "SetWiFiControl", { 0, 1, 1, 1 } },
        WriteCase { "wifi_cn2=Enable", "GetWiFiStatus", { 0, 0, 1, 1 }, "SetWiFiControl", { 0, 1, 1, 1 } },
        WriteCase { "wifi_cn2_power=0", "GetWiFiStatus", { 0, 1, 1, 1 }, "SetWiFiControl", { 0, 1, 1, 0 } },
        WriteCase { "bluetooth=Disable", "GetBTStatus", { 1 }, "SetBTControl", { 0 } },
        WriteCase { "gps=Disable", "GetGPSStatus", { 1 }, "SetGPSControl", { 0 } }));

TEST_F(CatalogueTest, AlarmTimeSetsTheDeviceClockFirstAsTheWindowDoes)
{
    fakedev::SetReply("GetAlarmTimer", { 1, { 6, 30, 0 } });
    const Entry& hour = Key("alarm_hour");
    catalogue::Write(*hour.group, { { &hour, 7 } }, [] { return catalogue::TimeOfDay { 14, 5, 9 }; });
    EXPECT_EQ(fakedev::CallNames(),
        (std::vector<std::string> { "GetAlarmTimer", "SetRTCTimer", "SetAlarmTimer", "GetAlarmTimer" }));
    EXPECT_EQ(fakedev::CallsTo("SetRTCTimer").at(0).in, (std::vector<int32_t> { 14, 5, 9 }));

    // A clock that is not taken sends no alarm time.
    fakedev::ClearCalls();
    fakedev::Fail("SetRTCTimer");
    const auto result = catalogue::Write(*hour.group, { { &hour, 7 } });
    EXPECT_EQ(result.status, catalogue::WriteResult::Status::ClockFailed);
    EXPECT_TRUE(fakedev::CallsTo("SetAlarmTimer").empty());
}

TEST_F(CatalogueTest, WriteReportsWhereItStopped)
{
    using Status = catalogue::WriteResult::Status;
    const Entry& wwan = Key("wwan");

    // The group cannot be read: nothing is sent, since the other value is unknown.
    fakedev::Fail("GetWWANStatus");
    EXPECT_EQ(catalogue::Write(*wwan.group, { { &wwan, 0 } }).status, Status::ReadFailed);
    EXPECT_TRUE(fakedev::CallsTo("SetWWANControl").empty());

    // The device refuses: no read back.
    fakedev::Reset();
    fakedev::SetReply("GetWWANStatus", { 1, { 1, 1 } });
    fakedev::Fail("SetWWANControl");
    EXPECT_EQ(catalogue::Write(*wwan.group, { { &wwan, 0 } }).status, Status::SetFailed);
    EXPECT_EQ(fakedev::CallsTo("GetWWANStatus").size(), 1u);

    // Success reported, but the device still holds the old value.
    fakedev::Reset();
    fakedev::SetReply("GetWWANStatus", { 1, { 1, 1 } });
    EXPECT_EQ(catalogue::Write(*wwan.group, { { &wwan, 0 } }).status, Status::NotTaken);

    // Taken.
    fakedev::Reset();
    fakedev::QueueReply("GetWWANStatus", { 1, { 1, 1 } });
    fakedev::SetReply("GetWWANStatus", { 1, { 0, 1 } });
    EXPECT_EQ(catalogue::Write(*wwan.group, { { &wwan, 0 } }).status, Status::Applied);
    EXPECT_EQ(fakedev::CallsTo("SetWWANControl").at(0).in, (std::vector<int32_t> { 0, 1 }));
}

TEST_F(CatalogueTest, ValuesOutsideThePagesListsAreRefused)
{
    struct Case {
        std::string key;
        std::string given;
    };
    for (const Case& c :
        std::vector<Case> { { "panel_brightness", "11" }, { "audio_volume", "-1" }, { "watchdog_interval", "2" },
            { "watchdog_interval", "256" }, { "alarm_hour", "24" }, { "alarm_minute", "60" }, { "delay_off_time", "8" },
            { "watchdog", "On" }, { "sim_card", "SIM Card 3" }, { "startup_shutdown_voltage", "4" }, { "gpo1", "" } }) {
        const Entry& entry = Key(c.key);
        const auto value = catalogue::ParseValue(entry, c.given);
        EXPECT_FALSE(value && catalogue::InRange(entry, *value)) << c.key << "=" << c.given;
    }
}

} // namespace
