// Settings on the simulated device: Set and Get, the connection rule, the
// flash (Save, restart, Load Default, corrupt files) and the command trace.
#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "tests/sim/simtest.h"

using namespace simtest;

namespace {

using SettingsTest = SimTest;

// A Set and the Get that reads the same values back.
struct RoundTrip {
    const char* name;
    std::function<int32_t()> set;
    std::function<std::vector<int32_t>()> get; // empty when the read failed
    // In the order of the Get's output parameters, which can differ from the order of the Set's
    // arguments.
    std::vector<int32_t> expected;
    // Zero-based positions in expected. SetWatchdogControl(1) expects { 1, 60 } and lists position
    // 1, because the interval is still the factory 60 and would otherwise trip the guard in
    // ReadsBackWhatWasSet.
    std::vector<size_t> unchanged = {}; // positions the Set does not touch
};

// Calls a getter with as many output parameters as its type has. The count is deduced from the
// function pointer, so GetWatchdogConfig gets two addresses and GetWiFiStatus four without the
// table saying so. Values come back in parameter order.
template <class... Out> std::vector<int32_t> Outs(int32_t (*get)(Out*...))
{
    // Always int32_t, so a getter with outputs of another type does not compile here instead of
    // being misread.
    std::array<int32_t, sizeof...(Out)> values {};
    const int32_t result = std::apply([&](auto&... v) { return get(&v...); }, values);
    // Anything but 1 counts as failure and gives an empty vector, which cannot equal the expected
    // values of any row.
    if (result != 1)
        return {};
    return { values.begin(), values.end() };
}

// Every value differs from the factory setting it replaces (docs/simulated-device.md), so a Set
// that drops or swaps an argument cannot pass by leaving the factory value.
const RoundTrip kRoundTrips[] = {
    { "StartupShutdownOption", [] { return SetStartupShutdownOption(3); },
        [] { return Outs(GetStartupShutdownOption); }, { 3 } },
    // Set takes off time, off switch, on time, on switch; Get delivers both times first.
    { "DelayTimeOption", [] { return SetDelayTimeOption(5, 0, 2, 1); }, [] { return Outs(GetDelayTimeOption); },
        { 5, 2, 0, 1 } },
    { "RTCControl", [] { return SetRTCControl(1); }, [] { return Outs(GetRTCStatus); }, { 1 } },
    { "AlarmTimer", [] { return SetAlarmTimer(23, 59, 58); }, [] { return Outs(GetAlarmTimer); }, { 23, 59, 58 } },
    { "WatchdogControl", [] { return SetWatchdogControl(1); }, [] { return Outs(GetWatchdogConfig); }, { 1, 60 },
        { 1 } },
    { "WatchdogTimer", [] { return SetWatchdogTimer(255); }, [] { return Outs(GetWatchdogConfig); }, { 0, 255 },
        { 0 } },
    { "MDOControl", [] { return SetMDOControl(0, 0); }, [] { return Outs(GetMDOStatus); }, { 0, 0 } },
    { "WakeOnLanControl", [] { return SetWakeOnLanControl(1); }, [] { return Outs(GetWakeOnLanStatus); }, { 1 } },
    { "PanelBrightness", [] { return SetPanelBrightness(0); }, [] { return Outs(GetPanelBrightness); }, { 0 } },
    { "AutoBacklightControl", [] { return SetAutoBacklightControl(1); }, [] { return Outs(GetAutoBacklightStatus); },
        { 1 } },
    { "AudioVolume", [] { return SetAudioVolume(10); }, [] { return Outs(GetAudioVolume); }, { 10 } },
    { "AudioMuteControl", [] { return SetAudioMuteControl(1); }, [] { return Outs(GetAudioMuteStatus); }, { 1 } },
    { "WWANControl", [] { return SetWWANControl(0, 1); }, [] { return Outs(GetWWANStatus); }, { 0, 1 } },
    { "SIMCardSelect", [] { return SetSIMCardSelect(1); }, [] { return Outs(GetSIMCardStatus); }, { 1 } },
    // The power values are kept and delivered, nothing else.
    { "WiFiControl", [] { return SetWiFiControl(0, 0, 0, 0); }, [] { return Outs(GetWiFiStatus); }, { 0, 0, 0, 0 } },
    { "BTControl", [] { return SetBTControl(0); }, [] { return Outs(GetBTStatus); }, { 0 } },
    { "GPSControl", [] { return SetGPSControl(0); }, [] { return Outs(GetGPSStatus); }, { 0 } },
};

void PrintTo(const RoundTrip& c, std::ostream* os)
{
    *os << c.name;
}

class SetThenGet : public SimTest, public ::testing::WithParamInterface<RoundTrip> { };

// Reads the factory values first and demands that they differ from what is about to be set.
// Otherwise a Set that does nothing could pass.
TEST_P(SetThenGet, ReadsBackWhatWasSet)
{
    const RoundTrip& c = GetParam();
    ASSERT_EQ(Connect(), 1);
    // The table's own guard: what is set is not what the device already holds.
    const std::vector<int32_t> factory = c.get();
    // Has to stop the test on a mismatch: a failed read is empty and would skip the guard, and a
    // longer one would index past the end of expected.
    ASSERT_EQ(factory.size(), c.expected.size());
    for (size_t i = 0; i < factory.size(); ++i) {
        if (std::find(c.unchanged.begin(), c.unchanged.end(), i) == c.unchanged.end()) {
            EXPECT_NE(factory[i], c.expected[i]) << "value " << i << " equals its factory setting";
        }
    }
    ASSERT_EQ(c.set(), 1);
    // Compares every position, including those marked unchanged, so a Set that disturbs its
    // neighbour value fails here.
    EXPECT_EQ(c.get(), c.expected);
}

TEST_P(SetThenGet, SurvivesSaveAndRestart)
{
    const RoundTrip& c = GetParam();
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(c.set(), 1);
    ASSERT_EQ(SetFlashUpdate(), 1);
    // The connection does not survive a restart, so Connect is needed again before the values can
    // be read.
    Restart();
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(c.get(), c.expected);
}

// The counterpart of the test above: the same steps without SetFlashUpdate must lead back to the
// earlier values.
TEST_P(SetThenGet, IsLostOnRestartWithoutSave)
{
    const RoundTrip& c = GetParam();
    ASSERT_EQ(Connect(), 1);
    const std::vector<int32_t> before = c.get();
    ASSERT_EQ(c.set(), 1);
    Restart();
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(c.get(), before);
}

// Checks both ways of being unconnected, before the first Connect and after a Disconnect, since
// the second could leave stale state behind.
TEST_P(SetThenGet, FailsWhileNotConnected)
{
    const RoundTrip& c = GetParam();
    EXPECT_EQ(c.set(), 0);
    EXPECT_TRUE(c.get().empty());
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(Disconnect(), 1);
    EXPECT_EQ(c.set(), 0);
    EXPECT_TRUE(c.get().empty());
}

INSTANTIATE_TEST_SUITE_P(Settings, SetThenGet, ::testing::ValuesIn(kRoundTrips),
    [](const auto& info) { return std::string(info.param.name); });

// Out-of-range values fail and change nothing, not even the values in range.
struct Refused {
    const char* name;
    std::function<int32_t()> set;
};

void PrintTo(const Refused& c, std::ostream* os)
{
    *os << c.name;
}

class OutOfRangeSet : public SimTest, public ::testing::WithParamInterface<Refused> { };

// All cases share the same checks, whichever setting they aim at, so a refused call that changes
// some other checked setting is caught too.
TEST_P(OutOfRangeSet, FailsAndChangesNothing)
{
    ASSERT_EQ(Connect(), 1);
    // Gives the clock a known time that none of the cases asks for. The simulated clock is not
    // stepped afterwards, so the time must still be the same at the end.
    ASSERT_EQ(SetRTCTimer(1, 2, 3), 1);
    // Factory settings (docs/simulated-device.md): brightness 8; delay-off time 1
    // switched on, delay-on time 0 switched off.
    EXPECT_EQ(GetParam().set(), 0);
    EXPECT_EQ(Value(GetPanelBrightness), 8);
    int32_t off = 0, on = 0, offSwitch = 0, onSwitch = 0;
    ASSERT_EQ(GetDelayTimeOption(&off, &on, &offSwitch, &onSwitch), 1);
    // Matters most for DelayCodeEightWithValidSwitch. Its off switch of 0 is in range and differs
    // from the factory 1, so storing the valid arguments and skipping the bad one would show up as
    // { 1, 0, 0, 0 }.
    EXPECT_EQ(std::vector<int32_t>({ off, on, offSwitch, onSwitch }), std::vector<int32_t>({ 1, 0, 1, 0 }));
    EXPECT_EQ(device().RtcSecondsOfDay(), 3600 + 2 * 60 + 3);
}

// Several cases sit right at a limit: brightness 11 where 10 is the maximum, 256 seconds where the
// round trip above accepts 255, hour 24 and minute 60.
INSTANTIATE_TEST_SUITE_P(Settings, OutOfRangeSet,
    ::testing::Values(Refused { "BrightnessAboveTen", [] { return SetPanelBrightness(11); } },
        Refused { "NothingSelected", [] { return SetPanelBrightness(-1); } },
        Refused { "LevelFour", [] { return SetStartupShutdownOption(4); } },
        Refused { "DelayCodeEightWithValidSwitch", [] { return SetDelayTimeOption(8, 0, 0, 0); } },
        Refused { "DelaySwitchTwo", [] { return SetDelayTimeOption(0, 2, 0, 0); } },
        Refused { "WatchdogTwoSeconds", [] { return SetWatchdogTimer(2); } },
        Refused { "Watchdog256Seconds", [] { return SetWatchdogTimer(256); } },
        Refused { "AlarmHour24", [] { return SetAlarmTimer(24, 0, 0); } },
        Refused { "RtcMinute60", [] { return SetRTCTimer(0, 60, 0); } },
        Refused { "SimSlotMinusOne", [] { return SetSIMCardSelect(-1); } }),
    [](const auto& info) { return std::string(info.param.name); });

// The volume is saved and the brightness is not, so the two can be told apart: both return to
// factory values at once, but the flash still holds volume 2.
TEST_F(SettingsTest, LoadDefaultRestoresFactorySettingsButNotTheFlash)
{
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(SetAudioVolume(2), 1);
    ASSERT_EQ(SetFlashUpdate(), 1);
    ASSERT_EQ(SetPanelBrightness(1), 1);

    ASSERT_EQ(SetLoadDefault(), 1);
    EXPECT_EQ(Value(GetAudioVolume), 5);
    EXPECT_EQ(Value(GetPanelBrightness), 8);

    // Only Save writes the flash: a restart brings the saved volume back.
    Restart();
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(Value(GetAudioVolume), 2);
}

// First the calls that must work without Connect, then reads and commands that must fail. The test
// never connects.
TEST_F(SettingsTest, OnlyVersionsBiosAndRegistrationsWorkWithoutConnection)
{
    int32_t major = 0, minor = 0;
    EXPECT_EQ(Get_DLL_Version(&major, &minor), 1);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 4);
    char16_t bios[32] = {};
    EXPECT_NE(Get_BIOS_Version_W(bios, 32), 0);
    EXPECT_NE(bios[0], u'\0');
    EXPECT_EQ(RegisterBatteryCallBackFunction(&RecordBatteryAlarm), 1);

    int32_t value = 0;
    EXPECT_EQ(GetHWVersion(&value), 0);
    EXPECT_EQ(GetSupplyVoltage(&value), 0);
    EXPECT_EQ(SetLoadDefault(), 0);
    EXPECT_EQ(SetFlashUpdate(), 0);
}

TEST_F(SettingsTest, BiosTextNeverExceedsTheCapacity)
{
    // One element longer than the capacity passed below. The last x is a marker that shows any
    // write past the capacity.
    char16_t bios[4] = { u'x', u'x', u'x', u'x' };
    ASSERT_NE(Get_BIOS_Version_W(bios, 3), 0);
    // The capacity includes the terminator: with 3 there is room for two characters and the zero
    // at index 2.
    EXPECT_EQ(bios[2], u'\0');
    EXPECT_EQ(bios[3], u'x');
    // With no room even for the terminator the call fails.
    EXPECT_EQ(Get_BIOS_Version_W(bios, 0), 0);
}

// The clock counts whole seconds and wraps at midnight. From 23:59:58, 1999 ms complete only one
// second and give 23:59:59; one more millisecond completes the second and gives 0, not 86400.
TEST_F(SettingsTest, RtcKeepsItsOwnTimeOfDay)
{
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(SetRTCTimer(23, 59, 58), 1);
    EXPECT_EQ(device().RtcSecondsOfDay(), 23 * 3600 + 59 * 60 + 58);
    device().Step(1999);
    EXPECT_EQ(device().RtcSecondsOfDay(), 23 * 3600 + 59 * 60 + 59);
    device().Step(1);
    EXPECT_EQ(device().RtcSecondsOfDay(), 0);
    device().Step(3600 * 1000);
    EXPECT_EQ(device().RtcSecondsOfDay(), 3600);
}

// The folder part of the inner reason comes from the path too: no byte of it
// reaches the terminal as it is.
TEST_F(SettingsTest, FailedFlashWriteShowsEveryPartOfThePathEscaped)
{
    // The temporary stream closes at the end of the statement, so the file exists before it is
    // used as a folder. The hex escape ends at the bracket, which is not a hex digit.
    std::ofstream(dir / "\x1b[2J") << "a file where a folder should be";
    // Two levels below a regular file, so the missing folder "sub" cannot be created and the save
    // must fail. The new path is set before Restart so that the device starts with it.
    flashPath = (dir / "\x1b[2J" / "sub" / "flash").string();
    testing::internal::CaptureStderr();
    Restart();
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(SetFlashUpdate(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    // Searched for, not compared as a whole, because the capture also spans Restart, which can
    // print its own line about a flash file it cannot load. The path has to be escaped both in the
    // outer message and in the reason nested inside it.
    EXPECT_NE(err.find("cannot be written (folder " + dir.string() + "/\\x1b[2J/sub cannot be created (" + dir.string()
                  + "/\\x1b[2J/sub: Not a directory))"),
        std::string::npos)
        << err;
}

TEST_F(SettingsTest, FailedFlashWriteFailsSaveAndKeepsTheOldFlash)
{
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(SetAudioVolume(3), 1);
    ASSERT_EQ(SetFlashUpdate(), 1);
    // The old flash moves aside and a folder takes its name: the rename cannot replace it.
    std::filesystem::rename(flashPath, flashPath + ".saved");
    // A file cannot be renamed onto a folder, so the save fails at its last step, after the new
    // content has been written.
    std::filesystem::create_directory(flashPath);
    ASSERT_EQ(SetAudioVolume(7), 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SetFlashUpdate(), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "ostrel-sim: flash file " + flashPath + " cannot be written (Is a directory)\n");
    EXPECT_EQ(Trace().back(), "ostrel-sim: SetFlashUpdate() -> failed (flash not written)");
    // Nothing is left behind beside it, and the old flash still holds the last good save.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);

    std::filesystem::remove(flashPath);
    std::filesystem::rename(flashPath + ".saved", flashPath);
    // Loads the file that was moved back. A volume of 7 would mean that the failed save had
    // reached it after all.
    Restart();
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(Value(GetAudioVolume), 3);
}

struct FlashContent {
    const char* name;
    // A std::string and not a C string, so that a case can contain a zero byte. An empty string
    // means an empty file, which is reported differently from no file.
    std::optional<std::string> content; // none: no file at all
    // Only the middle of the line; the test adds the path before it and the note about factory
    // settings after it.
    std::string message;
};

void PrintTo(const FlashContent& c, std::ostream* os)
{
    *os << c.name;
}

class DamagedFlash : public SimTest, public ::testing::WithParamInterface<FlashContent> { };

// First saves volume 1 properly, then replaces or removes that file. Reading 5 afterwards shows
// that neither the old save nor any part of the damaged file was used.
TEST_P(DamagedFlash, GivesFactorySettingsWithOneLine)
{
    ASSERT_EQ(Connect(), 1);
    ASSERT_EQ(SetAudioVolume(1), 1);
    ASSERT_EQ(SetFlashUpdate(), 1);

    if (GetParam().content)
        std::ofstream(flashPath, std::ios::trunc | std::ios::binary) << *GetParam().content;
    else
        std::filesystem::remove(flashPath);
    // Starts before Restart because the flash is read there, not at Connect.
    testing::internal::CaptureStderr();
    Restart();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(err, "ostrel-sim: flash file " + flashPath + " " + GetParam().message + "; using factory settings\n");
    // A damaged flash does not stop the device from working, unlike a refused scenario, which
    // makes Connect fail.
    ASSERT_EQ(Connect(), 1);
    EXPECT_EQ(Value(GetAudioVolume), 5);
}

// One bad line discards the whole file: OutOfRange has a valid audioVolume=1 before the bad
// brightness, and the volume still reads 5. ZeroByteAfterTheNumber gives its length because the
// literal would otherwise end at the zero: 19 bytes of header line, 12 for "audioVolume=", then 3,
// the zero, x and the newline make 35. Garbage splits its literal because the E after \x7f would
// be read as another hex digit. A long line is quoted with its first 40 characters only.
INSTANTIATE_TEST_SUITE_P(Flash, DamagedFlash,
    ::testing::Values(FlashContent { "Missing", std::nullopt, "does not exist yet" },
        FlashContent { "Empty", "", "is corrupt (bad header)" },
        FlashContent { "Garbage",
            "\x7f"
            "ELF\x01\x02",
            "is corrupt (bad header)" },
        FlashContent { "UnknownName", "ostrel-sim-flash 1\nvolume=3\n", "is corrupt (line \"volume=3\")" },
        FlashContent { "BinaryLine", "ostrel-sim-flash 1\n\x01\x1b[2Jx\n", "is corrupt (line \"\\x01\\x1b[2Jx\")" },
        FlashContent { "NotANumber", "ostrel-sim-flash 1\naudioVolume=loud\n", "is corrupt (audioVolume = \"loud\")" },
        FlashContent { "OutOfRange", "ostrel-sim-flash 1\naudioVolume=1\npanelBrightness=11\n",
            "is corrupt (panelBrightness = \"11\")" },
        FlashContent { "CutShort", "ostrel-sim-flash 1\naudioVolume=", "is corrupt (audioVolume = \"\")" },
        FlashContent { "NameGivenTwice", "ostrel-sim-flash 1\naudioVolume=3\npanelBrightness=2\naudioVolume=4\n",
            "is corrupt (audioVolume given twice)" },
        FlashContent { "NumberBeyondAnyInteger", "ostrel-sim-flash 1\naudioVolume=99999999999999999999\n",
            "is corrupt (audioVolume = \"99999999999999999999\")" },
        FlashContent {
            "TrailingGarbage", "ostrel-sim-flash 1\naudioVolume=3 volts\n", "is corrupt (audioVolume = \"3 volts\")" },
        FlashContent { "ZeroByteAfterTheNumber", std::string("ostrel-sim-flash 1\naudioVolume=3\0x\n", 35),
            "is corrupt (audioVolume = \"3\\x00x\")" },
        FlashContent {
            "SignBeforeTheNumber", "ostrel-sim-flash 1\naudioVolume=+3\n", "is corrupt (audioVolume = \"+3\")" },
        FlashContent { "TrailingGarbageAfterTheHeader", "ostrel-sim-flash 1 and more\naudioVolume=3\n",
            "is corrupt (bad header)" },
        FlashContent { "InvalidUtf8", "ostrel-sim-flash 1\n\xff\xfe=1\n", "is corrupt (line \"\\xff\\xfe=1\")" },
        FlashContent { "HugeLine", "ostrel-sim-flash 1\n" + std::string(100000, 'v') + "\n",
            "is corrupt (line \"" + std::string(40, 'v') + "...\")" }),
    [](const auto& info) { return std::string(info.param.name); });

// Mixes reads, good commands and failing ones, and compares the whole trace, so an extra line
// fails as well as a missing one. Neither the two reads nor Connect and Disconnect appear in it.
TEST_F(SettingsTest, TracesEveryCommandWithItsResultAndNoRead)
{
    ASSERT_EQ(Connect(), 1);
    int32_t value = 0;
    GetPanelBrightness(&value);
    SetPanelBrightness(7);
    SetPanelBrightness(11);
    SetDelayTimeOption(5, 1, 2, 0);
    SetRTCTimer(14, 5, 9);
    SetLoadDefault();
    SetFlashUpdate();
    GetSupplyVoltage(&value);
    Disconnect();
    // Called after Disconnect on purpose: a command that cannot reach the device is still traced,
    // with the missing connection as its reason.
    SetAudioVolume(3);

    EXPECT_EQ(Trace(),
        (std::vector<std::string> {
            "ostrel-sim: SetPanelBrightness(7) -> ok",
            "ostrel-sim: SetPanelBrightness(11) -> failed (out of range)",
            "ostrel-sim: SetDelayTimeOption(5, 1, 2, 0) -> ok",
            "ostrel-sim: SetRTCTimer(14, 5, 9) -> ok",
            "ostrel-sim: SetLoadDefault() -> ok",
            "ostrel-sim: SetFlashUpdate() -> ok",
            "ostrel-sim: SetAudioVolume(3) -> failed (not connected)",
        }));
}

} // namespace
