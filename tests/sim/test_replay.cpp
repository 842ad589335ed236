// A recording replayed by the simulated library, on the manual clock: reads
// answer what the recording shows at that moment after Connect, recorded
// failures come back as recorded, callbacks fire at their offsets, Set calls
// still act on the model; and the library's own clock at a speed factor.
#include <string>

#include "tests/sim/simtest.h"

namespace {

using simtest::Alarm;
using simtest::Event;

// Connect at 1.0 s, so every moment below is 1 s earlier in simulated time.
const char* const kRecording
    = R"({"format":"ostrel-recording","version":1,"program":"Ostrel_Utility","library":{"path":"/x","major":3,"minor":1}}
{"at":0.1,"took":0,"thread":1,"call":"Get_BIOS_Version_W","args":[64],"text":"REC-BIOS 9.9 \u00e9","result":1}
{"at":0.2,"took":0,"thread":1,"call":"GetSupplyVoltage","args":[],"result":0}
{"at":1.0,"took":0,"thread":1,"call":"Connect","args":[],"result":1}
{"at":1.2,"took":0,"thread":1,"call":"GetMCUVersion","args":[],"out":[42],"result":1}
{"at":1.5,"took":0,"thread":1,"call":"GetSupplyVoltage","args":[],"out":[12600],"result":1}
{"at":2.0,"took":0,"thread":1,"call":"GetMDIStatus","args":[],"result":-1}
{"at":3.0,"took":0,"thread":1,"call":"GetMDIStatus","args":[],"out":[1,0],"result":1}
{"at":7.0,"took":0,"thread":1,"call":"GetSupplyVoltage","args":[],"out":[8000],"result":1}
{"at":7.0,"thread":2,"callback":"system","code":2}
{"at":8.0,"thread":2,"callback":"battery","code":1}
{"at":10.0,"took":0,"thread":1,"call":"GetSupplyVoltage","args":[],"out":[13800],"result":1}
)";

class Replay : public simtest::SimTest {
protected:
    void StartReplay(const std::string& text)
    {
        Restart(WriteScenario(text, "run.jsonl"));
        ASSERT_EQ(Connect(), 1);
    }
};

TEST_F(Replay, ReadsAnswerWhatTheRecordingShowsAtThatMoment)
{
    StartReplay(kRecording);
    struct Moment {
        int64_t nowMs;
        int32_t supply;
    };
    // Before the first read after Connect, that first read; then the last at or before the moment.
    for (const Moment& m : { Moment { 0, 12600 }, Moment { 5990, 12600 }, Moment { 6000, 8000 }, Moment { 8950, 8000 },
             Moment { 9000, 13800 }, Moment { 60000, 13800 } }) {
        device().Step(m.nowMs - device().Now());
        EXPECT_EQ(simtest::Value(GetSupplyVoltage), m.supply) << "at " << m.nowMs << " ms";
    }
}

TEST_F(Replay, RecordedFailureComesBackWithItsStatusAndOutValuesUntouched)
{
    StartReplay(kRecording);
    device().Step(1000);
    int32_t gpi1 = 77, gpi2 = 77;
    EXPECT_EQ(GetMDIStatus(&gpi1, &gpi2), -1);
    EXPECT_EQ(gpi1, 77);
    device().Step(1000);
    EXPECT_EQ(GetMDIStatus(&gpi1, &gpi2), 1);
    EXPECT_EQ(gpi1, 1);
    EXPECT_EQ(gpi2, 0);
}

TEST_F(Replay, VersionsAndBiosTextAreTheRecordedOnes)
{
    StartReplay(kRecording);
    int32_t major = 0, minor = 0;
    Get_DLL_Version(&major, &minor);
    EXPECT_EQ(major, 3);
    EXPECT_EQ(minor, 1);
    EXPECT_EQ(simtest::Value(GetMCUVersion), 42);
    char16_t bios[64] = {};
    EXPECT_EQ(Get_BIOS_Version_W(bios, 64), 1);
    EXPECT_EQ(std::u16string(bios), u"REC-BIOS 9.9 \u00e9");
}

TEST_F(Replay, CallbacksFireAtTheirRecordedOffsets)
{
    StartReplay(kRecording);
    device().Step(5950);
    EXPECT_TRUE(Received().empty());
    device().Step(50);
    EXPECT_EQ(Received(), (std::vector<simtest::Delivered> { Event(2) }));
    device().Step(950);
    EXPECT_EQ(Received().size(), 1u);
    device().Step(50);
    EXPECT_EQ(Received(), (std::vector<simtest::Delivered> { Event(2), Alarm(1) }));
}

TEST_F(Replay, SetCallsActOnTheModelAndUnrecordedReadsServeIt)
{
    StartReplay(kRecording);
    EXPECT_EQ(SetPanelBrightness(3), 1);
    EXPECT_EQ(simtest::Value(GetPanelBrightness), 3);
    EXPECT_EQ(SetPanelBrightness(11), 0);
}

TEST_F(Replay, RecordingCutShortReplaysUpToItsLastWholeLine)
{
    std::string text = kRecording;
    // The last line loses its end, as when the recorded program was killed mid-write.
    text.resize(text.size() - 20);
    StartReplay(text);
    device().Step(60000);
    EXPECT_EQ(simtest::Value(GetSupplyVoltage), 8000);
}

TEST_F(Replay, BrokenRecordingIsRefusedWithLineAndReasonAndConnectFails)
{
    std::string text = kRecording;
    text.replace(text.find("\"out\":[42]"), 10, "\"out\":[4e99]");
    testing::internal::CaptureStderr();
    Restart(WriteScenario(text, "broken.jsonl"));
    EXPECT_NE(Connect(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ostrel-sim: recording "), std::string::npos) << err;
    EXPECT_NE(err.find("broken.jsonl refused: line 5: \"out\" is not an integer"), std::string::npos) << err;
}

// The library's own clock at a speed factor: an event an hour in arrives while
// the test waits for it (a generous limit, no timing assertion).
TEST_F(Replay, SpeedFactorPlaysAnHourInASecond)
{
    ownClock = true;
    sim::Options options = Options(WriteScenario(R"({"live": false, "timeline": [{"at": 3600, "systemEvent": 8}]})"));
    options.speed = 3600;
    device().Reset(options);
    RegisterSystemAlarmCallBackFunction(&simtest::RecordSystemEvent);
    ASSERT_EQ(Connect(), 1);
    ASSERT_TRUE(simtest::Deliveries::Instance().WaitFor(1));
    EXPECT_EQ(Received(), (std::vector<simtest::Delivered> { Event(8) }));
}

} // namespace
