// The C boundary: whatever goes wrong inside the library, a call returns a
// failure, says why on one line of standard error, and the next call works.
#include <stdexcept>

#include "tests/sim/simtest.h"

using namespace simtest;

namespace {

// Every function takes a moment, so a broken wait can strike each of them.
std::string LatencyOnEveryFunction()
{
    std::string faults;
    // Entries are joined with a comma before all but the first. Each gives its function a latency
    // of 0.001 s, so each call reaches the wait that failWaits breaks.
    for (const NamedCall& call : EveryFunction())
        faults += std::string(faults.empty() ? "" : ", ") + R"({"function": ")" + call.name + R"(", "latency": 0.001})";
    return R"({"live": false, "faults": [)" + faults + "]}";
}

class FailureInside : public SimTest, public ::testing::WithParamInterface<NamedCall> { };

TEST_P(FailureInside, FailsTheCallWithOneLineAndTheLibraryGoesOn)
{
    // Connecting has to happen while waits still work; only then is the wait broken for the call
    // under test.
    Start(LatencyOnEveryFunction());

    failWaits = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetParam().call(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        std::string("ostrel-sim: ") + GetParam().name + " failed inside the library: bus gone\n");

    failWaits = false;
    EXPECT_EQ(GetParam().call(), 1);
    // The call under test may have been Disconnect, so the test connects again before using the
    // panel.
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(SetPanelBrightness(3), 1);
    // 3 differs from the factory setting of 8, so the command must really have taken effect.
    EXPECT_EQ(Value(GetPanelBrightness), 3);
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, FailureInside, ::testing::ValuesIn(EveryFunction()),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimTest, DisconnectLetsGoEvenWhenItFailsInside)
{
    Start(LatencyOnEveryFunction());
    failWaits = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Disconnect(), 0);
    // Ends the capture; the message itself is checked by the test above.
    testing::internal::GetCapturedStderr();
    failWaits = false;
    int32_t value = 0;
    // Waits work again here, so the read fails because the connection is gone.
    EXPECT_EQ(GetSupplyVoltage(&value), 0);
}

void ThrowingSystemEvent(uint32_t code)
{
    // Records before throwing, so the delivery still shows.
    RecordSystemEvent(code);
    throw std::runtime_error("program bug");
}

TEST_F(SimTest, CallbackThatThrowsLeavesTheClockRunning)
{
    Start(
        R"({"live": false, "timeline": [{"at": 1, "systemEvent": 1}, {"at": 2, "systemEvent": 2, "batteryAlarm": 1}]})");
    ASSERT_EQ(RegisterSystemAlarmCallBackFunction(&ThrowingSystemEvent), 1);
    testing::internal::CaptureStderr();
    // 2000 ms covers both timeline entries, and with the manual clock the callbacks have run when
    // Step returns.
    device().Step(2000);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "ostrel-sim: the system event callback failed: program bug\n"
        "ostrel-sim: the system event callback failed: program bug\n");
    // Alarm 1 is due at the same moment as the second throw and still arrives.
    EXPECT_EQ(Received(), (std::vector<Delivered> { Event(1), Event(2), Alarm(1) }));
    EXPECT_EQ(Value(GetPanelBrightness), 8); // factory setting
}

} // namespace
