// The recorder in front of a scripted library: whatever the library answers,
// results, out-values and failures, reaches the caller unchanged, every
// argument reaches the library unchanged, and callbacks reach the program on
// the library's thread.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/fakedevice/fakedevice.h"
#include "tests/support/tempdir.h"

namespace {

// The recorder's own functions, looked up in it alone.
const std::string& RecordingPath()
{
    // All tests in the process write to this one recording, so a test that reads it back must
    // count from what was already there. The directory is static too and is built before the path
    // that names it.
    static TempDir dir("ostrel-recorder");
    static const std::string path = dir.path() + "/recording.jsonl";
    return path;
}

// The initialiser runs once per process; later calls hand back the same handle, or the same null
// if the load failed.
void* Recorder()
{
    static void* handle = [] {
        // Both variables are set before dlopen, so they are in place for the first call, which
        // sets the recorder up. The final 1 overwrites a value inherited from the shell.
        setenv("OSTREL_RECORDER_LIBRARY", OSTREL_FAKE_TARGET, 1);
        setenv("OSTREL_RECORDER_OUTPUT", RecordingPath().c_str(), 1);
        // RTLD_LOCAL keeps the recorder's symbols out of the global scope. It exports the same
        // names as the library this test links, and Function relies on telling the two apart.
        // RTLD_NOW makes an unresolved symbol fail here instead of at some later call.
        void* recorder = dlopen(OSTREL_RECORDER, RTLD_NOW | RTLD_LOCAL);
        // The first call sets the recorder up, which asks the library its version for the header.
        if (recorder)
            reinterpret_cast<int32_t (*)()>(dlsym(recorder, "Disconnect"))();
        return recorder;
    }();
    return handle;
}

// Fn must be the exact pointer type of the exported function, since the cast checks nothing. The
// expectations report a failure without stopping, so a name that is not found still comes back as
// null.
template <class Fn> Fn Function(const char* name)
{
    void* handle = Recorder();
    EXPECT_NE(handle, nullptr) << dlerror();
    void* function = handle ? dlsym(handle, name) : nullptr;
    EXPECT_NE(function, nullptr) << name;
    // The recorder's own, not the library's that this test links.
    EXPECT_NE(function, dlsym(RTLD_DEFAULT, name)) << name;
    return reinterpret_cast<Fn>(function);
}

// A function by its shape in the device header: no argument, N integers in, or N out-values.
struct Shape {
    const char* name;
    // With None the count is 0; with In and Out it runs from 1 to 4, the range CallThrough can
    // spell out.
    enum { None, In, Out } kind;
    int count;
};

// GoogleTest finds this by argument-dependent lookup and prints the function's name in place of
// the struct's raw bytes.
void PrintTo(const Shape& shape, std::ostream* os)
{
    *os << shape.name;
}

// Each row becomes one test. The name is at once the symbol looked up, the key of the scripted
// reply and the test's suffix, so it must be unique and hold only letters, digits and underscores.
// The kind and count pick the signature called through, so they must agree with the device header.
const Shape kShapes[] = {
    { "Connect", Shape::None, 0 },
    { "Disconnect", Shape::None, 0 },
    { "Get_DLL_Version", Shape::Out, 2 },
    { "GetHWVersion", Shape::Out, 1 },
    { "GetDTPVersion", Shape::Out, 1 },
    { "GetBLVersion", Shape::Out, 1 },
    { "SetLoadDefault", Shape::None, 0 },
    { "SetFlashUpdate", Shape::None, 0 },
    { "GetMCUVersion", Shape::Out, 1 },
    { "GetIgnitionStatus", Shape::Out, 1 },
    { "GetSupplyVoltage", Shape::Out, 1 },
    { "GetInputFrequency", Shape::Out, 1 },
    { "GetPowerType", Shape::Out, 1 },
    { "GetStartupShutdownOption", Shape::Out, 1 },
    { "SetStartupShutdownOption", Shape::In, 1 },
    { "GetDelayTimeOption", Shape::Out, 4 },
    { "SetDelayTimeOption", Shape::In, 4 },
    { "GetRTCStatus", Shape::Out, 1 },
    { "SetRTCControl", Shape::In, 1 },
    { "GetAlarmTimer", Shape::Out, 3 },
    { "SetAlarmTimer", Shape::In, 3 },
    { "SetRTCTimer", Shape::In, 3 },
    { "GetWatchdogConfig", Shape::Out, 2 },
    { "SetWatchdogControl", Shape::In, 1 },
    { "SetWatchdogTimer", Shape::In, 1 },
    { "GetMDOStatus", Shape::Out, 2 },
    { "SetMDOControl", Shape::In, 2 },
    { "GetMDIStatus", Shape::Out, 2 },
    { "GetWakeOnLanStatus", Shape::Out, 1 },
    { "SetWakeOnLanControl", Shape::In, 1 },
    { "GetPanelBrightness", Shape::Out, 1 },
    { "SetPanelBrightness", Shape::In, 1 },
    { "GetAutoBacklightStatus", Shape::Out, 1 },
    { "SetAutoBacklightControl", Shape::In, 1 },
    { "GetAudioVolume", Shape::Out, 1 },
    { "SetAudioVolume", Shape::In, 1 },
    { "GetAudioMuteStatus", Shape::Out, 1 },
    { "SetAudioMuteControl", Shape::In, 1 },
    { "GetWWANStatus", Shape::Out, 2 },
    { "SetWWANControl", Shape::In, 2 },
    { "GetSIMCardStatus", Shape::Out, 1 },
    { "SetSIMCardSelect", Shape::In, 1 },
    { "GetWiFiStatus", Shape::Out, 4 },
    { "SetWiFiControl", Shape::In, 4 },
    { "GetBTStatus", Shape::Out, 1 },
    { "SetBTControl", Shape::In, 1 },
    { "GetGPSStatus", Shape::Out, 1 },
    { "SetGPSControl", Shape::In, 1 },
    { "GetBackupBatteryStatus", Shape::Out, 1 },
    { "GetBackupBatteryVoltage", Shape::Out, 1 },
    { "GetBackupBatteryTemperature", Shape::Out, 1 },
};

// Calls the recorder's function with these arguments (In) or out-values (Out).
int32_t CallThrough(const Shape& shape, std::vector<int32_t>& values)
{
    // The vector needs at least as many elements as the shape's count; the test passes four for
    // every shape.
    int32_t* v = values.data();
    using I = int32_t;
    using P = int32_t*;
    // A function pointer's type is fixed at compile time, so each kind and count needs its own
    // spelled-out call.
    switch (shape.kind) {
    case Shape::None:
        return Function<I (*)()>(shape.name)();
    case Shape::In:
        switch (shape.count) {
        case 1:
            return Function<I (*)(I)>(shape.name)(v[0]);
        case 2:
            return Function<I (*)(I, I)>(shape.name)(v[0], v[1]);
        case 3:
            return Function<I (*)(I, I, I)>(shape.name)(v[0], v[1], v[2]);
        // Four arguments, as for SetWiFiControl; the table holds no larger count.
        default:
            return Function<I (*)(I, I, I, I)>(shape.name)(v[0], v[1], v[2], v[3]);
        }
    case Shape::Out:
        switch (shape.count) {
        case 1:
            return Function<I (*)(P)>(shape.name)(v);
        case 2:
            // Out-value i is written to element i, so the test can compare the results by index.
            return Function<I (*)(P, P)>(shape.name)(v, v + 1);
        case 3:
            return Function<I (*)(P, P, P)>(shape.name)(v, v + 1, v + 2);
        default:
            return Function<I (*)(P, P, P, P)>(shape.name)(v, v + 1, v + 2, v + 3);
        }
    }
    // Reached only by a kind outside the enum. No status the test scripts equals -999, so the
    // comparison would fail.
    return -999;
}

class PassThrough : public ::testing::TestWithParam<Shape> {
protected:
    void SetUp() override
    {
        // Loading the recorder makes calls to the library, so it happens before the reset.
        // Otherwise the first test would count them along with its own single call.
        Recorder();
        fakedev::Reset();
    }
};

TEST_P(PassThrough, CallerSeesExactlyWhatTheLibraryAnswered)
{
    const Shape& shape = GetParam();
    // Success, plain failure, and statuses that only look like success or failure.
    for (const int32_t status : { 1, 0, -1, 2, INT32_MIN }) {
        fakedev::Reset();
        // The values are chosen to show damage on the way: 65536 cut to 16 bits would be 0, and -7
        // and INT32_MAX show a lost sign or width.
        fakedev::SetReply(shape.name, { status, { -7, 65536, INT32_MAX, 42 } });
        std::vector<int32_t> values { 101, -102, 103, 104 };
        // An Out call overwrites the values, so the arguments to compare with are kept apart. They
        // all differ, which makes swapped arguments visible.
        const std::vector<int32_t> before = values;
        EXPECT_EQ(CallThrough(shape, values), status) << shape.name;
        const std::vector<fakedev::Call> calls = fakedev::Calls();
        // Exactly one call: the recorder may neither repeat a failed call nor add one of its own.
        // The assertion stops here because the next lines read the first entry.
        ASSERT_EQ(calls.size(), 1u) << shape.name;
        EXPECT_EQ(calls[0].name, shape.name);
        if (shape.kind == Shape::In) {
            EXPECT_EQ(calls[0].in, std::vector<int32_t>(before.begin(), before.begin() + shape.count));
        }
        if (shape.kind == Shape::Out) {
            // The library writes even on failure here; the caller must see that too, untouched.
            const std::vector<int32_t> expected { -7, 65536, INT32_MAX, 42 };
            for (int i = 0; i < shape.count; ++i)
                EXPECT_EQ(values[i], expected[i]) << shape.name << " out " << i << " status " << status;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryUniformFunction, PassThrough, ::testing::ValuesIn(kShapes),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PassThroughSpecial, BiosTextAndFlagReachTheCaller)
{
    fakedev::Reset();
    const auto bios = Function<uint8_t (*)(char16_t*, int32_t)>("Get_BIOS_Version_W");
    char16_t buffer[16];
    // The last character lies outside ASCII, and 0x80 has the top bit of the byte set, so a
    // sign-extended flag would arrive as -128 instead of 128.
    fakedev::SetBiosVersion(u"R1.07\u00e9", 0x80);
    EXPECT_EQ(bios(buffer, 16), 0x80);
    EXPECT_EQ(std::u16string(buffer), u"R1.07\u00e9");
    fakedev::SetBiosVersion(u"", 0);
    EXPECT_EQ(bios(buffer, 16), 0);
    // Counting by name leaves out the set-up calls, which come after the reset when this test is
    // the first to load the recorder.
    ASSERT_EQ(fakedev::CallsTo("Get_BIOS_Version_W").size(), 2u);
    EXPECT_EQ(fakedev::CallsTo("Get_BIOS_Version_W")[0].in, std::vector<int32_t> { 16 });
}

// The recorded lines of calls to name, as the recorder's thread has written them so far.
std::vector<nlohmann::json> RecordedCalls(const std::string& name)
{
    std::vector<nlohmann::json> calls;
    std::ifstream in(RecordingPath());
    for (std::string line; std::getline(in, line);) {
        // Parsing without exceptions turns a half-written last line into a discarded value, which
        // is no object and is skipped.
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        // The header and callback lines have no "call" and fall back to the empty default.
        if (record.is_object() && record.value("call", "") == name)
            calls.push_back(record);
    }
    return calls;
}

TEST(PassThroughSpecial, AFailedGetIsRecordedWithItsStatusAndWithoutOutValues)
{
    // What a failed read leaves in its out-values means nothing; a replay would take it for a reading.
    const auto get = Function<int32_t (*)(int32_t*, int32_t*)>("GetMDIStatus");
    // The uniform tests call GetMDIStatus as well and write to the same recording.
    const size_t before = RecordedCalls("GetMDIStatus").size();
    const std::vector<int32_t> statuses { 0, -1, 2, INT32_MIN, 1 };
    for (const int32_t status : statuses) {
        fakedev::Reset();
        // The library supplies 5 and 6 whatever the status, so their absence from a failed call's
        // line is the recorder's doing.
        fakedev::SetReply("GetMDIStatus", { status, { 5, 6 } });
        int32_t a = 0;
        int32_t b = 0;
        EXPECT_EQ(get(&a, &b), status);
    }
    std::vector<nlohmann::json> calls;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The lines are written on another thread, so the test polls for up to ten seconds and goes on
    // as soon as enough have arrived.
    while ((calls = RecordedCalls("GetMDIStatus")).size() < before + statuses.size()
        && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(calls.size(), before + statuses.size());
    for (size_t i = 0; i < statuses.size(); ++i) {
        const nlohmann::json& call = calls[before + i];
        EXPECT_EQ(call["result"], statuses[i]) << call;
        // Only 1 counts as success; 2 is recorded without out-values just like 0 and -1.
        if (statuses[i] == 1)
            EXPECT_EQ(call["out"], nlohmann::json::array({ 5, 6 })) << call;
        else
            EXPECT_FALSE(call.contains("out")) << call;
    }
}

// A plain function pointer cannot carry captured state, so the callbacks write to a global. It
// needs no lock, because the thread that fills it is joined before it is read.
std::vector<std::pair<uint32_t, std::thread::id>> g_received;

TEST(PassThroughSpecial, CallbacksReachTheProgramOnTheLibrarysThread)
{
    fakedev::Reset();
    g_received.clear();
    const auto registerBattery = Function<int32_t (*)(void (*)(uint32_t))>("RegisterBatteryCallBackFunction");
    const auto registerSystem = Function<int32_t (*)(void (*)(uint32_t))>("RegisterSystemAlarmCallBackFunction");
    fakedev::SetReply("RegisterBatteryCallBackFunction", { 5, {} });
    EXPECT_EQ(registerBattery([](uint32_t code) { g_received.emplace_back(code, std::this_thread::get_id()); }), 5);
    // Adding 1000 tells the two callbacks apart: system code 2 is stored as 1002, battery code
    // 0x1FF as it is.
    EXPECT_EQ(
        registerSystem([](uint32_t code) { g_received.emplace_back(code + 1000, std::this_thread::get_id()); }), 1);
    // The library holds the recorder's trampoline, never the program's function itself.
    ASSERT_NE(fakedev::BatteryCallback(), nullptr);
    ASSERT_NE(fakedev::SystemAlarmCallback(), nullptr);
    std::thread::id libraryThread;
    // This thread plays the library's. Comparing ids proves that the trampolines call the program
    // directly and do not hand the code to another thread.
    std::thread([&] {
        libraryThread = std::this_thread::get_id();
        fakedev::BatteryCallback()(0x1FF);
        fakedev::SystemAlarmCallback()(2);
    }).join();
    ASSERT_EQ(g_received.size(), 2u);
    EXPECT_EQ(g_received[0], std::make_pair(0x1FFu, libraryThread));
    EXPECT_EQ(g_received[1], std::make_pair(1002u, libraryThread));
    // A null callback stays null for the library.
    EXPECT_EQ(registerBattery(nullptr), 5);
    EXPECT_EQ(fakedev::BatteryCallback(), nullptr);
}

} // namespace
