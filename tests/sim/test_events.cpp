// System events and battery alarms: raised when a reading crosses its limit,
// several conditions in one code, no repeat while a condition holds.
#include "tests/sim/simtest.h"

using namespace simtest;

namespace {

using EventsTest = SimTest;

// One row of the table below: a scenario to play and the complete list of deliveries it must
// cause, in order. An empty list is a real expectation too: nothing at all may arrive.
struct Crossing {
    const char* name;
    const char* scenario; // readings fixed, so only the timeline moves them
    std::vector<Delivered> expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Crossing. Failures then show the row's name instead of a dump of the struct's bytes.
void PrintTo(const Crossing& c, std::ostream* os)
{
    *os << c.name;
}

class Thresholds : public SimTest, public ::testing::WithParamInterface<Crossing> { };

TEST_P(Thresholds, RaiseTheRightCodes)
{
    Start(GetParam().scenario);
    // Timeline moments are in seconds, steps in milliseconds. Ten seconds run well past the last
    // entry of any row, at 2 s, so a late or repeated delivery would show up as an extra element.
    device().Step(10000);
    EXPECT_EQ(Received(), GetParam().expected);
}

// Event codes add up per condition: 1 over voltage, 2 lower voltage, 4 over temperature, 8 lower
// temperature. So 17000 mV with 90 degrees gives 1 + 4 = 5, and 9000 mV with -30 gives 2 + 8 = 10.
// Events and alarms differ for a condition that already holds: in OneAfterTheOther the second
// event is 4, not 6, while in HotWhileLowSaysBoth the second alarm is 3, not 2. Row names become
// test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Crossings, Thresholds,
    ::testing::Values(Crossing { "NothingCrossed", R"({"live": false, "timeline": [
                    {"at": 1, "readings": {"supplyVoltage": 11000, "systemTemperature": 70}}]})",
                          {} },
        // 12 V system: lower voltage below 10.5 V, over voltage above 16 V.
        Crossing { "LowerVoltage", R"({"live": false, "timeline": [{"at": 1, "readings": {"supplyVoltage": 10499}}]})",
            { Event(2) } },
        Crossing { "ExactlyAtTheLimitIsNotBelowIt",
            R"({"live": false, "timeline": [{"at": 1, "readings": {"supplyVoltage": 10500}}]})", {} },
        Crossing { "OverVoltage", R"({"live": false, "timeline": [{"at": 1, "readings": {"supplyVoltage": 16001}}]})",
            { Event(1) } },
        Crossing { "OverTemperature",
            R"({"live": false, "timeline": [{"at": 1, "readings": {"systemTemperature": 81}}]})", { Event(4) } },
        Crossing { "LowerTemperature",
            R"({"live": false, "timeline": [{"at": 1, "readings": {"systemTemperature": -21}}]})", { Event(8) } },
        Crossing { "OverVoltageAndOverTemperatureAtOnce", R"({"live": false, "timeline": [
                    {"at": 1, "readings": {"supplyVoltage": 17000, "systemTemperature": 90}}]})",
            { Event(5) } },
        Crossing { "TwoStepsAtTheSameMomentCountAsOne", R"({"live": false, "timeline": [
                    {"at": 1, "readings": {"supplyVoltage": 9000}},
                    {"at": 1, "readings": {"systemTemperature": -30}}]})",
            { Event(10) } },
        Crossing { "OneAfterTheOther", R"({"live": false, "timeline": [
                    {"at": 1, "readings": {"supplyVoltage": 9000}},
                    {"at": 2, "readings": {"systemTemperature": 85}}]})",
            { Event(2), Event(4) } },
        // 24 V system: 17 V is under voltage there, 25 V is normal.
        Crossing { "LimitsFollowThePowerType", R"({"live": false, "readings": {"powerType": 2, "supplyVoltage": 25000},
                    "timeline": [{"at": 1, "readings": {"supplyVoltage": 17000}}]})",
            { Event(2) } },
        // 9~48 V system: over voltage above 48 V, lower voltage below 9 V.
        Crossing { "WideRangeOverVoltage", R"({"live": false, "readings": {"powerType": 1, "supplyVoltage": 24000},
                    "timeline": [{"at": 1, "readings": {"supplyVoltage": 48001}}]})",
            { Event(1) } },
        Crossing { "WideRangeAtItsUpperLimit", R"({"live": false, "readings": {"powerType": 1, "supplyVoltage": 24000},
                    "timeline": [{"at": 1, "readings": {"supplyVoltage": 48000}}]})",
            {} },
        Crossing { "WideRangeLowerVoltage", R"({"live": false, "readings": {"powerType": 1, "supplyVoltage": 24000},
                    "timeline": [{"at": 1, "readings": {"supplyVoltage": 8999}}]})",
            { Event(2) } },
        Crossing { "WideRangeAtItsLowerLimit", R"({"live": false, "readings": {"powerType": 1, "supplyVoltage": 24000},
                    "timeline": [{"at": 1, "readings": {"supplyVoltage": 9000}}]})",
            {} },
        Crossing { "LimitsFromTheScenario", R"({"live": false, "thresholds": {"lowerVoltage": 11500},
                    "timeline": [{"at": 1, "readings": {"supplyVoltage": 11000}}]})",
            { Event(2) } },
        Crossing { "LowBattery", R"({"live": false, "timeline": [{"at": 1, "readings": {"batteryVoltage": 3299}}]})",
            { Alarm(1) } },
        Crossing { "HotBattery", R"({"live": false, "timeline": [{"at": 1, "readings": {"batteryTemperature": 61}}]})",
            { Alarm(2) } },
        Crossing { "LowAndHotBatteryAtOnce", R"({"live": false, "timeline": [
                    {"at": 1, "readings": {"batteryVoltage": 3000, "batteryTemperature": 70}}]})",
            { Alarm(3) } },
        // The code tells all that holds: low battery has not gone away.
        Crossing { "HotWhileLowSaysBoth", R"({"live": false, "timeline": [
                    {"at": 1, "readings": {"batteryVoltage": 3000}},
                    {"at": 2, "readings": {"batteryTemperature": 70}}]})",
            { Alarm(1), Alarm(3) } },
        Crossing { "EventAndAlarmFromOneStep", R"({"live": false, "timeline": [
                    {"at": 1, "readings": {"supplyVoltage": 8000, "batteryVoltage": 3000}}]})",
            { Event(2), Alarm(1) } },
        // Scripted codes go out as written, before what the readings raise.
        Crossing { "ScriptedCodes", R"({"live": false, "timeline": [
                    {"at": 1, "systemEvent": 15, "batteryAlarm": 3},
                    {"at": 2, "batteryAlarm": 0, "readings": {"supplyVoltage": 8000}}]})",
            { Event(15), Alarm(3), Alarm(0), Event(2) } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EventsTest, NoRepeatWhileAConditionHoldsAndReArmOnceClear)
{
    // The lower voltage limit here is 10500 mV and the band above it 500 mV wide. 10900 is over
    // the limit but still inside the band, so the fall to 10000 at 4 s stays silent; 11100 is
    // beyond 11000 and ends the condition.
    Start(R"({"live": false, "timeline": [
        {"at": 1, "readings": {"supplyVoltage": 10000}},
        {"at": 2, "readings": {"supplyVoltage": 9000}},
        {"at": 3, "readings": {"supplyVoltage": 10900}},
        {"at": 4, "readings": {"supplyVoltage": 10000}},
        {"at": 5, "readings": {"supplyVoltage": 11100}},
        {"at": 6, "readings": {"supplyVoltage": 10000}}]})");

    device().Step(1000);
    // Received() accumulates over the whole test, so each later check compares everything
    // delivered since Start, not just what the last step brought.
    EXPECT_EQ(Received(), std::vector<Delivered> { Event(2) });
    // Lower still, then back up but inside the 500 mV band, then down again: the same condition.
    device().Step(3000);
    EXPECT_EQ(Received(), std::vector<Delivered> { Event(2) });
    // Clear of the band at 5 s re-arms it; the drop at 6 s is a new event.
    device().Step(2000);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces; a list of one element needs none.
    EXPECT_EQ(Received(), (std::vector<Delivered> { Event(2), Event(2) }));
}

// The same rule for the battery's temperature, run in one go: 61 raises the alarm, 57 is not cool
// enough to end it, so 62 adds nothing; 54 ends it and the next 61 raises it again. Three rises,
// two alarms.
TEST_F(EventsTest, BatteryAlarmReArmsWithHysteresis)
{
    Start(R"({"live": false, "timeline": [
        {"at": 1, "readings": {"batteryTemperature": 61}},
        {"at": 2, "readings": {"batteryTemperature": 57}},
        {"at": 3, "readings": {"batteryTemperature": 62}},
        {"at": 4, "readings": {"batteryTemperature": 54}},
        {"at": 5, "readings": {"batteryTemperature": 61}}]})");
    device().Step(10000);
    EXPECT_EQ(Received(), (std::vector<Delivered> { Alarm(2), Alarm(2) }));
}

TEST_F(EventsTest, ConditionsAtConnectComeWithTheFirstStepNotWithConnect)
{
    // The readings cross both limits from the start and there is no timeline, so only the
    // evaluation made by a step can raise anything.
    Start(R"({"live": false, "readings": {"supplyVoltage": 8000, "batteryVoltage": 3000}})");
    EXPECT_TRUE(Received().empty());
    // A single millisecond is enough: the conditions are judged on any step, not just when a
    // timeline entry falls due. The event comes before the alarm.
    device().Step(1);
    EXPECT_EQ(Received(), (std::vector<Delivered> { Event(2), Alarm(1) }));
}

// Simulated time stands still while disconnected: stepping 5 s neither delivers the entry due at 1
// s nor uses it up.
TEST_F(EventsTest, NothingMovesWhileDisconnected)
{
    Start(R"({"live": false, "timeline": [{"at": 1, "systemEvent": 1}]})");
    ASSERT_EQ(Disconnect(), 1);
    device().Step(5000);
    EXPECT_TRUE(Received().empty());
    // The clock has to read 0 here, or the entry would not be exactly 1000 ms away after the new
    // Connect.
    EXPECT_EQ(device().Now(), 0);
    ASSERT_EQ(Connect(), 1);
    device().Step(1000);
    EXPECT_EQ(Received(), std::vector<Delivered> { Event(1) });
}

TEST_F(EventsTest, DeliveriesAreTracedEvenWithoutACallback)
{
    Start(R"({"live": false, "timeline": [
        {"at": 1, "readings": {"supplyVoltage": 17000, "systemTemperature": 90}},
        {"at": 2, "batteryAlarm": 1},
        {"at": 3, "batteryAlarm": 9}]})");
    // Done before time moves, so both battery alarms fall due with no callback registered. The
    // system callback stays in place, which is why event 5 is still received at the end.
    RegisterBatteryCallBackFunction(nullptr);
    device().Step(5000);
    // The trace spells out a known code by its parts: 5 is 1 + 4, over voltage and over
    // temperature. Code 9 contains the 1 of low battery, yet as it is not a known combination the
    // whole code is traced as unknown, not half explained.
    EXPECT_EQ(Trace(),
        (std::vector<std::string> {
            "ostrel-sim: system event 5 (over voltage, over temperature)",
            "ostrel-sim: battery alarm 1 (low battery)",
            "ostrel-sim: battery alarm 9 (unknown code)",
        }));
    EXPECT_EQ(Received(), std::vector<Delivered> { Event(5) });
}

} // namespace
