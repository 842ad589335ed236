// The chaos section of a scenario: random failures with odd results, extreme
// values, random latency and callback storms from several threads, all from
// one seed. The figures come from the section's description in docs/simulated-device.md.
#include <algorithm>
#include <climits>
#include <set>
#include <thread>

#include "tests/sim/simtest.h"

using namespace simtest;

namespace {

using ChaosTest = SimTest;

// Result and out-value of one read, comparable so that two whole runs can be checked for equality.
struct Outcome {
    int32_t result;
    int32_t value;
    bool operator==(const Outcome&) const = default;
};

std::vector<Outcome> SupplyReads(int count)
{
    std::vector<Outcome> outcomes;
    for (int i = 0; i < count; ++i) {
        // A marker that shows whether a failed read touched its out-value.
        int32_t value = 12345;
        const int32_t result = GetSupplyVoltage(&value);
        outcomes.push_back({ result, value });
    }
    return outcomes;
}

// Connect is spared so that the 30 % failures cannot stop the test before its first read.
constexpr const char* kFailAndExtreme = R"({"live": false, "readings": {"supplyVoltage": 12000},
    "chaos": {"seed": %SEED%, "fail": 0.3, "extreme": 0.3, "spare": ["Connect"]}})";

std::string WithSeed(std::string scenario, const std::string& seed)
{
    // 6 is the length of the placeholder. The scenario has to contain it, or replace throws
    // out_of_range.
    scenario.replace(scenario.find("%SEED%"), 6, seed);
    return scenario;
}

TEST_F(ChaosTest, FailuresAndExtremeValuesFollowTheSeed)
{
    Start(WithSeed(kFailAndExtreme, "7"));
    const std::vector<Outcome> outcomes = SupplyReads(3000);

    std::set<int32_t> failures, delivered;
    int failed = 0, extreme = 0;
    for (const Outcome& o : outcomes) {
        if (o.result != 1) {
            ++failed;
            failures.insert(o.result);
            EXPECT_EQ(o.value, 12345) << "a failed read wrote its out-value";
        } else if (o.value != 12000) {
            ++extreme;
            delivered.insert(o.value);
        }
    }
    // An exact match: each of these five results must occur and no other may.
    EXPECT_EQ(failures, (std::set<int32_t> { 0, -1, 2, INT32_MIN, INT32_MAX }));
    for (int32_t value : { INT32_MIN, INT32_MAX, -1, 256, 1000000 })
        EXPECT_TRUE(delivered.contains(value)) << value;
    EXPECT_GT(delivered.size(), 10u) << "no random values among the extremes";
    // 30 % of the calls fail, 30 % of the others deliver extremes.
    EXPECT_NEAR(failed, 900, 150);
    // 3000 × 0.3 = 900 failures leave 2100 reads, and 2100 × 0.3 = 630 of them are extreme.
    EXPECT_NEAR(extreme, 630, 150);

    // The restart begins the random sequence anew, so seed 7 has to repeat all 3000 outcomes and
    // seed 8 must not.
    Restart(WriteScenario(WithSeed(kFailAndExtreme, "7")));
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(SupplyReads(3000), outcomes);

    Restart(WriteScenario(WithSeed(kFailAndExtreme, "8")));
    ASSERT_EQ(Connect(), 1);
    EXPECT_NE(SupplyReads(3000), outcomes);
}

TEST_F(ChaosTest, FailedCommandsChangeNothingAndSparedFunctionsWork)
{
    Start(R"({"chaos": {"fail": 1, "spare": ["Connect", "GetPanelBrightness"]}})");
    // Compared with 1 and not with 0, because a chaotic failure may return other values, such as
    // -1 or 2.
    EXPECT_NE(SetPanelBrightness(3), 1);
    EXPECT_EQ(Trace(), std::vector<std::string> { "ostrel-sim: SetPanelBrightness(3) -> failed (chaos)" });
    EXPECT_EQ(Value(GetPanelBrightness), 8); // factory setting
    int32_t value = 0;
    EXPECT_NE(GetSupplyVoltage(&value), 1);
    // Its one-byte result says success when non-zero: a chaotic failure is 0 there.
    char16_t bios[32] = {};
    // Repeated, since a single call could return 0 by luck.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Get_BIOS_Version_W(bios, 32), 0);
}

TEST_F(ChaosTest, LatencyStaysWithinItsMaximum)
{
    Start(R"({"live": false, "chaos": {"latency": {"probability": 1, "max": 0.2}}})");
    SupplyReads(300);
    const std::vector<int64_t> waits = Waits();
    ASSERT_FALSE(waits.empty());
    EXPECT_LE(*std::max_element(waits.begin(), waits.end()), 200);
    // The maximum is 0.2 s, or 200 ms. A longest wait above 150 shows that the upper part of the
    // range is used too.
    EXPECT_GT(*std::max_element(waits.begin(), waits.end()), 150);
}

TEST_F(ChaosTest, OneCallNeverWaitsLongerThanTenSeconds)
{
    // The two faults alone add up to 16 s, and chaos may add up to 10 more, yet each call waits 10
    // s. The spared functions are the ones Start calls; their latency would otherwise add entries
    // to Waits.
    Start(R"({"live": false, "faults": [
        {"function": "GetPowerType", "latency": 10},
        {"function": "GetPowerType", "latency": 6}],
        "chaos": {"latency": {"probability": 1, "max": 10},
                  "spare": ["Connect", "RegisterBatteryCallBackFunction", "RegisterSystemAlarmCallBackFunction"]}})");
    int32_t value = 0;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(GetPowerType(&value), 1);
    // Five elements of 10000 ms, one combined wait per call. With braces the vector would hold
    // just the two numbers.
    EXPECT_EQ(Waits(), (std::vector<int64_t>(5, 10000)));
}

TEST_F(ChaosTest, StormsComeFromSeveralThreadsWithCodesOfEveryKind)
{
    Start(R"({"live": false, "chaos": {"storms": {"probability": 1, "threads": 4, "callbacks": 250}}})");
    device().Step(50);
    const std::vector<Delivered> received = Received();
    // 4 threads × 250 callbacks each.
    ASSERT_EQ(received.size(), 1000u);
    EXPECT_EQ(Trace(), std::vector<std::string> { "ostrel-sim: chaos storm: 1000 callbacks from 4 threads" });

    std::set<std::thread::id> threads;
    std::set<uint32_t> alarmCodes, eventCodes;
    for (const Delivered& d : received) {
        threads.insert(d.thread);
        EXPECT_LE(d.code, 255u);
        (d.kind == Delivered::Kind::BatteryAlarm ? alarmCodes : eventCodes).insert(d.code);
    }
    EXPECT_EQ(threads.size(), 4u);
    EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
    // About 500 callbacks of each kind over 256 possible codes would give some 220 different ones
    // if spread evenly, so 150 leaves ample room.
    EXPECT_GT(alarmCodes.size(), 150u);
    EXPECT_GT(eventCodes.size(), 150u);
}

// Calls back into the library from a storm thread. The result is ignored because chaos may fail
// this read as well.
void ReadInsideTheStorm(uint32_t code)
{
    int32_t value = 0;
    GetBackupBatteryStatus(&value);
    RecordBatteryAlarm(code);
}

class ChaosOwnClockTest : public SimTest {
protected:
    void SetUp() override
    {
        // Has to be set first: the base SetUp restarts the device with this flag.
        ownClock = true;
        SimTest::SetUp();
    }
};

// For ThreadSanitizer above all: the library's clock, the storm threads that
// call back into the library and the caller's thread, all at once.
TEST_F(ChaosOwnClockTest, StormsRaceNothing)
{
    Start(R"({"chaos": {"seed": 3, "fail": 0.2, "extreme": 0.2,
        "storms": {"probability": 0.5, "threads": 3, "callbacks": 20},
        "spare": ["Connect", "Disconnect", "RegisterBatteryCallBackFunction", "RegisterSystemAlarmCallBackFunction"]}})");
    // Replaces the recorder that Start registered.
    ASSERT_EQ(RegisterBatteryCallBackFunction(&ReadInsideTheStorm), 1);
    const auto& calls = EveryFunction();
    bool enough = false;
    for (int round = 0; !enough && round < 20000; ++round) {
        for (const NamedCall& call : calls) {
            const std::string name = call.name;
            // Connecting or disconnecting would disturb the session, and the Register entries
            // would put the plain recorder back in place of ReadInsideTheStorm.
            if (name != "Connect" && name != "Disconnect" && name.rfind("Register", 0) != 0)
                call.call();
        }
        // Stops once 300 callbacks have arrived. If the rounds run out first, WaitFor below gives
        // the clock more time.
        enough = Received().size() >= 300;
    }
    ASSERT_TRUE(Deliveries::Instance().WaitFor(300));
    EXPECT_EQ(Disconnect(), 1);
}

} // namespace
