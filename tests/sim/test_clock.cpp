// The library's own clock thread: it delivers the callbacks, lets them call
// back in, and never races the caller's thread. Waits are for conditions,
// with generous limits; nothing here measures time.
#include <algorithm>
#include <atomic>

#include "tests/sim/simtest.h"

using namespace simtest;

namespace {

class OwnClockTest : public SimTest {
protected:
    void SetUp() override
    {
        ownClock = true;
        SimTest::SetUp();
    }
};

TEST_F(OwnClockTest, CallbacksComeFromTheLibrarysThread)
{
    Start(R"({"live": false, "timeline": [
        {"at": 0.05, "systemEvent": 4},
        {"at": 0.1, "batteryAlarm": 2}]})");
    ASSERT_TRUE(Deliveries::Instance().WaitFor(2));
    ASSERT_EQ(Disconnect(), 1);

    const std::vector<Delivered> received = Received();
    EXPECT_EQ(received, (std::vector<Delivered> { Event(4), Alarm(2) }));
    EXPECT_NE(received[0].thread, std::this_thread::get_id());
    EXPECT_EQ(received[1].thread, received[0].thread);
}

std::atomic<int32_t> g_statusSeenInCallback { -1 };

void ReadBackInsideTheCallback(uint32_t code)
{
    int32_t status = 0;
    g_statusSeenInCallback = GetBackupBatteryStatus(&status) == 1 ? status : -2;
    RecordBatteryAlarm(code);
}

void DisconnectInsideTheCallback(uint32_t code)
{
    Disconnect();
    RecordSystemEvent(code);
}

TEST_F(OwnClockTest, CallbacksMayCallBackIntoTheLibrary)
{
    Start(R"({"live": false, "readings": {"batteryStatus": 4}, "timeline": [{"at": 0.05, "batteryAlarm": 1}]})");
    RegisterBatteryCallBackFunction(&ReadBackInsideTheCallback);
    ASSERT_TRUE(Deliveries::Instance().WaitFor(1));
    EXPECT_EQ(g_statusSeenInCallback.load(), 4);
}

TEST_F(OwnClockTest, DisconnectFromInsideACallbackStopsTheClockAndConnectRestartsIt)
{
    Start(R"({"live": false, "timeline": [{"at": 0.05, "systemEvent": 1}, {"at": 0.1, "batteryAlarm": 1}]})");
    RegisterSystemAlarmCallBackFunction(&DisconnectInsideTheCallback);
    ASSERT_TRUE(Deliveries::Instance().WaitFor(1));
    int32_t value = 0;
    EXPECT_EQ(GetSupplyVoltage(&value), 0);

    // Simulated time went on from where it stopped: the alarm at 0.1 s still comes.
    ASSERT_EQ(Connect(), 1);
    ASSERT_TRUE(Deliveries::Instance().WaitFor(2));
    EXPECT_EQ(Received(), (std::vector<Delivered> { Event(1), Alarm(1) }));
}

// Busy callers against a live device, for the thread sanitizer's eyes.
TEST_F(OwnClockTest, CallsFromTheCallersThreadNeverRaceTheClock)
{
    Start(R"({"faults": [{"function": "GetSupplyVoltage", "fail": {"every": 5}}],
              "timeline": [{"at": 0.05, "batteryAlarm": 1}, {"at": 0.05, "readings": {"supplyVoltage": 8000}}]})");
    int32_t ok = 0;
    for (int i = 0; i < 400; ++i) {
        int32_t a = 0, b = 0, c = 0, d = 0;
        ok += GetMDIStatus(&a, &b);
        GetSupplyVoltage(&a);
        ok += GetBackupBatteryStatus(&a);
        ok += GetWiFiStatus(&a, &b, &c, &d);
        ok += SetPanelBrightness(i % 11);
        ok += SetRTCTimer(12, 0, i % 60);
        if (i % 100 == 0)
            ok += SetFlashUpdate();
    }
    EXPECT_TRUE(Deliveries::Instance().WaitFor(2));
    ASSERT_EQ(Disconnect(), 1);
    EXPECT_GT(ok, 0);
    // Every command got its trace line, every delivery too.
    const std::vector<std::string> lines = Trace();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ostrel-sim: battery alarm 1 (low battery)"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ostrel-sim: system event 2 (lower voltage)"), lines.end());
}

// With nothing scripted the library's thread has nothing to wake for; simulated
// time must still pass for the calls: a fault window opens on time.
TEST_F(OwnClockTest, SimulatedTimePassesForCallsWhileNothingIsDue)
{
    Start(R"({"live": false, "faults": [{"function": "GetMDIStatus", "fail": {"from": 0.3, "until": 3600}}]})");
    int32_t a = 0, b = 0;
    EXPECT_EQ(GetMDIStatus(&a, &b), 1);
    bool failed = false;
    for (int i = 0; i < 2000 && !failed; ++i) {
        failed = GetMDIStatus(&a, &b) == 0;
        if (!failed)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(failed);
    EXPECT_GE(device().Now(), 300);
}

TEST_F(OwnClockTest, ResetWhileTheClockRunsStopsItFirst)
{
    Start(R"({"timeline": [{"at": 0.05, "batteryAlarm": 1}]})");
    ASSERT_TRUE(Deliveries::Instance().WaitFor(1));
    Restart();
    int32_t value = 0;
    EXPECT_EQ(GetSupplyVoltage(&value), 0);
    EXPECT_EQ(device().Now(), 0);
}

} // namespace
