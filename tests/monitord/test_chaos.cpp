// Ten simulated minutes of the chaos scenario on the simulated library's
// manual clock, with every read failing for a minute in the middle: the
// daemon's core serves throughout, its counters never go down, and
// ostrel_device_up follows the device.
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "device/ostrel.h"
#include "devicesim/device.h"
#include "journal/journal.h"
#include "monitord/monitor.h"
#include "tests/monitord/monitordtest.h"
#include "tests/support/tempdir.h"

namespace {

using namespace monitord;
using namespace monitordtest;

std::map<std::string, double> Counters(const std::string& exposition)
{
    std::map<std::string, double> counters;
    std::istringstream in(exposition);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const size_t blank = line.rfind(' ');
        const std::string series = line.substr(0, blank);
        if (series.find("_total") != std::string::npos)
            counters[series] = std::stod(line.substr(blank + 1));
    }
    return counters;
}

// A sample no true reading or setting could have, by what it measures: the
// simulator's extremes (the 32-bit limits, -1, 256, 1000000) are among them.
std::string Implausible(const std::string& exposition)
{
    struct Bound {
        const char* suffix;
        double min;
        double max;
    };
    constexpr Bound kBounds[] = { { "_volts", 0, 100 }, { "_hertz", 0, 100000 }, { "_celsius", -100, 200 } };
    std::istringstream in(exposition);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        const std::string name = line.substr(0, line.find_first_of("{ "));
        const double value = std::stod(line.substr(line.rfind(' ') + 1));
        bool plausible = true;
        if (name.rfind("ostrel_setting_", 0) == 0) {
            plausible = value >= 0 && value <= 255; // codes and numbers of a byte
        } else if (name == "ostrel_power_type" || name == "ostrel_backup_battery_status") {
            plausible = value >= 0 && value <= 4;
        } else if (name == "ostrel_ignition_on" || name == "ostrel_digital_input_high") {
            plausible = value == 0 || value == 1;
        } else {
            for (const Bound& bound : kBounds)
                if (name.size() > std::string_view(bound.suffix).size() && name.ends_with(bound.suffix)
                    && name.rfind("ostrel_", 0) == 0 && name.find("timestamp") == std::string::npos)
                    plausible = value >= bound.min && value <= bound.max;
        }
        if (!plausible)
            return line;
    }
    return {};
}

std::string Sample(const std::string& exposition, const std::string& series)
{
    std::istringstream in(exposition);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(series + " ", 0) == 0)
            return line.substr(series.size() + 1);
    return "absent";
}

TEST(ChaosSoakTest, TenSimulatedMinutesServeThroughoutAndCountersNeverGoDown)
{
    TempDir dir;
    // The shipped chaos, and a minute from 240 s to 300 s in which every read fails.
    std::ifstream shipped(std::string(OSTREL_SOURCE_DIR) + "/scenarios/chaos.json");
    std::stringstream chaos;
    chaos << shipped.rdbuf();
    std::string scenario = chaos.str();
    std::string faults = "\"faults\": [";
    for (const auto* getter : PolledGetters())
        faults += std::string(faults.back() == '[' ? "" : ",") + "{\"function\": \"" + std::string(getter->function)
            + "\", \"fail\": {\"from\": 240, \"until\": 300}}";
    faults += "],\n";
    scenario.insert(scenario.find("\"chaos\""), faults);
    std::ofstream(dir / "scenario.json") << scenario;

    VirtualClock clock;
    sim::Options options;
    options.flashPath = dir / "flash";
    options.scenarioPath = dir / "scenario.json";
    options.ownClock = false;
    // A stalled call takes virtual time, not real time.
    options.wait = [&clock](std::chrono::milliseconds ms) { clock.ms += ms.count(); };
    options.trace = [](const std::string&) {};
    sim::Device& device = sim::Device::Instance();
    device.Reset(options);

    LogRecorder log;
    ostrel::journal::WriterOptions journalOptions;
    journalOptions.directory = dir / "journal";
    std::filesystem::create_directory(journalOptions.directory);
    ostrel::journal::Writer journal(journalOptions);
    MonitorOptions monitorOptions;
    monitorOptions.now = clock.Source();
    monitorOptions.log = log.Sink();
    monitorOptions.journal = &journal;
    Monitor monitor(std::move(monitorOptions));
    monitor.Start();
    ASSERT_TRUE(monitor.DeviceUp());

    std::map<std::string, double> last;
    int64_t due = monitor.Tick();
    bool lostInTheFailingMinute = false;
    int64_t simulated = 0;
    while (simulated < 600000) {
        device.Step(50);
        simulated += 50;
        clock.ms = std::max(clock.ms.load(), simulated);
        if (clock.ms >= due)
            due = monitor.Tick();
        if (simulated % 1000 != 0)
            continue;
        const std::string metrics = monitor.Metrics();
        ASSERT_EQ(Sample(metrics, "ostrel_device_up"), monitor.DeviceUp() ? "1" : "0");
        EXPECT_EQ(Implausible(metrics), "") << "at " << simulated << " ms";
        for (const auto& [series, value] : Counters(metrics)) {
            ASSERT_GE(value, last[series]) << series << " went down at " << simulated << " ms";
            last[series] = value;
        }
        if (simulated >= 250000 && simulated < 300000) {
            lostInTheFailingMinute = lostInTheFailingMinute || !monitor.DeviceUp();
            EXPECT_EQ(Sample(metrics, "ostrel_supply_voltage_volts"), "absent") << simulated;
        }
    }
    EXPECT_TRUE(lostInTheFailingMinute);
    // Back at most a minute of backoff after the reads answer again.
    EXPECT_TRUE(monitor.DeviceUp());
    EXPECT_TRUE(log.Contains("device restored"));
    EXPECT_GE(last["ostrel_device_lost_total"], 1);
    // The extremes came, and were kept out.
    double implausible = 0;
    for (const auto& [series, value] : last)
        if (series.rfind("ostrel_implausible_reads_total", 0) == 0)
            implausible += value;
    EXPECT_GT(implausible, 0);
    // The storms reached the counters.
    EXPECT_GT(last["ostrel_callbacks_total{callback=\"system_event\"}"]
            + last["ostrel_callbacks_total{callback=\"battery_alarm\"}"],
        0);
    monitor.Stop();
    journal.Flush();
    // Every callback is a line of its own or counted in a "dropped" line
    // (which is a written line itself).
    uint64_t accounted = 0;
    for (const auto& record : ostrel::journal::Read(journalOptions.directory).records)
        accounted += record.kind == ostrel::journal::Kind::Dropped ? record.code : 1;
    EXPECT_EQ(accounted,
        last["ostrel_callbacks_total{callback=\"system_event\"}"]
            + last["ostrel_callbacks_total{callback=\"battery_alarm\"}"]);
}

// A read that takes 10 s, on the virtual clock: a scrape during the stuck
// call shows the last poll ageing, and after it the poll's duration.
TEST(StuckReadTest, ShowsInTheFreshnessMetrics)
{
    TempDir dir;
    std::ofstream(dir / "scenario.json") << R"({"faults": [{"function": "GetSupplyVoltage", "latency": 10}]})";
    VirtualClock clock;
    Monitor* watched = nullptr;
    std::vector<std::string> duringTheCall;
    sim::Options options;
    options.flashPath = dir / "flash";
    options.scenarioPath = dir / "scenario.json";
    options.ownClock = false;
    options.wait = [&](std::chrono::milliseconds ms) {
        clock.ms += ms.count();
        if (watched)
            duringTheCall.push_back(watched->Metrics());
    };
    options.trace = [](const std::string&) {};
    sim::Device::Instance().Reset(options);

    LogRecorder log;
    MonitorOptions monitorOptions;
    monitorOptions.now = clock.Source();
    monitorOptions.wallNow
        = [&clock] { return ostrel::journal::TimePoint(std::chrono::milliseconds(1700000000000 + clock.ms.load())); };
    monitorOptions.log = log.Sink();
    Monitor monitor(std::move(monitorOptions));
    watched = &monitor;
    monitor.Start();
    int64_t due = monitor.Tick(); // the first poll: 0 to 10 s
    ASSERT_EQ(duringTheCall.size(), 1u);
    EXPECT_EQ(Sample(duringTheCall[0], "ostrel_last_poll_timestamp_seconds"), "absent");
    std::string m = monitor.Metrics();
    EXPECT_EQ(Sample(m, "ostrel_poll_duration_seconds"), "10.000");
    EXPECT_EQ(Sample(m, "ostrel_last_poll_timestamp_seconds"), "1700000010.000");
    EXPECT_EQ(Sample(m, "ostrel_last_successful_poll_timestamp_seconds"), "1700000010.000");
    EXPECT_EQ(Sample(m, "ostrel_poll_reads{result=\"ok\"}"), "24");

    // The next poll, one interval after the first ended, stuck again.
    EXPECT_EQ(due, 11000);
    clock.ms = due;
    monitor.Tick();
    ASSERT_EQ(duringTheCall.size(), 2u);
    EXPECT_EQ(Sample(duringTheCall[1], "ostrel_last_poll_timestamp_seconds"), "1700000010.000");
    EXPECT_EQ(Sample(duringTheCall[1], "ostrel_poll_duration_seconds"), "10.000");
    m = monitor.Metrics();
    EXPECT_EQ(Sample(m, "ostrel_last_poll_timestamp_seconds"), "1700000021.000");
    EXPECT_EQ(Sample(m, "ostrel_reading_timestamp_seconds{reading=\"supply_voltage\"}"), "1700000021.000");
    monitor.Stop();
}

} // namespace
