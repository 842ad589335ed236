// Profiles: a bad file is refused whole with the key and the reason and
// nothing is sent; inputs that are not small regular files are refused with
// one line; a profile carries one unit's settings to another and survives a
// restart.
#include <sys/stat.h>

#include "tests/cli/clitest.h"

namespace {

using clitest::CliTest;
using clitest::JsonLines;

// Both parts are raw JSON text without their outer braces, so a test can build what a JSON library
// would not write, such as the same key twice. Profile(R"("gps": 0)") gives {"format":
// "ostrel-profile", "version": 1, "settings": {"gps": 0}}.
std::string Profile(
    const std::string& settings, const std::string& head = R"("format": "ostrel-profile", "version": 1)")
{
    return "{" + head + ", \"settings\": {" + settings + "}}";
}

// One refused file and the words that refuse it. The name becomes the end of the test's name, so
// it must be unique in the table and hold nothing but letters, digits and underscores.
struct BadProfile {
    std::string name;
    std::string content;
    // A dotted path for a key inside the settings, the bare key at the top level, and "file" when
    // the document as a whole is at fault.
    std::string key;
    std::string reason;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failure would print the struct as raw bytes.
void PrintTo(const BadProfile& c, std::ostream* os)
{
    *os << c.name;
}

class BadProfileFile : public CliTest, public ::testing::WithParamInterface<BadProfile> { };

TEST_P(BadProfileFile, IsRefusedWithKeyAndReasonAndNothingIsSent)
{
    const BadProfile& c = GetParam();
    const auto path = Write("profile.json", c.content).string();

    // The same file is imported twice, because the plain run puts its reasons on standard error
    // and the --json run puts them in a document on standard output.
    const auto words = Run({ "import", path });
    EXPECT_EQ(words.status, 2);
    // Key and reason are searched as one string, so a right reason beside a wrong key fails. For
    // above_range the string is "settings.alarm_hour: out of range".
    EXPECT_NE(words.err.find(c.key + ": " + c.reason), std::string::npos) << words.err;
    // The simulator's trace of a setter begins with this text. It is also the start of
    // "ostrel-sim: SetFlashUpdate", so a write of the flash would be caught as well.
    EXPECT_EQ(words.err.find("ostrel-sim: Set"), std::string::npos) << "nothing may reach the device";
    EXPECT_EQ(words.err.find('\x1b'), std::string::npos) << "outside text is shown escaped";

    const auto json = Run({ "--json", "import", path });
    EXPECT_EQ(json.status, 2);
    const auto documents = JsonLines(json.out);
    // Must be an ASSERT, since the first document is indexed just below.
    ASSERT_EQ(documents.size(), 1u);
    bool named = false;
    // One matching problem is enough, whatever its place in the list. The reason must start with
    // the expected words (find gives 0), while what follows them is free.
    for (const auto& problem : documents[0]["error"]["problems"])
        named = named || problem["reason"].get<std::string>().find(c.reason) == 0;
    EXPECT_TRUE(named) << json.out;
}

INSTANTIATE_TEST_SUITE_P(Validation, BadProfileFile,
    ::testing::Values(BadProfile { "not_json", "{\"format\": ", "file", "not valid JSON" },
        BadProfile { "not_an_object", "[1, 2]", "file", "wrong type" },
        BadProfile { "other_format", Profile("", R"("format": "other", "version": 1)"), "format", "expected" },
        BadProfile { "newer_version", Profile("", R"("format": "ostrel-profile", "version": 2)"), "version",
            "2 is not supported" },
        BadProfile { "no_settings", R"({"format": "ostrel-profile", "version": 1})", "settings", "missing" },
        BadProfile { "unknown_top_key", Profile("", R"("format": "ostrel-profile", "version": 1, "extra": 1)"), "extra",
            "unknown key" },
        BadProfile { "unknown_key", Profile(R"("gps": 0, "warp_drive": 1)"), "settings.warp_drive", "unknown key" },
        BadProfile { "reading", Profile(R"("supply_voltage": 12000)"), "settings.supply_voltage", "a reading" },
        BadProfile { "version_key", Profile(R"("mcu_version": 7)"), "settings.mcu_version", "a version" },
        BadProfile { "boolean", Profile(R"("watchdog": true)"), "settings.watchdog", "wrong type" },
        BadProfile {
            "number_as_text", Profile(R"("panel_brightness": "7")"), "settings.panel_brightness", "wrong type" },
        BadProfile { "fraction", Profile(R"("audio_volume": 5.5)"), "settings.audio_volume", "wrong type" },
        BadProfile {
            "below_range", Profile(R"("watchdog_interval": 2)"), "settings.watchdog_interval", "out of range" },
        BadProfile { "above_range", Profile(R"("panel_brightness": 3, "alarm_hour": 24)"), "settings.alarm_hour",
            "out of range" },
        BadProfile { "unknown_name", Profile(R"("sim_card": "SIM Card 3")"), "settings.sim_card", "unknown name" },
        BadProfile {
            "escape_in_key", Profile(R"("\u001b]0;owned\u0007": 1)"), "settings.\\x1b]0;owned\\x07", "unknown key" },
        BadProfile { "not_json_where", "{\n  \"format\": ,\n  \"version\": 1\n}", "file",
            "not valid JSON at line 2, column 13" },
        // The first value would never be checked if the last one won.
        BadProfile { "key_twice", Profile(R"("gps": 7, "gps": 0)"), "settings.gps", "given twice" },
        BadProfile { "top_key_twice", Profile("", R"("format": "ostrel-profile", "version": 1, "version": 1)"),
            "version", "given twice" },
        BadProfile { "largest_unsigned", Profile(R"("audio_volume": 18446744073709551615)"), "settings.audio_volume",
            "out of range: 18446744073709551615 is not one of 0 to 10" }),
    [](const auto& info) { return info.param.name; });

// The profile pairs a good value with a bad one: brightness 3 is acceptable, gps 7 is not. The
// whole file has to be checked before the first value is applied, or the brightness would already
// have changed.
TEST_F(CliTest, ARefusedProfileLeavesEveryValueAlone)
{
    const auto path = Write("p.json", Profile(R"("panel_brightness": 3, "gps": 7)")).string();
    EXPECT_EQ(Run({ "import", path, "--save" }).status, 2);
    EXPECT_NE(Run({ "get", "panel_brightness" }).out.find("8"), std::string::npos);
    // The whole content is compared, not searched, so a single stored setting would fail the test
    // even though --save was given.
    EXPECT_EQ(clitest::ReadFile(flash), "ostrel-sim-flash 1\n");
}

// The name does two jobs: it picks the branch in Prepare and ends the test's name. A new case
// needs an entry in the table and a branch there.
struct BadInput {
    std::string name;
    std::string reason;
};

void PrintTo(const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

class BadInputFile : public CliTest, public ::testing::WithParamInterface<BadInput> {
protected:
    // Makes the input that the name stands for and returns the path to import. The oversized one
    // is a valid profile followed by 300 * 1024 = 307200 spaces; blanks after a JSON value are
    // allowed, so nothing but its size, above 256 KiB = 262144 bytes, can get it refused.
    std::string Prepare(const std::string& name)
    {
        const auto path = dir / "input";
        if (name == "folder")
            std::filesystem::create_directory(path);
        else if (name == "fifo")
            ::mkfifo(path.c_str(), 0600);
        else if (name == "device")
            return "/dev/zero";
        else if (name == "oversized")
            Write("input", Profile("") + std::string(300 * 1024, ' '));
        else if (name == "missing")
            return (dir / "nothing-here.json").string();
        return path.string();
    }
};

// A plain open of a FIFO for reading waits for a writer, and /dev/zero has no end. An importer
// that opened or read its input without looking at its kind first would hang here instead of
// failing.
TEST_P(BadInputFile, IsRefusedWithOneLineAndNeverBlocks)
{
    const BadInput& c = GetParam();
    const auto result = Run({ "import", Prepare(c.name) });
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Inputs, BadInputFile,
    ::testing::Values(BadInput { "folder", "is a folder" }, BadInput { "fifo", "not a regular file" },
        BadInput { "device", "not a regular file" }, BadInput { "oversized", "larger than 256 KiB" },
        BadInput { "missing", "does not exist" }),
    [](const auto& info) { return info.param.name; });

// One unit's configuration reaches another, is saved there, and is what that
// unit has after a restart; importing it again changes nothing.
TEST_F(CliTest, ProfileRoundTrip)
{
    const std::string unitA = flash;
    // Values are given both as names ("5 Mins", Mute) and as numbers (30, 1). The save matters
    // because the export below is a separate run, which starts from what the flash holds.
    ASSERT_EQ(Run({ "set", "watchdog=Enable", "watchdog_interval=30", "delay_off_time=5 Mins", "sim_card=1",
                      "speaker=Mute", "alarm_minute=45", "--save" })
                  .status,
        0);
    const auto exported = Run({ "export" });
    ASSERT_EQ(exported.status, 0);
    const auto profileA = nlohmann::json::parse(exported.out);
    // A numeric setting is exported as a number and a choice as its name, the two forms that
    // import accepts.
    EXPECT_EQ(profileA["settings"]["watchdog_interval"], 30);
    EXPECT_EQ(profileA["settings"]["delay_off_time"], "5 Mins");
    // The version is told under "origin", because import refuses mcu_version as a setting; the
    // same holds for a reading such as supply_voltage. An export with either among its settings
    // could not be imported again.
    EXPECT_EQ(profileA["origin"]["mcu_version"], "ZR417R07");
    EXPECT_FALSE(profileA["settings"].contains("supply_voltage"));
    const auto path = Write("unit-a.json", exported.out).string();

    // Unit B: factory settings, then a change of its own.
    flash = (dir / "flash-b").string();
    // The fixture's flash path now names another file, so this run and the later ones act on unit
    // B.
    ASSERT_EQ(Run({ "set", "gps=Disable", "--save" }).status, 0);

    const auto plan = Run({ "--json", "import", path, "--dry-run" });
    ASSERT_EQ(plan.status, 0);
    const auto planned = nlohmann::json::parse(plan.out);
    EXPECT_EQ(planned["changed"], true);
    // Groups carry the name of the library function that sets them. The first one is pinned, so a
    // change in the order of the plan shows up here.
    EXPECT_EQ(planned["plan"][0]["group"], "SetDelayTimeOption");
    EXPECT_EQ(plan.err.find("ostrel-sim: Set"), std::string::npos) << "a dry run sends nothing";

    const auto applied = Run({ "--json", "import", path, "--save" });
    ASSERT_EQ(applied.status, 0) << applied.err;
    const auto report = nlohmann::json::parse(applied.out);
    EXPECT_EQ(report["changed"], true);
    EXPECT_EQ(report["saved"], true);
    EXPECT_TRUE(report["failed"].empty());

    // A new process reads the flash again: the restart.
    const auto after = Run({ "export" });
    // The whole settings object is compared, so a value that unit B alone had changed, such as
    // gps, may not differ from unit A either.
    EXPECT_EQ(nlohmann::json::parse(after.out)["settings"], profileA["settings"]);

    // With nothing left to change, the flash is still written because of --save. The trace is
    // checked by position: the first "ostrel-sim: Set" must be the very place where "ostrel-sim:
    // SetFlashUpdate" begins.
    const auto again = Run({ "--json", "import", path, "--save" });
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(nlohmann::json::parse(again.out)["changed"], false);
    // No setting is sent again; the only command is the flash's own.
    EXPECT_EQ(again.err.find("ostrel-sim: Set"), again.err.find("ostrel-sim: SetFlashUpdate")) << again.err;
}

// Working settings that already match say nothing about the flash: a unit
// whose working settings were changed without a save must still keep the
// profile after a restart.
TEST_F(CliTest, ImportSaveWritesTheFlashWhenOnlyTheWorkingSettingsMatch)
{
    const auto path = Write("p.json", Profile(R"("audio_volume": 9)")).string();
    // Given to a run as its scenario, this puts volume 9 into the working settings alone. The
    // flash knows nothing of it, so a later run without the scenario shows what was really saved.
    const std::string workingOnly = R"({"settings": {"audioVolume": 9}})";

    const auto unsaved = Run({ "--json", "import", path }, workingOnly);
    EXPECT_EQ(unsaved.status, 0) << unsaved.err;
    const auto told = nlohmann::json::parse(unsaved.out);
    // "changed" speaks of the working settings and "saved" of the flash. The volume is already 9,
    // so nothing changes, yet the report must warn that the flash may hold something else.
    EXPECT_EQ(told["changed"], false);
    EXPECT_EQ(told["saved"], false);
    EXPECT_EQ(told["flash_may_differ"], true);
    EXPECT_NE(Run({ "import", path }, workingOnly).out.find("flash not written"), std::string::npos);

    const auto saved = Run({ "--json", "import", path, "--save" }, workingOnly);
    EXPECT_EQ(saved.status, 0) << saved.err;
    const auto report = nlohmann::json::parse(saved.out);
    // Still false although the flash was written: a save is not counted as a change of settings.
    EXPECT_EQ(report["changed"], false);
    EXPECT_EQ(report["saved"], true);
    EXPECT_EQ(report["flash_may_differ"], false);
    // The restart: the flash alone decides.
    EXPECT_NE(Run({ "get", "audio_volume" }).out.find("9"), std::string::npos);
}

TEST_F(CliTest, ImportStopsAtTheFirstFailedGroupAndLeavesTheFlashAlone)
{
    const auto path
        = Write("p.json", Profile(R"("panel_brightness": 2, "speaker": "Mute", "gps": "Disable")")).string();
    // The scenario makes the mute function fail at each call. Brightness goes before it and gps
    // after it, so the three groups land in "applied", "failed" and "skipped".
    const auto result = Run({ "--json", "import", path, "--save" },
        R"({"faults": [{"function": "SetAudioMuteControl", "fail": "always"}]})");
    // Status 4, not the 2 of a refused file: the profile was good and part of it has already
    // reached the device.
    EXPECT_EQ(result.status, 4);
    const auto report = nlohmann::json::parse(result.out);
    EXPECT_EQ(report["applied"][0]["group"], "SetPanelBrightness");
    EXPECT_EQ(report["failed"][0]["group"], "SetAudioMuteControl");
    EXPECT_EQ(report["skipped"][0]["group"], "SetGPSControl");
    EXPECT_EQ(report["saved"], false);
    // Given --save, the import must still not write, or half a profile would survive the restart.
    EXPECT_EQ(result.err.find("SetFlashUpdate"), std::string::npos);
}

TEST_F(CliTest, ImportReadsStandardInput)
{
    const auto path = Write("p.json", Profile(R"("audio_volume": 9)")).string();
    // The third argument of Start is the file that becomes standard input, which "-" tells import
    // to read.
    const auto result = Finish(Start({ "import", "-" }, {}, path));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("audio_volume: 5 -> 9"), std::string::npos) << result.out;
}

} // namespace
