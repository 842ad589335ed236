// The counters a fleet alerts on, kept across restarts: the blind spot of an
// event just before a stop, a state file that cannot be read, and a storm
// written at most once a second with every count exact afterwards.
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "monitord/counterstate.h"
#include "monitord/monitor.h"
#include "tests/fakedevice/fakedevice.h"
#include "tests/monitord/monitordtest.h"
#include "tests/support/tempdir.h"

namespace {

using namespace monitord;
using namespace monitordtest;

// Returns the value as text, so that "1700000000.123" is compared digit by digit. The line feed
// before and the blank after the series keep a longer name from matching; the 2 added to its size
// skips just those two characters.
std::string Sample(const std::string& exposition, const std::string& series)
{
    const size_t at = exposition.find("\n" + series + " ");
    if (at == std::string::npos)
        return "absent";
    const size_t start = at + series.size() + 2;
    return exposition.substr(start, exposition.find('\n', start) - start);
}

// One run of the daemon as main wires it: the saved counts read before the
// callbacks start, the state written by its thread, the last changes at stop.
class DaemonRun {
public:
    // The order of the steps matters: the state needs the monitor's counters, Load must fill them
    // before Start lets events add to them, and the wall clock stays fixed for the whole run so
    // that timestamps can be foretold.
    DaemonRun(const std::string& path, VirtualClock& clock, LogRecorder& log, int64_t wallMs = 1700000000123)
    {
        MonitorOptions options;
        options.now = clock.Source();
        options.wallNow = [wallMs] { return ostrel::journal::TimePoint(std::chrono::milliseconds(wallMs)); };
        options.log = log.Sink();
        // Captures this while state is still empty. That holds only because state is emplaced
        // before Start, so the first event finds it in place.
        options.counted = [this] { state->Changed(); };
        monitor = std::make_unique<Monitor>(std::move(options));
        state.emplace(CounterStateOptions { path, log.Sink(), clock.Source() }, monitor->counters());
        state->Load(monitor->counters());
        monitor->Start();
    }
    ~DaemonRun() { Stop(); }
    // May be called more than once; a null monitor marks a run already stopped. The monitor stops
    // first so that no event can arrive after the last write, and it is destroyed only after
    // Finish, which still needs its counters.
    void Stop()
    {
        if (!monitor)
            return;
        monitor->Stop();
        state->Finish();
        monitor.reset();
    }

    // Optional because it can be built only once the monitor and its counters exist. It stays in
    // place after Stop, when the monitor is already gone.
    std::optional<CounterState> state;
    std::unique_ptr<Monitor> monitor;
};

class CounterStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The fake device is shared by the whole test program, so each test clears it before and
        // after itself.
        fakedev::Reset();
        fakedev::SetTimeSource(clock.Source());
        fakedev::SetReply("GetSupplyVoltage", { 1, { 12600 } });
    }
    void TearDown() override { fakedev::Reset(); }

    TempDir dir;
    // Initialised from dir, which therefore has to be declared first.
    const std::string path = dir / kCounterStateName;
    VirtualClock clock;
    LogRecorder log;
};

// Three runs share one state file. Each closes by leaving its scope, where the destructor calls
// Stop, so the counts reach the file through Finish alone.
TEST_F(CounterStateTest, AnEventJustBeforeAStopIsCountedAfterTheRestart)
{
    {
        DaemonRun first(path, clock, log);
        fakedev::SystemAlarmCallback()(1);
        // Code 3 carries both battery bits, 1 and 2, and so raises two counters by one each.
        fakedev::BatteryCallback()(3);
        // Stopped before any scrape and before the second a batched write waits.
    }
    {
        // Starts with a later wall clock. The timestamp must still be the 1700000000.123 of the
        // first run, which proves that it was loaded and not stamped anew.
        DaemonRun second(path, clock, log, 1700000099000);
        const std::string m = second.monitor->Metrics();
        EXPECT_EQ(Sample(m, R"(ostrel_system_events_total{event="over_voltage"})"), "1");
        EXPECT_EQ(Sample(m, R"(ostrel_system_events_total{event="lower_voltage"})"), "0");
        EXPECT_EQ(Sample(m, R"(ostrel_battery_alarms_total{alarm="low_battery"})"), "1");
        EXPECT_EQ(Sample(m, R"(ostrel_battery_alarms_total{alarm="over_temperature"})"), "1");
        EXPECT_EQ(Sample(m, R"(ostrel_last_system_event_timestamp_seconds{event="over_voltage"})"), "1700000000.123");
        // Only ever rising: this run's events add to the saved ones.
        fakedev::SystemAlarmCallback()(1);
    }
    DaemonRun third(path, clock, log);
    const std::string m = third.monitor->Metrics();
    // One saved event plus one from the second run. The timestamp has moved on to the second run's
    // clock, since that is where the latest event happened.
    EXPECT_EQ(Sample(m, R"(ostrel_system_events_total{event="over_voltage"})"), "2");
    EXPECT_EQ(Sample(m, R"(ostrel_last_system_event_timestamp_seconds{event="over_voltage"})"), "1700000099.000");
}

TEST_F(CounterStateTest, TheDeviceLossesAreKeptToo)
{
    // With Connect failing, each run counts one loss as it starts: the first saves 1, the second
    // loads it and adds its own. Without the file the answer would be 1.
    fakedev::Fail("Connect");
    {
        DaemonRun first(path, clock, log);
    }
    DaemonRun second(path, clock, log);
    EXPECT_EQ(Sample(second.monitor->Metrics(), "ostrel_device_lost_total"), "2");
}

struct BadFile {
    const char* name;
    std::string contents;
};

class UnreadableState : public CounterStateTest, public testing::WithParamInterface<BadFile> { };

TEST_P(UnreadableState, StartsFromZeroWithOneLine)
{
    // Missing and Empty have the same contents, so the name decides: Missing leaves no file at
    // all, Empty creates one of zero bytes.
    if (!GetParam().contents.empty() || std::string(GetParam().name) == "Empty")
        std::ofstream(path) << GetParam().contents;
    Counters counters;
    CounterState state({ path, log.Sink(), clock.Source() }, counters);
    EXPECT_FALSE(state.Load(counters));
    EXPECT_EQ(counters.systemEvents[0].load(), 0u);
    EXPECT_EQ(counters.deviceLost.load(), 0u);
    // Exactly one line, however many things are wrong with the file, and it has to name both the
    // path and the consequence.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find(path), std::string::npos) << log.Lines()[0];
    EXPECT_NE(log.Lines()[0].find("counting from zero"), std::string::npos) << log.Lines()[0];
}

const std::string kHeader = "# ostrel-monitord counters 1\n";

// CutOff looks complete but lacks its final line feed, so its 1 could be the beginning of a longer
// number such as 12; the whole file is refused. Several cases put a good "device_lost 3" before
// the bad line, and the test then expects 0 there.
INSTANTIATE_TEST_SUITE_P(Files, UnreadableState,
    testing::Values(BadFile { "Missing", "" }, BadFile { "Empty", "" }, BadFile { "NoHeader", "device_lost 3\n" },
        BadFile { "Garbage",
            "\x7f"
            "ELF\x02\x01\x01" },
        // A bad line anywhere sets nothing, not even the lines before it.
        BadFile { "NotANumber", kHeader + "device_lost 3\nsystem_events over_voltage many\n" },
        BadFile { "Negative", kHeader + "device_lost -1\n" },
        BadFile { "NegativeTime", kHeader + "last_system_event_ms over_voltage -5\n" },
        BadFile { "UnknownKey", kHeader + "device_lost 3\nsomething_else over_voltage 4\n" },
        BadFile { "CutOff", kHeader + "device_lost 3\nsystem_events over_voltage 1" },
        BadFile { "TooLarge", kHeader + std::string(100000, '#') + "\n" }),
    [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST_F(CounterStateTest, ALinkInThePlaceOfTheFileIsRefused)
{
    // The target is a file that would load without complaint. A count of 0 instead of 3 therefore
    // shows that the link itself was refused.
    std::ofstream(dir / "elsewhere") << kHeader << "device_lost 3\n";
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), path.c_str()), 0);
    Counters counters;
    CounterState state({ path, log.Sink(), clock.Source() }, counters);
    EXPECT_FALSE(state.Load(counters));
    EXPECT_EQ(counters.deviceLost.load(), 0u);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(CounterStateTest, ALabelALaterBuildAddedIsSkipped)
{
    // An unknown label under a known key drops that line only, and the device_lost after it is
    // still read. An unknown key, as in the table above, refuses the whole file.
    std::ofstream(path) << kHeader << "system_events over_voltage 4\nsystem_events brown_out 9\ndevice_lost 2\n";
    Counters counters;
    CounterState state({ path, log.Sink(), clock.Source() }, counters);
    EXPECT_TRUE(state.Load(counters));
    EXPECT_EQ(counters.systemEvents[0].load(), 4u);
    EXPECT_EQ(counters.deviceLost.load(), 2u);
}

TEST_F(CounterStateTest, AStormIsWrittenAtMostOnceASecondAndExactAfterARestart)
{
    constexpr int kSeconds = 5;
    constexpr int kPerMs = 10; // 10,000 a second
    {
        DaemonRun run(path, clock, log);
        const auto systemEvent = fakedev::SystemAlarmCallback();
        const auto batteryAlarm = fakedev::BatteryCallback();
        uint64_t before = run.state->Writes();
        for (int second = 0; second < kSeconds; ++second) {
            for (int ms = 0; ms < 1000; ++ms) {
                // The clock moves only here, one millisecond per pass, so the outcome does not
                // depend on how fast the test runs.
                clock.ms.store(second * 1000 + ms);
                for (int i = 0; i < kPerMs; ++i) {
                    // Of ten events, eight are system events running twice through the codes 1, 2,
                    // 4 and 8, and two are battery alarms. Over 5,000 milliseconds that makes
                    // 10,000 of each kind.
                    if (i < 8)
                        systemEvent(1u << (i % 4));
                    else
                        batteryAlarm(1);
                }
                run.state->Service();
            }
            // Service was called 1,000 times in this second with changes waiting each time, yet it
            // may have written only once.
            EXPECT_EQ(run.state->Writes() - before, 1u) << "in second " << second;
            before = run.state->Writes();
        }
        // Between two writes, the file holds what the first one saw.
        Counters saved;
        // A second reader with counters of its own looks at the file while the run goes on,
        // leaving the run's counts alone.
        ASSERT_TRUE(CounterState({ path, log.Sink(), clock.Source() }, saved).Load(saved));
        EXPECT_GT(saved.batteryAlarms[0].load(), 0u);
        // Fewer than the 10,000 already counted: the newest alarms are still in memory, and only
        // Finish brings them to the file.
        EXPECT_LT(saved.batteryAlarms[0].load(), uint64_t { kSeconds } * 1000 * 2);
    }
    DaemonRun after(path, clock, log);
    const std::string m = after.monitor->Metrics();
    // Two of each kind every millisecond.
    const uint64_t each = uint64_t { kSeconds } * 1000 * 2;
    for (const auto event : { "over_voltage", "lower_voltage", "over_temperature", "lower_temperature" })
        EXPECT_EQ(Sample(m, std::string(R"(ostrel_system_events_total{event=")") + event + "\"}"), std::to_string(each))
            << event;
    EXPECT_EQ(Sample(m, R"(ostrel_battery_alarms_total{alarm="low_battery"})"), std::to_string(each));
}

TEST_F(CounterStateTest, NothingChangedNothingWritten)
{
    Counters counters;
    CounterState state({ path, log.Sink(), clock.Source() }, counters);
    // INT64_MAX stands for no write due at any time, so a caller may sleep until something
    // changes.
    EXPECT_EQ(state.Service(), INT64_MAX);
    state.Finish();
    EXPECT_EQ(state.Writes(), 0u);
    struct stat st { };
    // Even Finish must not create a file when there was nothing to save.
    EXPECT_NE(::stat(path.c_str(), &st), 0);
}

} // namespace
