// The daemon's core on the fake device and a virtual clock: counters, gaps,
// the exposition, lost and restored with backoff, the faster pace after an
// event, and the HTTP side.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <regex>

#include <gtest/gtest.h>
#include <httplib.h>

#include "catalogue/catalogue.h"
#include "monitord/health.h"
#include "monitord/monitor.h"
#include "monitord/server.h"
#include "tests/fakedevice/fakedevice.h"
#include "tests/monitord/monitordtest.h"
#include "tests/support/tempdir.h"

namespace {

using namespace monitord;
using namespace monitordtest;

// The sample lines of one metric, "name{labels} value", in order.
std::vector<std::string> Samples(const std::string& exposition, const std::string& name)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < exposition.size()) {
        size_t end = exposition.find('\n', start);
        const std::string line = exposition.substr(start, end - start);
        // The name must be followed by a space or a brace. Otherwise ostrel_setting_watchdog would
        // also collect the lines of ostrel_setting_watchdog_interval_seconds. HELP and TYPE lines
        // start with "#" and so never match.
        if (line.rfind(name + " ", 0) == 0 || line.rfind(name + "{", 0) == 0)
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Takes a series with its labels exactly as they are written in the text, and returns what follows
// the space as text. Comparing text fixes the number format too: "12.6" and "12.600" differ.
// "absent" marks a gap, which must not be mistaken for a 0.
std::string Sample(const std::string& exposition, const std::string& series)
{
    for (const auto& line : Samples(exposition, series.substr(0, series.find('{'))))
        if (line.rfind(series + " ", 0) == 0)
            return line.substr(series.size() + 1);
    return "absent";
}

// The times are virtual milliseconds, because SetUp gives the fake device the test's clock. That
// lets a test compare a whole schedule of calls exactly.
std::vector<int64_t> CallTimes(std::string_view function)
{
    std::vector<int64_t> times;
    for (const auto& call : fakedev::CallsTo(function))
        times.push_back(call.timeMs);
    return times;
}

// The usual path is to set the device's replies, Make, Start, RunUntil and then read Metrics. The
// fake device is shared by the whole process, so it is reset before and after each test and no
// reply or failure leaks into the next one.
class MonitorTest : public testing::Test {
protected:
    void SetUp() override
    {
        fakedev::Reset();
        fakedev::SetTimeSource(clock.Source());
        // The first number is the call's return value, 1 for success and 0 for failure, and the
        // list holds its out-values. The voltage is in thousandths, so 12600 appears as 12.6 in
        // the exposition.
        fakedev::SetReply("GetSupplyVoltage", { 1, { 12600 } });
        fakedev::SetReply("GetIgnitionStatus", { 1, { 1 } });
        fakedev::SetReply("Get_DLL_Version", { 1, { 1, 4 } });
        fakedev::SetReply("GetMCUVersion", { 1, { 7 } });
        // 0, as an untouched out-value would read, is below the interval's 3 s.
        fakedev::SetReply("GetWatchdogConfig", { 1, { 0, 30 } });
        fakedev::SetBiosVersion(u"OSTREL 1.00");
    }
    void TearDown() override
    {
        // The monitor is stopped and destroyed before the fake device is reset, so it does not
        // work on a device whose state has just been taken away. A test that never called Make has
        // nothing to stop.
        if (monitor)
            monitor->Stop();
        monitor.reset();
        fakedev::Reset();
    }
    // Builds the monitor without starting it, so replies can still be changed in between. Virtual
    // time 0 is 1700000000123 ms on the wall clock, so a reading taken at 2000 carries the
    // timestamp 1700000002.123.
    void Make(Config config = {})
    {
        MonitorOptions options;
        options.config = config;
        options.now = clock.Source();
        // The wall clock moves with the virtual one.
        options.wallNow
            = [this] { return ostrel::journal::TimePoint(std::chrono::milliseconds(1700000000123 + clock.ms.load())); };
        options.log = log.Sink();
        monitor = std::make_unique<Monitor>(std::move(options));
    }
    // Runs the monitor on the virtual clock until `until`, as the main loop would.
    void RunUntil(int64_t until)
    {
        for (;;) {
            // Tick does what is due now and returns when it wants to be called next. A due time
            // equal to the limit is still served, so after RunUntil(0) the first poll is done, and
            // RunUntil(3000) includes the poll at 3000.
            const int64_t due = monitor->Tick();
            if (due > until)
                break;
            // The clock only moves forward: a due time that has already passed is served at the
            // present time.
            clock.ms.store(std::max(due, clock.ms.load()));
        }
        // The next due time may lie beyond the limit, so the clock is set to the limit itself.
        // Events a test raises afterwards then happen at exactly that time.
        clock.ms.store(until);
    }
    // Covers the polled reads only. Connect is not among them, so a test that wants reconnecting
    // to fail as well must say so separately.
    void FailEveryRead()
    {
        for (const auto* getter : PolledGetters())
            fakedev::Fail(getter->function);
    }

    // Members are destroyed in reverse order, so the monitor, declared last, goes before the clock
    // and the log that its options use.
    VirtualClock clock;
    LogRecorder log;
    std::unique_ptr<Monitor> monitor;
};

TEST_F(MonitorTest, CallbacksCountEachConditionOnceAndOnlyTheLowEightBits)
{
    Make();
    monitor->Start();
    // These are the functions the monitor registered with the device at Start. Calling them
    // directly stands for the device raising an event, with no poll in between.
    const auto systemEvent = fakedev::SystemAlarmCallback();
    const auto batteryAlarm = fakedev::BatteryCallback();
    ASSERT_NE(systemEvent, nullptr);
    ASSERT_NE(batteryAlarm, nullptr);
    for (const uint32_t code : { 15u, 5u, 257u, 16u, 0u })
        systemEvent(code);
    // Battery codes are read as whole values, not bit by bit: 7 contains the bits of both
    // conditions and still counts as unknown, where the system event code 15 counts for all of its
    // four. Only the low byte matters, so 0x102 is 2.
    for (const uint32_t code : { 3u, 1u, 7u, 0x102u })
        batteryAlarm(code);
    const std::string m = monitor->Metrics();
    // 15 has all four bits, 5 over voltage and over temperature, 257 over voltage; 16 and 0 none.
    EXPECT_EQ(Sample(m, R"(ostrel_system_events_total{event="over_voltage"})"), "3");
    EXPECT_EQ(Sample(m, R"(ostrel_system_events_total{event="lower_voltage"})"), "1");
    EXPECT_EQ(Sample(m, R"(ostrel_system_events_total{event="over_temperature"})"), "2");
    EXPECT_EQ(Sample(m, R"(ostrel_system_events_total{event="lower_temperature"})"), "1");
    // 3 is both conditions, 1 a low battery, 0x102 is code 2; 7 names none.
    EXPECT_EQ(Sample(m, R"(ostrel_battery_alarms_total{alarm="low_battery"})"), "2");
    EXPECT_EQ(Sample(m, R"(ostrel_battery_alarms_total{alarm="over_temperature"})"), "2");
    EXPECT_EQ(Sample(m, R"(ostrel_battery_alarms_total{alarm="unknown"})"), "1");
    // Each call counts here, including 16 and 0, which named no condition above.
    EXPECT_EQ(Sample(m, R"(ostrel_callbacks_total{callback="system_event"})"), "5");
    // The timestamps carry their counters' labels.
    EXPECT_EQ(Sample(m, R"(ostrel_last_system_event_timestamp_seconds{event="lower_voltage"})"), "1700000000.123");
    EXPECT_EQ(Sample(m, R"(ostrel_last_system_event_timestamp_seconds{event="lower_temperature"})"), "1700000000.123");
    EXPECT_EQ(Sample(m, R"(ostrel_last_battery_alarm_timestamp_seconds{alarm="low_battery"})"), "1700000000.123");
    EXPECT_EQ(Sample(m, R"(ostrel_last_battery_alarm_timestamp_seconds{alarm="unknown"})"), "1700000000.123");
    EXPECT_EQ(Samples(m, "ostrel_last_event_timestamp_seconds"), std::vector<std::string> {});
}

// A failed read keeps the last good value, with its age, until as many polls
// in a row miss it as would make the device lost; then a gap, never a zero.
TEST_F(MonitorTest, AFailedReadKeepsItsLastGoodValueUntilLostAfterPollsMissIt)
{
    Make();
    monitor->Start();
    RunUntil(0);
    std::string m = monitor->Metrics();
    EXPECT_EQ(Sample(m, "ostrel_supply_voltage_volts"), "12.6");
    EXPECT_EQ(Sample(m, "ostrel_ignition_on"), "1");
    EXPECT_EQ(Sample(m, "ostrel_device_up"), "1");
    EXPECT_EQ(Sample(m, R"(ostrel_read_failures_total{function="GetSupplyVoltage"})"), "0");

    fakedev::Fail("GetSupplyVoltage");
    // The polls at 1000 and 2000 miss the voltage, which makes two failures. The value and its
    // timestamp are still those of the poll at 0, while the ignition, read without trouble, is
    // dated 2000.
    RunUntil(2000);
    m = monitor->Metrics();
    EXPECT_EQ(Sample(m, "ostrel_supply_voltage_volts"), "12.6");
    EXPECT_EQ(Sample(m, R"(ostrel_reading_timestamp_seconds{reading="supply_voltage"})"), "1700000000.123");
    EXPECT_EQ(Sample(m, R"(ostrel_reading_timestamp_seconds{reading="ignition"})"), "1700000002.123");
    EXPECT_EQ(Sample(m, R"(ostrel_read_failures_total{function="GetSupplyVoltage"})"), "2");

    // The third miss in a row removes the value. The device stays up all the same, since the other
    // functions still answer: one silent reading is not a lost device.
    RunUntil(3000);
    m = monitor->Metrics();
    EXPECT_EQ(Sample(m, "ostrel_supply_voltage_volts"), "absent");
    // The family's TYPE line stays although no sample follows it, so the metric is still declared
    // while its value is missing.
    EXPECT_NE(m.find("# TYPE ostrel_supply_voltage_volts gauge"), std::string::npos);
    // Its age stays while the device is up, for an alert on a reading that stopped answering.
    EXPECT_EQ(Sample(m, R"(ostrel_reading_timestamp_seconds{reading="supply_voltage"})"), "1700000000.123");
    EXPECT_EQ(Sample(m, R"(ostrel_read_failures_total{function="GetSupplyVoltage"})"), "3");
    EXPECT_EQ(Sample(m, "ostrel_ignition_on"), "1");
    EXPECT_EQ(Sample(m, "ostrel_device_up"), "1");

    // One good read is enough to bring the value back, and it is the new one, not the value that
    // was kept before.
    fakedev::SetReply("GetSupplyVoltage", { 1, { 12700 } });
    RunUntil(4000);
    EXPECT_EQ(Sample(monitor->Metrics(), "ostrel_supply_voltage_volts"), "12.7");
}

// A reading that fails every third poll, as a flaky bus does, leaves no gap
// that would reset an alert's "for:".
TEST_F(MonitorTest, AReadingFailingEveryThirdPollStaysExposed)
{
    Make();
    monitor->Start();
    RunUntil(0);
    for (int64_t t = 1000; t <= 12000; t += 1000) {
        // A queued reply is used once and then the standing one applies again, so just one poll in
        // three fails. Two good reads lie between failures, and the run of misses never gets near
        // the three that would cause a gap.
        if (t % 3000 == 0)
            fakedev::QueueReply("GetSupplyVoltage", { 0, {} });
        RunUntil(t);
        const std::string m = monitor->Metrics();
        EXPECT_EQ(Sample(m, "ostrel_supply_voltage_volts"), "12.6") << t;
        EXPECT_EQ(Sample(m, "ostrel_device_up"), "1") << t;
    }
    // The failures fall at 3000, 6000, 9000 and 12000. The counter shows them although the reading
    // itself never went missing.
    EXPECT_EQ(Sample(monitor->Metrics(), R"(ostrel_read_failures_total{function="GetSupplyVoltage"})"), "4");
}

TEST_F(MonitorTest, DeviceInfoLabelsAreEscapedAndSettingsAreGaugesByKey)
{
    // The text holds a quote, a backslash and a line feed, the characters that the exposition
    // format wants escaped in a label value. Left raw, the line feed would split the sample into
    // two lines.
    fakedev::SetBiosVersion(u"A\"B\\C\nD");
    fakedev::SetReply("GetWatchdogConfig", { 1, { 1, 30 } });
    fakedev::SetReply("GetHWVersion", { 1, { 2 } });
    fakedev::SetReply("GetDTPVersion", { 1, { 105 } });
    fakedev::SetReply("GetBLVersion", { 1, { 3 } });
    Make();
    monitor->Start();
    RunUntil(0);
    const std::string m = monitor->Metrics();
    // The hardware version is shown as a letter counted from A, so 2 becomes C, while the firmware
    // and bootloader numbers appear as they are. The library's two out-values, 1 and 4, are joined
    // to 1.4.
    EXPECT_EQ(Samples(m, "ostrel_device_info"),
        std::vector<std::string> { R"(ostrel_device_info{library="1.4",bios="A\"B\\C\nD",mcu="ZR417R07",)"
                                   R"(hardware="C",firmware="105",bootloader="3"} 1)" });
    EXPECT_EQ(Sample(m, R"(ostrel_setting_watchdog{state="Enable"})"), "1");
    EXPECT_EQ(Sample(m, R"(ostrel_setting_watchdog{state="Disable"})"), "0");
    EXPECT_EQ(Sample(m, "ostrel_setting_watchdog_interval_seconds"), "30");
}

// Every reading of the catalogue shows in a scrape, unless its entry says why not.
TEST_F(MonitorTest, EveryReadingHasAMetricOrSaysWhyNot)
{
    Make();
    monitor->Start();
    RunUntil(0);
    const std::string m = monitor->Metrics();
    for (const catalogue::Entry& entry : catalogue::Entries()) {
        if (entry.kind != catalogue::Kind::Reading)
            continue;
        const std::string name = catalogue::MetricName(entry);
        // An entry has either a metric or a reason for having none. Having both, or neither, is an
        // error in the catalogue, so a newly added reading cannot be left out of the exposition
        // without a word.
        if (!entry.metric.why.empty()) {
            EXPECT_TRUE(name.empty()) << entry.key << " has a metric and says why it has none";
            continue;
        }
        ASSERT_FALSE(name.empty()) << entry.key << " has no metric and does not say why";
        // Some readings share one metric and are told apart by a label: gpi1 and gpi2 are both
        // ostrel_digital_input_high, with the entry's key as the value of "input".
        const std::string series = entry.metric.labelName.empty()
            ? name
            : name + "{" + std::string(entry.metric.labelName) + "=\"" + std::string(entry.key) + "\"}";
        // A plain series, or one per state of which exactly one is 1.
        const auto samples = Samples(m, name);
        // Whether a reading is a set of states is judged by the exposition itself. The check works
        // for both shapes, and each state the entry names must have its series, the ones at 0
        // included.
        const auto states = std::count_if(samples.begin(), samples.end(),
            [&](const std::string& line) { return line.rfind(name + "{state=\"", 0) == 0; });
        const auto current = std::count_if(samples.begin(), samples.end(),
            [&](const std::string& line) { return line.rfind(name + "{state=\"", 0) == 0 && line.ends_with("\"} 1"); });
        if (states > 0) {
            EXPECT_EQ(static_cast<size_t>(states), entry.names.size()) << entry.key;
            // Two states at 1 would contradict each other, and none would mean that the reading is
            // missing.
            EXPECT_EQ(current, 1) << entry.key;
        } else {
            EXPECT_NE(Sample(m, series), "absent") << entry.key << " is not in the exposition";
        }
        EXPECT_NE(m.find("# HELP " + name + " " + std::string(entry.metric.help) + "\n"), std::string::npos)
            << entry.key;
    }
}

// The readings' names, labels, HELP and base units as dashboards and alert
// rules know them (the README's metric table).
struct ReadingCase {
    const char* function;
    std::vector<int32_t> outs;
    const char* exposition; // HELP, TYPE and samples, together
};
void PrintTo(const ReadingCase& c, std::ostream* os)
{
    *os << c.function;
}
class ReadingExpositionTest : public MonitorTest, public testing::WithParamInterface<ReadingCase> { };
TEST_P(ReadingExpositionTest, KeepsItsNameHelpLabelsAndUnit)
{
    // The reply is set before the monitor starts, so it is already in the first poll at 0. It
    // replaces whatever SetUp gave for the same function.
    fakedev::SetReply(GetParam().function, { 1, GetParam().outs });
    Make();
    monitor->Start();
    RunUntil(0);
    const std::string m = monitor->Metrics();
    // The leading line feed ties the match to the start of a line, so a case cannot match in the
    // middle of a longer line. As the text is searched for in one piece, the order of HELP, TYPE
    // and samples is checked as well.
    EXPECT_NE(m.find(std::string("\n") + GetParam().exposition), std::string::npos) << "not in the exposition:\n"
                                                                                    << GetParam().exposition;
}
// State codes index the names from 0, so power type 3 is the fourth, 12V. For code 7 the expected
// text has the next family's HELP directly after the TYPE line, which leaves no room for a sample.
// Voltages are divided by 1000: 23950 gives 23.95 and 1 gives 0.001.
INSTANTIATE_TEST_SUITE_P(Readings, ReadingExpositionTest,
    testing::Values(ReadingCase { "GetIgnitionStatus", { 0 },
                        "# HELP ostrel_ignition_on 1 while the ignition is on, 0 while it is off.\n"
                        "# TYPE ostrel_ignition_on gauge\nostrel_ignition_on 0\n" },
        ReadingCase { "GetSupplyVoltage", { 23950 },
            "# HELP ostrel_supply_voltage_volts Input supply voltage.\n"
            "# TYPE ostrel_supply_voltage_volts gauge\nostrel_supply_voltage_volts 23.95\n" },
        ReadingCase { "GetSupplyVoltage", { 1 }, "ostrel_supply_voltage_volts 0.001\n" },
        ReadingCase { "GetInputFrequency", { 50 },
            "# HELP ostrel_input_frequency_hertz Input frequency.\n"
            "# TYPE ostrel_input_frequency_hertz gauge\nostrel_input_frequency_hertz 50\n" },
        ReadingCase { "GetPowerType", { 3 },
            "# HELP ostrel_power_type Power type: 1 for the state it is in, 0 for the others.\n"
            "# TYPE ostrel_power_type gauge\n"
            "ostrel_power_type{state=\"Reserved(9~48V)\"} 0\nostrel_power_type{state=\"9~48V\"} 0\n"
            "ostrel_power_type{state=\"24V\"} 0\nostrel_power_type{state=\"12V\"} 1\n" },
        ReadingCase { "GetPowerType", { 0 },
            "ostrel_power_type{state=\"Reserved(9~48V)\"} 1\nostrel_power_type{state=\"9~48V\"} 0\n" },
        // A code without a name is no state: none is shown, as for a failed read.
        ReadingCase { "GetPowerType", { 7 }, "# TYPE ostrel_power_type gauge\n# HELP " },
        ReadingCase { "GetMDIStatus", { 0, 1 },
            "# HELP ostrel_digital_input_high Digital input level: 1 high, 0 low.\n"
            "# TYPE ostrel_digital_input_high gauge\n"
            "ostrel_digital_input_high{input=\"gpi1\"} 0\nostrel_digital_input_high{input=\"gpi2\"} 1\n" },
        ReadingCase { "GetBackupBatteryStatus", { 2 },
            "# HELP ostrel_backup_battery_status Backup battery status: 1 for the state it is in, 0 for the others.\n"
            "# TYPE ostrel_backup_battery_status gauge\n"
            "ostrel_backup_battery_status{state=\"N/A\"} 0\nostrel_backup_battery_status{state=\"Charge Finish.\"} 0\n"
            "ostrel_backup_battery_status{state=\"Charge Now.\"} 1\n"
            "ostrel_backup_battery_status{state=\"Discharge Now.\"} 0\n"
            "ostrel_backup_battery_status{state=\"Charge Stop.\"} 0\n" },
        ReadingCase { "GetBackupBatteryVoltage", { 3250 },
            "# HELP ostrel_backup_battery_voltage_volts Backup battery voltage.\n"
            "# TYPE ostrel_backup_battery_voltage_volts gauge\nostrel_backup_battery_voltage_volts 3.25\n" },
        ReadingCase { "GetBackupBatteryTemperature", { -20 },
            "# HELP ostrel_backup_battery_temperature_celsius Backup battery temperature.\n"
            "# TYPE ostrel_backup_battery_temperature_celsius gauge\nostrel_backup_battery_temperature_celsius "
            "-20\n" }));

// The settings: named ones one series per state, labelled by the text the
// window reads; numbers as delivered, in base units.
class SettingExpositionTest : public MonitorTest, public testing::WithParamInterface<ReadingCase> { };
TEST_P(SettingExpositionTest, ShowsItsStateOrItsNumber)
{
    // One call can deliver several settings, so a case sets all the out-values together and then
    // looks at the families that come of them.
    fakedev::SetReply(GetParam().function, { 1, GetParam().outs });
    Make();
    monitor->Start();
    RunUntil(0);
    const std::string m = monitor->Metrics();
    EXPECT_NE(m.find(std::string("\n") + GetParam().exposition), std::string::npos) << "not in the exposition:\n"
                                                                                    << GetParam().exposition;
}
// In the delay case the values 1, 2, 1, 0 pick off time "1 Min", the second of its names, and on
// time "1 Min", the third of its own shorter list, with the off switch enabled and the on switch
// disabled. The exposition lists each switch before its time, unlike the call.
INSTANTIATE_TEST_SUITE_P(Settings, SettingExpositionTest,
    testing::Values(
        ReadingCase { "GetWatchdogConfig", { 1, 30 },
            "# HELP ostrel_setting_watchdog Setting \"WDT\": 1 for the state it is in, 0 for the others.\n"
            "# TYPE ostrel_setting_watchdog gauge\n"
            "ostrel_setting_watchdog{state=\"Disable\"} 0\nostrel_setting_watchdog{state=\"Enable\"} 1\n"
            "# HELP ostrel_setting_watchdog_interval_seconds Setting \"Time interval\" in s.\n"
            "# TYPE ostrel_setting_watchdog_interval_seconds gauge\nostrel_setting_watchdog_interval_seconds 30\n" },
        // Off time, on time, off switch, on switch.
        ReadingCase { "GetDelayTimeOption", { 1, 2, 1, 0 },
            "# TYPE ostrel_setting_power_off_delay gauge\n"
            "ostrel_setting_power_off_delay{state=\"Disable\"} 0\nostrel_setting_power_off_delay{state=\"Enable\"} 1\n"
            "# HELP ostrel_setting_delay_off_time Setting \"Delay Off Time\": 1 for the state it is in, 0 for the "
            "others.\n# TYPE ostrel_setting_delay_off_time gauge\n"
            "ostrel_setting_delay_off_time{state=\"20 sec\"} 0\nostrel_setting_delay_off_time{state=\"1 Min\"} 1\n"
            "ostrel_setting_delay_off_time{state=\"5 Mins\"} 0\nostrel_setting_delay_off_time{state=\"10 Mins\"} 0\n"
            "ostrel_setting_delay_off_time{state=\"30 Mins\"} 0\nostrel_setting_delay_off_time{state=\"1 Hour\"} 0\n"
            "ostrel_setting_delay_off_time{state=\"6 Hours\"} 0\n"
            "ostrel_setting_delay_off_time{state=\"18 Hours\"} 0\n"
            "# HELP ostrel_setting_power_on_delay Setting \"Power On Delay\": 1 for the state it is in, 0 for the "
            "others.\n# TYPE ostrel_setting_power_on_delay gauge\n"
            "ostrel_setting_power_on_delay{state=\"Disable\"} 1\nostrel_setting_power_on_delay{state=\"Enable\"} 0\n"
            "# HELP ostrel_setting_delay_on_time Setting \"Delay On Time\": 1 for the state it is in, 0 for the "
            "others.\n# TYPE ostrel_setting_delay_on_time gauge\n"
            "ostrel_setting_delay_on_time{state=\"10 sec\"} 0\nostrel_setting_delay_on_time{state=\"30 sec\"} 0\n"
            "ostrel_setting_delay_on_time{state=\"1 Min\"} 1\n" },
        ReadingCase { "GetStartupShutdownOption", { 2 },
            "# TYPE ostrel_setting_startup_shutdown_voltage gauge\n"
            "ostrel_setting_startup_shutdown_voltage{state=\"11.5V / 10.5V       23.0V / 21.0V\"} 0\n"
            "ostrel_setting_startup_shutdown_voltage{state=\"12.0V / 11.0V       24.0V / 22.0V\"} 0\n"
            "ostrel_setting_startup_shutdown_voltage{state=\"12.5V / 11.0V       25.0V / 22.0V\"} 1\n"
            "ostrel_setting_startup_shutdown_voltage{state=\"12.5V / 11.5V       25.0V / 23.0V\"} 0\n" },
        ReadingCase { "GetSIMCardStatus", { 1 },
            "ostrel_setting_sim_card{state=\"SIM Card 1\"} 0\nostrel_setting_sim_card{state=\"SIM Card 2\"} 1\n" },
        ReadingCase { "GetAudioMuteStatus", { 1 },
            "ostrel_setting_speaker{state=\"Unmute\"} 0\nostrel_setting_speaker{state=\"Mute\"} 1\n" },
        ReadingCase { "GetAlarmTimer", { 7, 30, 0 },
            "# HELP ostrel_setting_alarm_hour Setting \"Timer Setting Hour\" as the device reports it.\n"
            "# TYPE ostrel_setting_alarm_hour gauge\nostrel_setting_alarm_hour 7\n" },
        // A code outside the names is no state at all.
        ReadingCase { "GetSIMCardStatus", { 5 }, "# TYPE ostrel_setting_sim_card gauge\n# HELP " }));

struct Escape {
    const char* in;
    const char* out;
};
class EscapeTest : public testing::TestWithParam<Escape> { };
TEST_P(EscapeTest, AsTheTextFormatAsks)
{
    // Two steps show in the results. A control character first becomes readable text such as \x1b,
    // and then the backslash of that text is doubled like any other. A line feed is the exception
    // and becomes a plain \n.
    EXPECT_EQ(EscapeLabelValue(GetParam().in), GetParam().out);
}
// A backslash followed by n must stay different from a real line feed, so the first gets two
// backslashes and the second one. The bytes c2 9b are the UTF-8 form of U+009B, while ff alone is
// not valid UTF-8 and is shown as a byte. The literal is split because 31 would be read as more
// hex digits.
INSTANTIATE_TEST_SUITE_P(Labels, EscapeTest,
    testing::Values(Escape { "plain", "plain" }, Escape { "a\"b", "a\\\"b" }, Escape { "a\\b", "a\\\\b" },
        Escape { "a\nb", "a\\nb" }, Escape { "\\n", "\\\\n" }, Escape { "tab\there", "tab\there" },
        // Terminal controls as the command line shows them, their backslash escaped in turn.
        Escape { "\x1b[2J", "\\\\x1b[2J" }, Escape { "bell\a", "bell\\\\x07" }, Escape { "del\x7f", "del\\\\x7f" },
        Escape { "csi\xc2\x9b"
                 "31m",
            "csi\\\\u009b31m" },
        Escape { "bad\xff", "bad\\\\xff" }, Escape { "cr\rlf\n", "cr\\\\x0dlf\\n" }));

TEST_F(MonitorTest, PromtoolFindsNothingToSayAboutTheExposition)
{
    const std::string promtool = "/usr/bin/promtool";
    // The check depends on a tool that may not be there, so its absence skips the test and does
    // not fail it.
    if (::access(promtool.c_str(), X_OK) != 0)
        GTEST_SKIP() << "promtool is not installed";
    // The bios text mixes the escapes of the format with terminal controls. It is split before
    // "2J" because a hex escape takes in all the hex digits that follow, and 2 is one.
    fakedev::SetBiosVersion(u"quote\" back\\ line\nend \x1b]0;title\x07 \x9b"
                            u"2J");
    Make();
    monitor->Start();
    RunUntil(0);
    // The events are raised so that the timestamp series, which need an event to have a value, are
    // part of the text that is checked.
    fakedev::SystemAlarmCallback()(2);
    fakedev::BatteryCallback()(3);
    TempDir dir;
    const std::string file = dir / "metrics.txt";
    // With the daemon's own families, as a scrape has them.
    ReloadStatus reload;
    const ProcessReader process;
    HealthSources health;
    health.version = "1.0";
    health.reload = &reload;
    health.process = &process;
    // The two texts are joined, so names that clash between the monitor's families and the
    // daemon's would be seen. The temporary stream closes at the end of the statement, before the
    // command reads the file.
    std::ofstream(file) << monitor->Metrics() + RenderHealth(health);
    const std::string command = promtool + " check metrics < " + file + " > " + (dir / "out.txt") + " 2>&1";
    // A zero exit status is not enough: the tool's output, errors included, goes to a file that
    // must also be empty. The message with front() is evaluated only when that check fails, so it
    // is never called on an empty list.
    EXPECT_EQ(std::system(command.c_str()), 0);
    const auto said = ReadLines(dir / "out.txt");
    EXPECT_TRUE(said.empty()) << said.front();
}

TEST_F(MonitorTest, LostAfterThreeEmptyPollsThenBackoffDoublesUpTo60sThenRestored)
{
    HookRunner hooks({});
    Make();
    monitor->Start();
    RunUntil(0);
    // The first poll at 0 has succeeded, so the device is lost from a working state. Connect fails
    // too, which makes each later attempt fail and lets the waiting time grow.
    FailEveryRead();
    fakedev::Fail("Connect");
    // Clears the calls made at the start, so the Connect times compared further down are those of
    // the retries alone.
    fakedev::ClearCalls();
    RunUntil(2000); // polls at 1000 and 2000 fail; the one at 3000 is the third
    EXPECT_TRUE(monitor->DeviceUp());
    // The readings stay until the device is lost, and go in the same scrape.
    EXPECT_EQ(Sample(monitor->Metrics(), "ostrel_supply_voltage_volts"), "12.6");
    RunUntil(3000);
    EXPECT_FALSE(monitor->DeviceUp());
    EXPECT_EQ(Sample(monitor->Metrics(), "ostrel_device_up"), "0");
    EXPECT_EQ(Sample(monitor->Metrics(), "ostrel_supply_voltage_volts"), "absent");
    EXPECT_EQ(Sample(monitor->Metrics(), "ostrel_device_lost_total"), "1");
    EXPECT_TRUE(log.Contains("device lost"));

    // The sum spells out the waits after the loss at 3000: 1 s gives 4000, 2 s more gives 6000,
    // and so on up to 32 s at 66000. The next would be 64 s but is held at 60 s, which gives
    // 126000 and 186000.
    RunUntil(3000 + 1000 + 2000 + 4000 + 8000 + 16000 + 32000 + 60000 + 60000);
    const std::vector<int64_t> expected { 4000, 6000, 10000, 18000, 34000, 66000, 126000, 186000 };
    EXPECT_EQ(CallTimes("Connect"), expected);
    // Each attempt also calls Disconnect, at the same times, so no connection is opened on top of
    // a former one.
    EXPECT_EQ(CallTimes("Disconnect"), expected);

    // The device answers again: restored at the next attempt, on the first good read.
    fakedev::Reset();
    // Reset has cleared the failures and the recorded calls. The time source is set again so that
    // the calls from here on carry virtual times.
    fakedev::SetTimeSource(clock.Source());
    fakedev::SetReply("GetSupplyVoltage", { 1, { 12600 } });
    RunUntil(246000);
    EXPECT_TRUE(monitor->DeviceUp());
    EXPECT_EQ(Sample(monitor->Metrics(), "ostrel_supply_voltage_volts"), "12.6");
    EXPECT_TRUE(log.Contains("device restored"));
    // The last failed attempt was at 186000 and the wait stays at 60 s, so the next is at 246000.
    // A device that answers earlier is not noticed before then.
    EXPECT_EQ(CallTimes("Connect"), std::vector<int64_t> { 246000 });
}

TEST_F(MonitorTest, ADeviceThatNeverConnectsIsLostFromTheStartAndStillServed)
{
    fakedev::Fail("Connect");
    Make();
    monitor->Start();
    RunUntil(10000);
    EXPECT_FALSE(monitor->DeviceUp());
    const std::string m = monitor->Metrics();
    EXPECT_EQ(Sample(m, "ostrel_device_up"), "0");
    // The event counters exist from the start with 0, even without a device, so a rate over them
    // has a first value to begin from.
    EXPECT_EQ(Sample(m, R"(ostrel_system_events_total{event="lower_voltage"})"), "0");
    // Never polled: no poll to tell of.
    EXPECT_EQ(Sample(m, "ostrel_last_poll_timestamp_seconds"), "absent");
    EXPECT_EQ(Sample(m, R"(ostrel_poll_reads{result="ok"})"), "absent");
    // The same backoff applies from the first attempt at 0: waits of 1, 2 and 4 s. The next
    // attempt would be at 15000, beyond the 10 s that were run.
    EXPECT_EQ(CallTimes("Connect"), (std::vector<int64_t> { 0, 1000, 3000, 7000 }));
}

TEST_F(MonitorTest, AnEventBringsTheFasterPaceForAMinute)
{
    Make();
    monitor->Start();
    // The poll at 10000 is already done when the event arrives, still at 10000. The next one would
    // have been due at 11000, and the event has to bring it forward.
    RunUntil(10000);
    fakedev::ClearCalls();
    fakedev::SystemAlarmCallback()(2);
    RunUntil(100000);
    const auto times = CallTimes("GetSupplyVoltage");
    ASSERT_FALSE(times.empty());
    // 250 ms apart from the first poll after the event until a minute has passed, then 1 s again.
    EXPECT_EQ(times.front(), 10250);
    std::vector<int64_t> gaps;
    for (size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    // A minute holds 60000 / 250 = 240 short intervals, and the first of them, from the event to
    // 10250, is not among the gaps. The bounds leave room for how the two ends of the minute are
    // counted.
    const auto fast = std::count(gaps.begin(), gaps.end(), 250);
    EXPECT_GE(fast, 238);
    EXPECT_LE(fast, 240);
    // The ordinary pace is back on whole seconds by the end, so the last poll falls exactly on the
    // limit.
    EXPECT_EQ(times.back(), 100000);
    EXPECT_EQ(gaps.back(), 1000);
}

// Each hook line: the event, its code and the supply voltage ("-" unknown).
TEST_F(MonitorTest, IgnitionChangesAndTheDaemonsStopRunTheirHooksWithTheReadings)
{
    TempDir dir;
    // The shell writes "-" when the voltage variable is unset or empty, so a reading that is not
    // known can be told from one that is.
    WriteScript(
        dir / "record", "echo \"$OSTREL_EVENT $OSTREL_CODE ${OSTREL_SUPPLY_VOLTAGE:--}\" >> \"$OSTREL_HOOK.log\"");
    HookOptions hookOptions;
    hookOptions.directory = dir.path();
    hookOptions.log = log.Sink();
    HookRunner hooks(hookOptions);
    // The options are built by hand because Make has no place for hooks.
    MonitorOptions options;
    options.now = clock.Source();
    options.log = log.Sink();
    options.hooks = &hooks;
    monitor = std::make_unique<Monitor>(std::move(options));
    // Waits until the hook has written the given number of lines and has ended. Doing so after
    // each step keeps the lines in the order of the events, since runs for different events could
    // otherwise overlap.
    const auto ran = [&](size_t lines) {
        return WaitUntil([&] {
            hooks.Service();
            return ReadLines(dir / "record.log").size() >= lines && hooks.Running() == 0;
        });
    };
    // Before the first poll nothing is known.
    monitor->HookDaemon("daemon_start");
    ASSERT_TRUE(ran(1));
    monitor->Start();
    RunUntil(0);
    // The ignition read in the first poll is only the starting point and runs no hook. From then
    // on each change runs one, so the polls at 1000 and 2000 add one line each.
    fakedev::SetReply("GetIgnitionStatus", { 1, { 0 } });
    RunUntil(1000);
    ASSERT_TRUE(ran(2));
    fakedev::SetReply("GetIgnitionStatus", { 1, { 1 } });
    RunUntil(2000);
    ASSERT_TRUE(ran(3));
    monitor->HookDaemon("daemon_stop");
    ASSERT_TRUE(ran(4));
    // Hooks get the voltage with three decimals, 12.600, where the metric shows 12.6. The stop
    // event still carries the last reading.
    EXPECT_EQ(ReadLines(dir / "record.log"),
        (std::vector<std::string> {
            "daemon_start 0 -", "ignition_off 0 12.600", "ignition_on 1 12.600", "daemon_stop 0 12.600" }));
}

class ServerTest : public MonitorTest { };

TEST_F(ServerTest, ServesMetricsOnlyOnGetAndHeadAndNeverCallsTheDevice)
{
    Make();
    monitor->Start();
    RunUntil(0);
    // The server is given a function and not a text, so each request gets the state of that
    // moment. The function only puts into words what the monitor already holds.
    MetricsServer server([this] { return monitor->Metrics(); });
    std::string whyNot;
    // Port 0 lets the system choose a free port, which Port then reports, so tests running side by
    // side do not collide.
    ASSERT_TRUE(server.Listen("127.0.0.1", 0, whyNot)) << whyNot;
    httplib::Client client("127.0.0.1", server.Port());
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    // The number of device calls is taken before the first request and compared after the scrapes
    // and again at the end. However often someone asks, the device is called by the poll alone.
    const size_t callsBefore = fakedev::Calls().size();
    for (int i = 0; i < 20; ++i) {
        const auto response = client.Get("/metrics");
        ASSERT_TRUE(response);
        EXPECT_EQ(response->status, 200);
        EXPECT_EQ(Sample(response->body, "ostrel_supply_voltage_volts"), "12.6");
        EXPECT_EQ(response->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    }
    EXPECT_EQ(fakedev::Calls().size(), callsBefore);
    struct Case {
        const char* method;
        const char* path;
        int status;
    };
    // The method is judged before the path: PATCH on "/" gives 405 although GET there gives 404.
    // PROPFIND is not a method the server knows at all, hence 501.
    for (const Case& c : { Case { "HEAD", "/metrics", 200 }, Case { "GET", "/", 404 },
             Case { "GET", "/metrics/x", 404 }, Case { "POST", "/metrics", 405 }, Case { "PUT", "/metrics", 405 },
             Case { "DELETE", "/metrics", 405 }, Case { "PATCH", "/", 405 }, Case { "PROPFIND", "/metrics", 501 } }) {
        // The request is put together by hand so that one loop can send any method, including
        // those for which the client has no function of its own.
        httplib::Request request;
        request.method = c.method;
        request.path = c.path;
        const auto response = client.send(request);
        ASSERT_TRUE(response) << c.method << " " << c.path;
        EXPECT_EQ(response->status, c.status) << c.method << " " << c.path;
    }
    // A body beyond the limit is refused, not read; so are headers beyond theirs.
    const auto large = client.Post("/metrics", std::string(100000, 'x'), "text/plain");
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 413);
    const auto longHeaders = client.Get("/metrics", { { "X-Padding", std::string(10000, 'x') } });
    ASSERT_TRUE(longHeaders);
    EXPECT_EQ(longHeaders->status, 400);
    EXPECT_EQ(fakedev::Calls().size(), callsBefore);
    // Stops serving while the monitor still exists, since the function given to the server reads
    // it.
    server.Stop();
}

TEST_F(ServerTest, APortInUseIsAClearError)
{
    MetricsServer first([] { return std::string(); });
    std::string whyNot;
    ASSERT_TRUE(first.Listen("127.0.0.1", 0, whyNot));
    MetricsServer second([] { return std::string(); });
    // The first server still holds the port, so listening must fail with a return value and a text
    // that names the address and port. That text is what a user sees when the daemon cannot start.
    EXPECT_FALSE(second.Listen("127.0.0.1", first.Port(), whyNot));
    EXPECT_NE(whyNot.find("cannot listen on 127.0.0.1:" + std::to_string(first.Port())), std::string::npos) << whyNot;
}

TEST_F(MonitorTest, DeviceTextsWithTerminalControlsReachNoScraperRaw)
{
    fakedev::SetBiosVersion(u"R1\x1b]0;owned\x07\x1b[2J");
    Make();
    monitor->Start();
    RunUntil(0);
    const std::string m = monitor->Metrics();
    // The raw ESC and BEL bytes are what a terminal would act on. The printable remainder, such as
    // "]0;owned", stays in the label, so the text can still be recognised.
    EXPECT_EQ(m.find('\x1b'), std::string::npos);
    EXPECT_EQ(m.find('\x07'), std::string::npos);
    EXPECT_EQ(Samples(m, "ostrel_device_info"),
        std::vector<std::string> {
            R"(ostrel_device_info{library="1.4",bios="R1\\x1b]0;owned\\x07\\x1b[2J",mcu="ZR417R07",)"
            R"(hardware="A",firmware="0",bootloader="0"} 1)" });
}

// A link in the folder's place, or a file, would take the textfile elsewhere:
// refused, said once however many polls.
TEST_F(MonitorTest, ATextfileFolderThatIsALinkOrNotAFolderIsRefusedOnce)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "elsewhere");
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "link");
    std::ofstream(dir / "file") << "";
    struct Case {
        const char* name;
        const char* reason;
    };
    // Both cases share one log, which is not cleared between them. That works because the line
    // carries the folder's path, so each case counts only its own.
    for (const Case& c : { Case { "link", "it is a symbolic link" }, Case { "file", "it is not a folder" } }) {
        // The former monitor is stopped before Make replaces it, so two of them never work on the
        // one fake device at the same time.
        if (monitor)
            monitor->Stop();
        Config config;
        config.textfileDirectory = dir / c.name;
        Make(config);
        monitor->Start();
        // Running to 5000 makes six polls, each of which would write the textfile, yet the refusal
        // may appear only once.
        RunUntil(5000);
        const auto lines = log.Lines();
        const std::string said = "textfile folder " + (dir / c.name) + " refused: " + c.reason;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1) << c.name;
    }
    // Nothing was written through the link before or after the refusal was logged.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "elsewhere"));
}

TEST_F(MonitorTest, TheTextfileIsReplacedWholeEachPoll)
{
    TempDir dir;
    Config config;
    config.textfileDirectory = dir.path();
    Make(config);
    monitor->Start();
    RunUntil(0);
    std::ifstream in(dir / "ostrel.prom");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(Sample(text, "ostrel_supply_voltage_volts"), "12.6");
    struct stat st { };
    ASSERT_EQ(::stat((dir / "ostrel.prom").c_str(), &st), 0);
    // Mode 0644 lets a collector that runs as another user read the file, while only its owner can
    // write it.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    // Nothing left over under a temporary name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The freshness of the poll, as alert rules read it: 24 functions a poll.
struct FreshnessCase {
    const char* name;
    std::vector<const char*> failing;
    std::vector<std::pair<const char*, const char*>> rows; // series, value
};
void PrintTo(const FreshnessCase& c, std::ostream* os)
{
    *os << c.name;
}
class FreshnessTest : public MonitorTest, public testing::WithParamInterface<FreshnessCase> { };
TEST_P(FreshnessTest, ShowsTheLastPoll)
{
    Make();
    monitor->Start();
    RunUntil(0);
    // The failures begin after the good poll at 0, so the two polls can be told apart by their
    // timestamps: .123 after 1700000000 is the first and after 1700000001 the second.
    for (const char* function : GetParam().failing)
        fakedev::Fail(function);
    RunUntil(1000);
    const std::string m = monitor->Metrics();
    for (const auto& [series, value] : GetParam().rows)
        EXPECT_EQ(Sample(m, series), value) << series;
}
// The two poll_reads rows add up to the 24 functions: 22 + 2 and 11 + 13. With two failures the
// poll still counts as successful, but 11 is below the half, 12, so the last success stays at the
// poll before. The duration is 0.000 because the virtual clock stands still during a poll.
INSTANTIATE_TEST_SUITE_P(Polls, FreshnessTest,
    testing::Values(FreshnessCase { "all_good", {},
                        { { "ostrel_last_poll_timestamp_seconds", "1700000001.123" },
                            { "ostrel_last_successful_poll_timestamp_seconds", "1700000001.123" },
                            { "ostrel_poll_duration_seconds", "0.000" }, { R"(ostrel_poll_reads{result="ok"})", "24" },
                            { R"(ostrel_poll_reads{result="failed"})", "0" },
                            { R"(ostrel_reading_timestamp_seconds{reading="supply_voltage"})", "1700000001.123" },
                            { R"(ostrel_reading_timestamp_seconds{reading="gpi2"})", "1700000001.123" },
                            // Settings have no age of their own.
                            { R"(ostrel_reading_timestamp_seconds{reading="gps"})", "absent" },
                            { R"(ostrel_implausible_reads_total{function="GetSupplyVoltage"})", "0" } } },
        FreshnessCase { "two_failing", { "GetSupplyVoltage", "GetGPSStatus" },
            { { "ostrel_last_successful_poll_timestamp_seconds", "1700000001.123" },
                { R"(ostrel_poll_reads{result="ok"})", "22" }, { R"(ostrel_poll_reads{result="failed"})", "2" },
                { R"(ostrel_reading_timestamp_seconds{reading="supply_voltage"})", "1700000000.123" } } },
        // Fewer than half answered: not a successful poll.
        FreshnessCase { "thirteen_failing",
            { "GetIgnitionStatus", "GetSupplyVoltage", "GetInputFrequency", "GetPowerType", "GetMDIStatus",
                "GetBackupBatteryStatus", "GetBackupBatteryVoltage", "GetBackupBatteryTemperature",
                "GetStartupShutdownOption", "GetDelayTimeOption", "GetRTCStatus", "GetAlarmTimer",
                "GetWatchdogConfig" },
            { { "ostrel_last_poll_timestamp_seconds", "1700000001.123" },
                { "ostrel_last_successful_poll_timestamp_seconds", "1700000000.123" },
                { R"(ostrel_poll_reads{result="ok"})", "11" }, { R"(ostrel_poll_reads{result="failed"})", "13" } } }),
    [](const testing::TestParamInfo<FreshnessCase>& info) { return std::string(info.param.name); });

// A value outside the vocabulary's range is never exposed: counted, and a
// failed read of its function.
struct ImplausibleCase {
    const char* function;
    std::vector<int32_t> outs;
    const char* series; // absent after the read
};
void PrintTo(const ImplausibleCase& c, std::ostream* os)
{
    *os << c.function << " " << c.outs.front();
}
class ImplausibleTest : public MonitorTest, public testing::WithParamInterface<ImplausibleCase> { };
TEST_P(ImplausibleTest, IsCountedAndNeverExposed)
{
    Make();
    monitor->Start();
    RunUntil(0);
    // The poll at 0 read a good value, so the test also shows that the old value goes. That takes
    // the three polls up to 3000, as for a reading that fails outright.
    fakedev::SetReply(GetParam().function, { 1, GetParam().outs });
    RunUntil(3000);
    const std::string m = monitor->Metrics();
    const std::string function = GetParam().function;
    EXPECT_EQ(Sample(m, GetParam().series), "absent");
    EXPECT_EQ(Sample(m, "ostrel_implausible_reads_total{function=\"" + function + "\"}"), "3");
    // The call itself succeeded, so it is not counted as a read failure. It is counted as
    // implausible instead, and in the poll's own tally it is a failed read, one in the last poll.
    EXPECT_EQ(Sample(m, "ostrel_read_failures_total{function=\"" + function + "\"}"), "0");
    EXPECT_EQ(Sample(m, R"(ostrel_poll_reads{result="failed"})"), "1");
    EXPECT_EQ(Sample(m, "ostrel_device_up"), "1");
}
// In the GetMDIStatus case the first value, 0, is fine by itself, but the second is not, and the
// input it belongs to is given up with it. The pairs of too high and too low values show that both
// ends of a range are checked.
INSTANTIATE_TEST_SUITE_P(Values, ImplausibleTest,
    testing::Values(ImplausibleCase { "GetSupplyVoltage", { INT32_MAX }, "ostrel_supply_voltage_volts" },
        ImplausibleCase { "GetSupplyVoltage", { -1 }, "ostrel_supply_voltage_volts" },
        ImplausibleCase { "GetSupplyVoltage", { 1000000 }, "ostrel_supply_voltage_volts" },
        ImplausibleCase { "GetPowerType", { INT32_MIN }, "ostrel_power_type" },
        ImplausibleCase { "GetPowerType", { 7 }, "ostrel_power_type" },
        ImplausibleCase { "GetIgnitionStatus", { 2 }, "ostrel_ignition_on" },
        ImplausibleCase { "GetBackupBatteryTemperature", { 1000000 }, "ostrel_backup_battery_temperature_celsius" },
        ImplausibleCase { "GetBackupBatteryTemperature", { -273 }, "ostrel_backup_battery_temperature_celsius" },
        ImplausibleCase { "GetBackupBatteryStatus", { 5 }, "ostrel_backup_battery_status" },
        // One value out of range takes its whole call's values.
        ImplausibleCase { "GetMDIStatus", { 0, -1 }, R"(ostrel_digital_input_high{input="gpi1"})" },
        ImplausibleCase { "GetWatchdogConfig", { 1, 256 }, "ostrel_setting_watchdog" },
        ImplausibleCase { "GetAudioVolume", { 11 }, "ostrel_setting_audio_volume" }));

TEST_F(MonitorTest, ValuesAtTheEdgeOfTheirRangeAreExposed)
{
    // A voltage of 0 is a real reading and has to appear as 0, while -1 is refused in the cases
    // above. The other two are the lowest temperature and the highest volume that are tried here
    // and accepted.
    fakedev::SetReply("GetSupplyVoltage", { 1, { 0 } }); // the supply cut, on the backup battery
    fakedev::SetReply("GetBackupBatteryTemperature", { 1, { -40 } });
    fakedev::SetReply("GetAudioVolume", { 1, { 10 } });
    Make();
    monitor->Start();
    RunUntil(0);
    const std::string m = monitor->Metrics();
    EXPECT_EQ(Sample(m, "ostrel_supply_voltage_volts"), "0");
    EXPECT_EQ(Sample(m, "ostrel_backup_battery_temperature_celsius"), "-40");
    EXPECT_EQ(Sample(m, "ostrel_setting_audio_volume"), "10");
    EXPECT_EQ(Sample(m, R"(ostrel_poll_reads{result="failed"})"), "0");
}

// One function in 24 answering is a device in trouble: lost after lost_after
// polls, its readings going with it.
TEST_F(MonitorTest, ADeviceThatAnswersOneReadInTwentyFourIsLost)
{
    Make();
    monitor->Start();
    RunUntil(0);
    // The voltage alone keeps answering, so the polls are not empty. They count against the device
    // because too few of their reads succeed.
    for (const auto* getter : PolledGetters())
        if (getter->function != "GetSupplyVoltage")
            fakedev::Fail(getter->function);
    RunUntil(2000);
    EXPECT_TRUE(monitor->DeviceUp());
    RunUntil(3000);
    const std::string m = monitor->Metrics();
    EXPECT_EQ(Sample(m, "ostrel_device_up"), "0");
    // The voltage was read without fault in the very poll that declared the device lost, and is
    // still withheld: readings of a lost device are not shown.
    EXPECT_EQ(Sample(m, "ostrel_supply_voltage_volts"), "absent");
    // One answer of 24 is below half, so none of the three later polls counts as successful and
    // the time remains that of the poll at 0.
    EXPECT_EQ(Sample(m, "ostrel_last_successful_poll_timestamp_seconds"), "1700000000.123");
}

// Asked to stop, a poll ends before its next device call, counts nothing and
// publishes nothing.
TEST_F(MonitorTest, AStopRequestEndsThePollBetweenTwoCalls)
{
    Make();
    monitor->Start();
    RunUntil(0);
    int asked = 0;
    MonitorOptions options;
    options.now = clock.Source();
    options.log = log.Sink();
    // The function says no three times and yes from the fourth time on. It is asked before each
    // device call, so exactly three calls get through.
    options.stopping = [&] {
        ++asked;
        return asked > 3;
    };
    // The first monitor is stopped before the new one is built, because the assignment creates the
    // new object while the old one still exists.
    monitor->Stop();
    monitor = std::make_unique<Monitor>(std::move(options));
    monitor->Start();
    // Start makes device calls of its own. They are cleared here so that the count below holds
    // only those of the interrupted poll.
    fakedev::ClearCalls();
    monitor->Tick();
    EXPECT_EQ(fakedev::Calls().size(), 3u);
    // The new monitor has no earlier poll to fall back on, so a count of 0 and a missing voltage
    // show that the values read before the stop were dropped.
    EXPECT_EQ(Sample(monitor->Metrics(), "ostrel_polls_total"), "0");
    EXPECT_EQ(Sample(monitor->Metrics(), "ostrel_supply_voltage_volts"), "absent");
}

} // namespace
