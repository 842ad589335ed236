// Scenarios: initial state, timeline on the manual clock, injected faults,
// live readings, and files that are refused.
#include <deque>
#include <fstream>
#include <set>

#include "tests/sim/simtest.h"

using namespace simtest;

namespace {

using ScenarioTest = SimTest;

// Covers both ways a scenario fixes the starting state, "settings" and "readings", and then shows
// that the settings given this way are only the working copy.
TEST_F(ScenarioTest, SetsInitialSettingsAndReadings)
{
    // Live behaviour is off so that the readings stay exactly as given. With it on, the supply
    // would wander by up to 150 mV and an exact comparison with 25100 could not hold.
    Start(R"({
        "description": "a quiet 24 V truck",
        "live": false,
        "settings": {"panelBrightness": 3, "simSlot": 1, "watchdogInterval": 30},
        "readings": {"powerType": 2, "ignition": 0, "supplyVoltage": 25100, "inputFrequency": 49,
                     "gpi1": 1, "gpi2": 0, "batteryStatus": 3, "batteryVoltage": 3650,
                     "batteryTemperature": -5, "mcuVersion": 123, "hwVersion": 0}
    })");
    EXPECT_EQ(Value(GetPanelBrightness), 3);
    EXPECT_EQ(Value(GetSIMCardStatus), 1);
    EXPECT_EQ(Value(GetPowerType), 2);
    EXPECT_EQ(Value(GetIgnitionStatus), 0);
    EXPECT_EQ(Value(GetSupplyVoltage), 25100);
    EXPECT_EQ(Value(GetInputFrequency), 49);
    EXPECT_EQ(Value(GetBackupBatteryStatus), 3);
    EXPECT_EQ(Value(GetBackupBatteryVoltage), 3650);
    // The one negative value here shows that the sign survives the way from the JSON text to the
    // getter.
    EXPECT_EQ(Value(GetBackupBatteryTemperature), -5);
    EXPECT_EQ(Value(GetMCUVersion), 123);
    EXPECT_EQ(Value(GetHWVersion), 0);
    int32_t gpi1 = 0, gpi2 = 0;
    ASSERT_EQ(GetMDIStatus(&gpi1, &gpi2), 1);
    EXPECT_EQ(gpi1, 1);
    EXPECT_EQ(gpi2, 0);
    int32_t enabled = 0, interval = 0;
    ASSERT_EQ(GetWatchdogConfig(&enabled, &interval), 1);
    // Only the interval is compared, because the scenario says nothing about whether the watchdog
    // is enabled.
    EXPECT_EQ(interval, 30);
    // The scenario changes the working settings, not the flash.
    ASSERT_EQ(SetLoadDefault(), 1);
    EXPECT_EQ(Value(GetPanelBrightness), 8); // factory setting
}

// The steps passed to the clock add up to the times in the scenario: 2499 + 1 = 2500 ms, then 1499
// + 1 more = 4000 ms, then 2000 more = 6000 ms. Each of the first two timeline steps is checked 1
// ms before it is due and again when it is due.
TEST_F(ScenarioTest, TimelinePlaysOnTheSimulatedClock)
{
    // Times in a scenario are seconds and may be fractions, while Step takes whole milliseconds,
    // so 2.5 here means 2500 on the clock.
    Start(R"({"live": false, "timeline": [
        {"at": 6, "readings": {"ignition": 0}, "note": "listed out of order on purpose"},
        {"at": 2.5, "readings": {"supplyVoltage": 8000}},
        {"at": 4, "batteryAlarm": 1}]})");
    // Read from the device instead of written as a constant, so the check below is only about
    // nothing having changed yet.
    const int32_t supplyBefore = Value(GetSupplyVoltage);

    device().Step(2499);
    EXPECT_EQ(Value(GetSupplyVoltage), supplyBefore);
    EXPECT_TRUE(Received().empty());

    // The clock now stands at exactly 2500 ms. A step takes effect once its time is reached, not
    // only after it has passed.
    device().Step(1);
    EXPECT_EQ(Value(GetSupplyVoltage), 8000);
    // The timeline step gives just a reading and no "systemEvent", so this event comes from the
    // device itself reacting to the supply dropping to 8000 mV.
    EXPECT_EQ(Received(), std::vector<Delivered> { Event(2) });

    // The clock is at 3999 ms. The low supply has lasted about 1.5 s by now and has not been
    // reported a second time.
    device().Step(1499);
    EXPECT_EQ(Received().size(), 1u);
    device().Step(1);
    EXPECT_EQ(Received(), (std::vector<Delivered> { Event(2), Alarm(1) }));

    // The ignition step stands first in the file but is due last. At 4000 ms it must not have been
    // played, which shows that steps go by their time and not by their place in the list.
    EXPECT_EQ(Value(GetIgnitionStatus), 1);
    device().Step(2000);
    EXPECT_EQ(Value(GetIgnitionStatus), 0);
    // Without live behaviour the supply stays where the timeline left it.
    EXPECT_EQ(Value(GetSupplyVoltage), 8000);
    EXPECT_EQ(device().Now(), 6000);
}

TEST_F(ScenarioTest, LiveIgnitionMovesTheSupplyToItsRestingValue)
{
    // There is no "live" key, so this also relies on live behaviour being on by default. The
    // second step gives ignition and supply together, which sets the two against each other.
    Start(R"({"timeline": [
        {"at": 1, "readings": {"ignition": 0}},
        {"at": 20, "readings": {"ignition": 1, "supplyVoltage": 12200}}]})");
    // Live values wander up to 150 mV around their resting value.
    device().Step(1000);
    EXPECT_NEAR(Value(GetSupplyVoltage), 12600, 150); // 12 V system, ignition off
    // Five more seconds of wandering, to 6000 ms, must not carry the value away from its resting
    // point: the 150 mV limit is around that point, not around the previous reading.
    device().Step(5000);
    EXPECT_NEAR(Value(GetSupplyVoltage), 12600, 150); // 12 V system, ignition off
    // Given in the same step, the supply voltage wins over the ignition's resting value.
    device().Step(14000);
    // The clock is at 20000 ms. Had the ignition's resting value won, the supply would be near
    // 13800 mV, far outside 12200 plus or minus 150.
    EXPECT_NEAR(Value(GetSupplyVoltage), 12200, 150);
    // Thirty seconds later the given voltage still holds, so it has become the new resting value
    // and is not just a momentary reading.
    device().Step(30000);
    EXPECT_NEAR(Value(GetSupplyVoltage), 12200, 150);
}

// Samples two simulated minutes once a second. Every sample must lie in a plausible range, and the
// samples together must show that the readings really move.
TEST_F(ScenarioTest, LiveReadingsStayPlausibleAndMove)
{
    // An empty object is a complete scenario: every field is optional and the defaults apply.
    Start("{}");
    // Sets drop duplicates, so their sizes at the end count the different values seen.
    std::set<int32_t> supplies, gpi1s, gpi2s;
    for (int second = 0; second < 120; ++second) {
        device().Step(1000);
        const int32_t supply = Value(GetSupplyVoltage);
        EXPECT_NEAR(supply, 13800, 150); // 12 V system, ignition on
        EXPECT_NEAR(Value(GetInputFrequency), 50, 1);
        EXPECT_NEAR(Value(GetBackupBatteryTemperature), 31, 2);
        const int32_t status = Value(GetBackupBatteryStatus);
        // With supply present and a normal temperature, the discharging (3) and stopped (4) states
        // that the battery cycle test provokes must not appear.
        EXPECT_TRUE(status == 1 || status == 2) << status;
        EXPECT_GE(Value(GetBackupBatteryVoltage), 4000);
        int32_t gpi1 = 0, gpi2 = 0;
        ASSERT_EQ(GetMDIStatus(&gpi1, &gpi2), 1);
        supplies.insert(supply);
        gpi1s.insert(gpi1);
        gpi2s.insert(gpi2);
    }
    // A frozen supply would leave a single value here and still pass every range check in the
    // loop.
    EXPECT_GT(supplies.size(), 5u);
    // Exactly two levels must have been seen on each input within the 120 samples, so an input
    // that never toggles fails, and so does one that delivers a third value.
    EXPECT_EQ(gpi1s.size(), 2u);
    EXPECT_EQ(gpi2s.size(), 2u);
    // Normal values raise nothing.
    EXPECT_TRUE(Received().empty());
}

// Each check falls between two timeline steps: at 5 s the battery charges, at 12 s the supply has
// been gone for 2 s, at 22 s the supply is back but the battery is at 50 degrees, and at 32 s it
// has cooled to 30 and charges again.
TEST_F(ScenarioTest, BatteryCycleDischargesWithoutSupplyAndStopsWhenHot)
{
    // No "batteryStatus" is given anywhere, so the device has to work out each status below from
    // the supply and the temperature.
    Start(R"({"readings": {"batteryVoltage": 4000}, "timeline": [
        {"at": 10, "readings": {"supplyVoltage": 0}},
        {"at": 20, "readings": {"supplyVoltage": 12600, "batteryTemperature": 50}},
        {"at": 30, "readings": {"batteryTemperature": 30}}]})");
    device().Step(5000);
    EXPECT_EQ(Value(GetBackupBatteryStatus), 2); // "Charge Now."
    const int32_t charged = Value(GetBackupBatteryVoltage);
    EXPECT_GT(charged, 4000);
    device().Step(7000);
    EXPECT_EQ(Value(GetBackupBatteryStatus), 3); // "Discharge Now."
    device().Step(5000);
    // The clock is at 17 s. After the voltage was noted at 5 s the battery went on charging until
    // the supply vanished at 10 s, and it has discharged for 7 s since. The margin of 10 mV allows
    // for that extra charge; a battery that kept charging would go beyond it.
    EXPECT_LT(Value(GetBackupBatteryVoltage), charged + 10);
    device().Step(5000);
    // The supply has been back since 20 s, so it is the temperature alone that keeps the battery
    // from charging.
    EXPECT_EQ(Value(GetBackupBatteryStatus), 4); // "Charge Stop."
    device().Step(10000);
    EXPECT_EQ(Value(GetBackupBatteryStatus), 2);
}

// A fault on GetSupplyVoltage and the calls made at given simulated times.
struct FaultCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char* name;
    // One JSON object, pasted as it is into the "faults" array of the scenario.
    const char* fault;
    // The times must not decrease, because the test steps the clock by the difference to the
    // current time. Equal times repeat the call without moving the clock.
    std::vector<std::pair<int64_t, bool>> calls; // at ms, succeeds
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter.
// Without it, a failure would show the raw bytes of the struct.
void PrintTo(const FaultCase& c, std::ostream* os)
{
    *os << c.name;
}

class InjectedFault : public SimTest, public ::testing::WithParamInterface<FaultCase> { };

// Plays one fault against a list of calls. GetIgnitionStatus is called after each of them and has
// to succeed throughout, so a fault that spreads to other functions is noticed at once.
TEST_P(InjectedFault, FailsTheNamedFunctionOnly)
{
    Start(std::string(R"({"live": false, "faults": [)") + GetParam().fault + "]}");
    for (const auto& [atMs, succeeds] : GetParam().calls) {
        // Turns the absolute time of the case into a relative step; for a repeated time this is
        // Step(0).
        device().Step(atMs - device().Now());
        int32_t value = 0;
        EXPECT_EQ(GetSupplyVoltage(&value), succeeds ? 1 : 0) << "call at " << atMs << " ms";
        EXPECT_EQ(GetIgnitionStatus(&value), 1);
    }
    // None of the faults in the table has a "latency", so no call may have waited, whether it
    // failed or not.
    EXPECT_TRUE(Waits().empty());
}

// EveryThirdCall makes all its calls at time 0, so only counting can explain its pattern: calls 3
// and 6 fail, call 7 succeeds. The count belongs to the function: if the GetIgnitionStatus calls
// in between counted too, the second GetSupplyVoltage would already be the third call. The time
// window includes its start and excludes its end: 1000 and 2499 ms fail, 999 and 2500 ms succeed.
INSTANTIATE_TEST_SUITE_P(Faults, InjectedFault,
    ::testing::Values(FaultCase { "Always", R"({"function": "GetSupplyVoltage", "fail": "always"})",
                          { { 0, false }, { 1000, false }, { 50000, false } } },
        FaultCase { "EveryThirdCall", R"({"function": "GetSupplyVoltage", "fail": {"every": 3}})",
            { { 0, true }, { 0, true }, { 0, false }, { 0, true }, { 0, true }, { 0, false }, { 0, true } } },
        FaultCase { "WithinATimeWindow", R"({"function": "GetSupplyVoltage", "fail": {"from": 1, "until": 2.5}})",
            { { 999, true }, { 1000, false }, { 2499, false }, { 2500, true }, { 9000, true } } },
        FaultCase { "OtherFunctionsFaultsLeaveItAlone", R"({"function": "GetInputFrequency", "fail": "always"})",
            { { 0, true }, { 1000, true } } }),
    [](const auto& info) { return std::string(info.param.name); });

// Combines a fault that only delays with one that delays and fails, and makes a call without any
// fault between them.
TEST_F(ScenarioTest, LatencyIsSpentBeforeTheCallAndOnlyThere)
{
    Start(R"({"live": false, "faults": [
        {"function": "GetBackupBatteryVoltage", "latency": 0.25},
        {"function": "SetAudioVolume", "latency": 1.5, "fail": "always"}]})");
    EXPECT_EQ(Value(GetBackupBatteryVoltage), 4120);
    EXPECT_EQ(Value(GetSupplyVoltage), 13800); // resting, ignition on
    // This fault has both parts, so the call first spends its 1.5 s and then fails.
    EXPECT_EQ(SetAudioVolume(2), 0);
    // Waits are listed in milliseconds and in call order: 0.25 s gives 250 and 1.5 s gives 1500.
    // GetSupplyVoltage was called between the two and adds no entry.
    EXPECT_EQ(Waits(), (std::vector<int64_t> { 250, 1500 }));
    // The reads leave no line in the trace. The failed command does, with the injected fault as
    // its reason, which tells it apart from a refused value.
    EXPECT_EQ(Trace(), std::vector<std::string> { "ostrel-sim: SetAudioVolume(2) -> failed (injected fault)" });
    // The failed Set must not have stored its 2.
    EXPECT_EQ(Value(GetAudioVolume), 5); // factory setting
}

TEST_F(ScenarioTest, FaultsOnTheConnectionItself)
{
    Start(R"({"faults": [{"function": "Disconnect", "fail": "always"}]})");
    // Disconnect reports the fault but still lets go of the device.
    EXPECT_EQ(Disconnect(), 0);
    int32_t value = 0;
    // The read fails although Disconnect returned 0, which is how the test sees that the
    // connection is really gone.
    EXPECT_EQ(GetSupplyVoltage(&value), 0);

    // With "every": 2 the first Connect succeeds and the second fails, so connection calls are
    // counted in the same way as reads.
    Restart(WriteScenario(R"({"faults": [{"function": "Connect", "fail": {"every": 2}}]})"));
    EXPECT_EQ(Connect(), 1);
    EXPECT_EQ(Connect(), 0);
}

// The step at 1 s gives a system event and a battery alarm together. Registration of the system
// callback fails, so only the alarm may arrive. The alarm also proves that the step was played.
TEST_F(ScenarioTest, FailedRegistrationStoresNoCallback)
{
    Restart(WriteScenario(R"({"live": false, "faults": [
        {"function": "RegisterSystemAlarmCallBackFunction", "fail": "always"}],
        "timeline": [{"at": 1, "systemEvent": 1, "batteryAlarm": 1}]})"));
    ASSERT_EQ(Connect(), 1);
    device().Step(1000);
    EXPECT_EQ(Received(), std::vector<Delivered> { Alarm(1) });
}

// Keeps a generated file's text alive for the table of cases.
const char* Kept(std::string text)
{
    // A deque, because adding at its end never moves the strings already in it. In a vector,
    // growth could move them, and the pointer to a short string stored inside its own object would
    // dangle. It is static because the table keeps only these pointers and the tests read them
    // later.
    static std::deque<std::string> texts;
    return texts.emplace_back(std::move(text)).c_str();
}

// Gives an empty string when count is zero or negative.
std::string Repeated(const std::string& piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

struct Refusal {
    const char* name;
    // An empty string is a different case from nullptr: the file then exists with no content and
    // is refused as bad JSON, not as missing.
    const char* content; // nullptr: the file does not exist
    const char* reason; // what follows "refused: " on the line
};

void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << c.name;
}

class RefusedScenario : public SimTest, public ::testing::WithParamInterface<Refusal> { };

// Restart has to report the refusal, in exactly one line. After that Connect fails each time
// without repeating the reason.
TEST_P(RefusedScenario, SaysWhyOnOneLineAndConnectFails)
{
    // The same string is passed to Restart and built into the expected message, so it has to be
    // kept in one variable.
    const std::string path = GetParam().content ? WriteScenario(GetParam().content) : (dir / "missing.json").string();
    // The capture must begin before Restart, since the scenario is read and refused there.
    testing::internal::CaptureStderr();
    Restart(path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "ostrel-sim: scenario " + path + " refused: " + GetParam().reason + "\n");

    // A second capture, apart from the first, so that output from the calls below cannot be
    // mistaken for the refusal line.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Connect(), 0);
    EXPECT_EQ(Connect(), 0);
    int32_t value = 0;
    EXPECT_EQ(GetSupplyVoltage(&value), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Most reasons begin with the path to the field. The limits are checked one past their end:
// DeepNesting counts the outer object as level 1 and the first array as level 2, so fifteen
// further "[0]" reach level 17. HugeArray has 10000 steps plus one, and that last step would
// change nothing, yet the item limit is what gets reported. HugeNumber is the largest unsigned
// 64-bit value and still gets a range message, while the 30-digit number is beyond any integer
// type.
INSTANTIATE_TEST_SUITE_P(Files, RefusedScenario,
    ::testing::Values(Refusal { "Missing", nullptr, "does not exist" },
        Refusal { "BadJson", "{\"live\": tru}",
            "not valid JSON: parse error at line 1, column 13: syntax error while parsing value - invalid "
            "literal; last read: '\"live\": tru}'" },
        Refusal { "BadJsonOnALaterLine", "{\n  \"live\": false,\n}",
            "not valid JSON: parse error at line 3, column 1: syntax error while parsing object key - "
            "unexpected '}'; expected string literal" },
        Refusal { "Empty", "",
            "not valid JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected "
            "end of input; expected '[', '{', or a literal" },
        Refusal { "NotAnObject", "[1, 2]", "top level: expected an object, got an array" },
        Refusal { "UnknownTopLevelField", R"({"live": true, "lve": true})", "lve: unknown field" },
        Refusal {
            "UnknownReading", R"({"readings": {"supplyVoltag": 12000}})", "readings.supplyVoltag: unknown field" },
        Refusal { "UnknownSetting", R"({"settings": {"brightness": 3}})", "settings.brightness: unknown field" },
        Refusal { "UnknownFieldInATimelineStep",
            R"({"timeline": [{"at": 1, "systemEvent": 1}, {"at": 2, "event": 1}]})",
            "timeline[1].event: unknown field" },
        Refusal { "UnknownFunction", R"({"faults": [{"function": "GetFoo", "fail": "always"}]})",
            "faults[0].function: \"GetFoo\" is not a function of the library" },
        Refusal { "UnknownFailure", R"({"faults": [{"function": "Connect", "fail": "sometimes"}]})",
            "faults[0].fail: \"sometimes\" is not \"always\"" },
        Refusal { "StringForANumber", R"({"settings": {"panelBrightness": "7"}})",
            "settings.panelBrightness: expected an integer, got \"7\"" },
        Refusal { "FractionForAnInteger", R"({"readings": {"ignition": 0.5}})",
            "readings.ignition: expected an integer, got 0.5" },
        Refusal { "NumberForABoolean", R"({"live": 1})", "live: expected true or false, got 1" },
        Refusal { "ObjectForAList", R"({"timeline": {"at": 1}})", "timeline: expected an array, got an object" },
        Refusal { "SettingOutOfRange", R"({"settings": {"panelBrightness": 11}})",
            "settings.panelBrightness: 11 is out of range (0 to 10)" },
        Refusal { "ReadingOutOfRange", R"({"timeline": [{"at": 1, "readings": {"supplyVoltage": 70000}}]})",
            "timeline[0].readings.supplyVoltage: 70000 is out of range (0 to 60000)" },
        Refusal { "HugeNumber", R"({"readings": {"batteryVoltage": 18446744073709551615}})",
            "readings.batteryVoltage: 18446744073709551615 is out of range (0 to 5000)" },
        Refusal { "NegativeTime", R"({"timeline": [{"at": -1, "systemEvent": 1}]})",
            "timeline[0].at: -1 is out of range (0 to 86400 seconds)" },
        Refusal { "StepWithoutTime", R"({"timeline": [{"systemEvent": 1}]})", "timeline[0].at: missing" },
        Refusal { "StepThatChangesNothing", R"({"timeline": [{"at": 1}]})",
            "timeline[0]: changes nothing (give \"readings\", \"systemEvent\" or \"batteryAlarm\")" },
        Refusal { "AlarmCodeAboveAByte", R"({"timeline": [{"at": 1, "batteryAlarm": 256}]})",
            "timeline[0].batteryAlarm: 256 is out of range (0 to 255)" },
        Refusal { "EveryZeroCalls", R"({"faults": [{"function": "Connect", "fail": {"every": 0}}]})",
            "faults[0].fail.every: 0 is out of range (1 to 1000000)" },
        Refusal { "WindowEndingBeforeItStarts",
            R"({"faults": [{"function": "Connect", "fail": {"from": 3, "until": 2}}]})",
            "faults[0].fail.until: must be later than \"from\"" },
        Refusal { "EveryAndWindowTogether",
            R"({"faults": [{"function": "Connect", "fail": {"every": 2, "from": 1, "until": 2}}]})",
            "faults[0].fail: give either \"every\" or \"from\" and \"until\"" },
        Refusal { "LatencyTooLong", R"({"faults": [{"function": "GetPowerType", "latency": 11}]})",
            "faults[0].latency: 11 is out of range (0 to 10 seconds)" },
        Refusal { "FaultThatDoesNothing", R"({"faults": [{"function": "GetPowerType"}]})",
            "faults[0]: needs \"fail\" or \"latency\"" },
        Refusal { "ThresholdOutOfRange", R"({"thresholds": {"batteryLow": -1}})",
            "thresholds.batteryLow: -1 is out of range (0 to 5000)" },
        Refusal { "NumberBeyondAnyFloatingType", R"({"readings": {"batteryVoltage": 1e400}})",
            "readings.batteryVoltage: 1e400 is beyond any number type" },
        Refusal { "NegativeInfinity", R"({"timeline": [{"at": -1e999, "systemEvent": 1}]})",
            "timeline[0].at: -1e999 is beyond any number type" },
        Refusal { "NumberBeyondAnyIntegerType", R"({"settings": {"audioVolume": 123456789012345678901234567890}})",
            "settings.audioVolume: 123456789012345678901234567890 is beyond any integer type" },
        Refusal { "NumberAloneAtTopLevel", "-1e400", "top level: -1e400 is beyond any number type" },
        Refusal { "NotANumber", R"({"chaos": {"fail": NaN}})",
            "not valid JSON: parse error at line 1, column 20: syntax error while parsing value - invalid literal; "
            "last read: '\"fail\": N'" },
        Refusal { "Infinity", R"({"chaos": {"fail": Infinity}})",
            "not valid JSON: parse error at line 1, column 20: syntax error while parsing value - invalid literal; "
            "last read: '\"fail\": I'" },
        Refusal { "DeepNesting", Kept(R"({"description": )" + Repeated("[", 5000) + Repeated("]", 5000) + "}"),
            Kept("description" + Repeated("[0]", 15) + ": nested deeper than 16 levels") },
        Refusal { "HugeArray",
            Kept(R"({"timeline": [)" + Repeated(R"({"at": 1, "systemEvent": 1}, )", 10000) + R"({"at": 2}]})"),
            "timeline: more than 10000 items" },
        Refusal { "HugeString", Kept(R"({"description": ")" + std::string(5000, 'x') + "\"}"),
            "description: a text longer than 4096 bytes" },
        Refusal { "HugeFieldName", Kept(R"({"readings": {")" + std::string(100, 'k') + R"(": 1}})"),
            "readings: a field name longer than 64 bytes" },
        Refusal { "InvalidUtf8", "{\"description\": \"caf\xe9\"}",
            "not valid JSON: parse error at line 1, column 22: syntax error while parsing value - invalid string: "
            "ill-formed UTF-8 byte; last read: '\"caf\\xe9\"'" },
        Refusal { "LoneSurrogate", R"({"description": "\ud800"})",
            "not valid JSON: parse error at line 1, column 24: syntax error while parsing value - invalid string: "
            "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'" },
        Refusal { "DuplicateKey", R"({"settings": {"audioVolume": 3, "audioVolume": 4}})",
            "settings.audioVolume: given twice" },
        Refusal { "DuplicateKeyInATimelineStep", R"({"timeline": [{"at": 1, "systemEvent": 1, "at": 2}]})",
            "timeline[0].at: given twice" },
        Refusal { "TrailingGarbage", R"({"live": true} {"live": false})",
            "not valid JSON: parse error at line 1, column 16: syntax error while parsing value - unexpected '{'; "
            "expected end of input" },
        Refusal { "EscapeSequenceInAKey", R"({"\u001b]0;owned\u0007": 1})", "\\x1b]0;owned\\x07: unknown field" },
        Refusal { "EscapeSequenceInAFunctionName", R"({"faults": [{"function": "\u001b[2J", "fail": "always"}]})",
            "faults[0].function: \"\\x1b[2J\" is not a function of the library" },
        Refusal {
            "ChaosProbabilityAboveOne", R"({"chaos": {"fail": 1.5}})", "chaos.fail: 1.5 is out of range (0 to 1)" },
        Refusal { "ChaosSeedBeyond32Bits", R"({"chaos": {"seed": 4294967296}})",
            "chaos.seed: 4294967296 is out of range (0 to 4294967295)" },
        Refusal { "ChaosLatencyTooLong", R"({"chaos": {"latency": {"probability": 0.5, "max": 11}}})",
            "chaos.latency.max: 11 is out of range (0 to 10 seconds)" },
        Refusal { "ChaosStormWithoutProbability", R"({"chaos": {"storms": {"threads": 4}}})",
            "chaos.storms.probability: missing" },
        Refusal { "ChaosStormWithTooManyThreads", R"({"chaos": {"storms": {"probability": 1, "threads": 17}}})",
            "chaos.storms.threads: 17 is out of range (1 to 16)" },
        Refusal { "ChaosSparesAnUnknownFunction", R"({"chaos": {"spare": ["Connect", "Conect"]}})",
            "chaos.spare[1]: \"Conect\" is not a function of the library" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScenarioTest, EveryShippedScenarioIsAccepted)
{
    const std::filesystem::path shipped = std::filesystem::path(OSTREL_SOURCE_DIR) / "scenarios";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shipped)) {
        // Other files may lie beside the scenarios; the iterator does not descend into subfolders.
        if (entry.path().extension() != ".json")
            continue;
        ++count;
        // Captured anew for each file, so that a complaint is tied to the scenario named in the
        // message.
        testing::internal::CaptureStderr();
        Restart(entry.path().string());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << entry.path();
        // EXPECT and not ASSERT, so that one bad scenario does not hide the state of the files
        // after it.
        EXPECT_EQ(Connect(), 1) << entry.path();
        // Play a minute, calling every function now and then, without a crash.
        for (int i = 0; i < 60; ++i) {
            device().Step(1000);
            int32_t a = 0, b = 0, c = 0, d = 0;
            // The results are ignored on purpose: a scenario may inject faults, so a failing read
            // here is no error.
            GetSupplyVoltage(&a);
            GetMDIStatus(&a, &b);
            GetWiFiStatus(&a, &b, &c, &d);
            GetBackupBatteryVoltage(&a);
        }
        Disconnect();
    }
    // Without this, a folder with no scenarios in it would skip the loop body and the test would
    // pass having checked nothing.
    EXPECT_GE(count, 3);
}

} // namespace
