// record and recording to-scenario as a user runs them: ostrel-cli recorded
// by ostrel-cli on the simulated library, and a recording made into a scenario
// that the simulator takes.
#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/cli/clitest.h"

namespace {

using nlohmann::json;

// Adds the recorder's needs to the CLI fixture. The environment is changed in the test process
// itself, since the programs it starts inherit it, and is put back after each test so that later
// ones do not.
class Recording : public clitest::CliTest {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the preload is set and removed while
        // the base fixture is in place.
        CliTest::SetUp();
        // Under AddressSanitizer its runtime must come before the recorder.
        if (*OSTREL_ASAN_RUNTIME)
            setenv("LD_PRELOAD", OSTREL_ASAN_RUNTIME, 1);
    }
    void TearDown() override
    {
        unsetenv("LD_PRELOAD");
        CliTest::TearDown();
    }

    std::vector<json> Lines(const std::filesystem::path& path) { return clitest::JsonLines(clitest::ReadFile(path)); }
};

TEST_F(Recording, RecordHoldsWhatTheRecordedProgramGotFromTheLibrary)
{
    const std::string output = (dir / "info.jsonl").string();
    // Everything after "--" belongs to the recorded program; without it --json would be taken as
    // an option of the outer ostrel-cli.
    const clitest::Result result = Run({ "record", "--output", output, "--", OSTREL_CLI, "--json", "info" });
    ASSERT_EQ(result.status, 0) << result.err;
    // The recorded program's own output reaches standard output as ever.
    const json info = json::parse(result.out);
    const std::vector<json> lines = Lines(output);
    // The smallest recording that can pass has a header, Connect, Disconnect and the closing line.
    // The ASSERT also guards the indexing below.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0]["format"], "ostrel-recording");
    EXPECT_EQ(lines[0]["program"], "ostrel-cli");
    EXPECT_NE(lines[0]["holds"].get<std::string>().find("BIOS version text"), std::string::npos);
    // A function called twice keeps its last line here, while the list beside it keeps every call
    // in order, repeats included. That is why the total is compared with the list.
    std::map<std::string, json> byCall;
    std::vector<std::string> order;
    for (const json& line : lines) {
        // The header and the closing line have no "call" and are passed over; the closing line's
        // total is under "calls", a different key.
        if (line.contains("call")) {
            byCall[line["call"]] = line;
            order.push_back(line["call"]);
        }
    }
    EXPECT_EQ(order.front(), "Connect");
    EXPECT_EQ(order.back(), "Disconnect");
    // Two independent views of one value: what the recorder saw the library return and what the
    // program printed. A returned text is under "text", output parameters are under "out".
    EXPECT_EQ(byCall["Get_BIOS_Version_W"]["text"], info["values"]["bios_version"]["value"]);
    // "out" is an array even for one value, since a function such as GetMDIStatus gives several.
    EXPECT_EQ(byCall["GetMCUVersion"]["out"], json::array({ info["values"]["mcu_version"]["value"] }));
    EXPECT_EQ(byCall["GetDTPVersion"]["out"], json::array({ info["values"]["firmware_version"]["value"] }));
    EXPECT_EQ(lines.back()["end"], true);
    // The closing line counts the calls, so a recording that lost lines would not add up.
    EXPECT_EQ(lines.back()["calls"], order.size());
}

// One command line and how it must end. "OUT" among the arguments stands for a path that is not
// known when the table is built, and the error text may appear anywhere in standard error.
struct Exit {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
};

void PrintTo(const Exit& e, std::ostream* os)
{
    *os << e.name;
}

class RecordExit : public Recording, public ::testing::WithParamInterface<Exit> { };

TEST_P(RecordExit, EndsWithTheProgramsStatusOrSaysWhy)
{
    std::vector<std::string> args = GetParam().args;
    // Replaces whole arguments equal to "OUT", not parts of them. It works on a copy, because the
    // parameter is const.
    std::replace(args.begin(), args.end(), std::string("OUT"), (dir / "out.jsonl").string());
    const clitest::Result result = Run(args);
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_NE(result.err.find(GetParam().err), std::string::npos) << result.err;
}

// In the first case the 2 is the recorded program's own status handed on; in the cases with a bad
// limit or no program it is the recorder's. A program that cannot be found gives 127, as in a
// shell.
INSTANTIATE_TEST_SUITE_P(Cases, RecordExit,
    ::testing::Values(Exit { "ProgramsOwnFailure", { "record", "-o", "OUT", "--", OSTREL_CLI, "nosuchverb" }, 2,
                          "The following argument was not expected: nosuchverb" },
        Exit { "ProgramMissing", { "record", "-o", "OUT", "--", "/nonexistent/program" }, 127,
            "ostrel-cli: cannot start /nonexistent/program: No such file or directory" },
        Exit { "LimitTooSmall", { "record", "-o", "OUT", "--limit", "100", "--", OSTREL_CLI }, 2,
            "--limit: at least 4096 bytes" },
        Exit { "NoProgram", { "record", "-o", "OUT" }, 2, "program is required" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Recording, ReplacesTheUsersOwnFileWithAPrivateOne)
{
    const std::string output = Write("info.jsonl", "old").string();
    ::chmod(output.c_str(), 0666);
    // Whoever had the old file open keeps the old file, never a word of the recording.
    const int old = ::open(output.c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    const clitest::Result result = Run({ "record", "--output", output, "--", OSTREL_CLI, "--json", "info" });
    char seen[16] = {};
    // The descriptor still refers to the file that was opened. Had the recorder truncated and
    // rewritten it in place, this would read the start of the recording instead of "old".
    const ssize_t n = ::pread(old, seen, sizeof seen, 0);
    ::close(old);
    ASSERT_EQ(result.status, 0) << result.err;
    // A failed read gives -1, which would become a huge length when cast; the max turns it into an
    // empty string, and the comparison fails in the normal way.
    EXPECT_EQ(std::string(seen, static_cast<size_t>(std::max<ssize_t>(n, 0))), "old");
    struct stat after { };
    ASSERT_EQ(::stat(output.c_str(), &after), 0);
    // The mask drops the file type and keeps the permission and setuid bits. The old file's 0666
    // must not be carried over to the new one.
    EXPECT_EQ(after.st_mode & 07777, 0600u);
    EXPECT_EQ(Lines(output).front()["format"], "ostrel-recording");
}

// A case prepares either "out" or "program" in the test's directory, and the test supplies a plain
// program if the case made none. A bad output file ends with 2, a program that cannot be recorded
// with 126.
struct Refusal {
    const char* name;
    // Makes what is at FILE (or the program); returns false to skip.
    std::function<bool(const std::filesystem::path& dir)> make;
    int status;
    std::string err;
};

void PrintTo(const Refusal& r, std::ostream* os)
{
    *os << r.name;
}

class RecordRefusal : public Recording, public ::testing::WithParamInterface<Refusal> { };

// Refused before the program runs: it would leave a mark.
TEST_P(RecordRefusal, RunsNothingAndSaysWhy)
{
    // Must come before the default program is written, because the setuid and setgid cases bring
    // their own and the test keeps what it finds.
    if (!GetParam().make(dir))
        GTEST_SKIP() << "needs root";
    const std::string program = (dir / "program").string();
    if (!std::filesystem::exists(program)) {
        // When run, the script creates an empty file named after itself with ".ran" added; that
        // file is the mark looked for at the end. The stream is a temporary, closed at the end of
        // the statement, so the script is complete before it can be started.
        std::ofstream(program) << "#!/bin/sh\n: > \"$0.ran\"\n";
        ::chmod(program.c_str(), 0755);
    }
    const std::string output = (dir / "out").string();
    const clitest::Result result = Run({ "record", "--output", output, "--", program });
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_NE(result.err.find(GetParam().err), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(program + ".ran"));
}

INSTANTIATE_TEST_SUITE_P(Output, RecordRefusal,
    ::testing::Values(Refusal { "Fifo", [](const auto& d) { return ::mkfifo((d / "out").c_str(), 0666) == 0; }, 2,
                          "/out: is a FIFO" },
        Refusal { "LinkToADevice", [](const auto& d) { return ::symlink("/dev/null", (d / "out").c_str()) == 0; }, 2,
            "/out: is a symbolic link" },
        Refusal { "AnotherUsersFile",
            [](const auto& d) {
                std::ofstream(d / "out") << "theirs";
                ::chmod((d / "out").c_str(), 0666);
                // Giving a file away needs root, so for other users this returns false and the
                // case is skipped. The mode 0666 leaves ownership as the ground for refusal, not a
                // missing permission.
                return ::geteuid() == 0 && ::chown((d / "out").c_str(), 65534, 65534) == 0;
            },
            2, "/out: belongs to another user" },
        Refusal { "Folder", [](const auto& d) { return ::mkdir((d / "out").c_str(), 0700) == 0; }, 2,
            "/out: is not a regular file" },
        Refusal { "SetuidProgram",
            [](const auto& d) {
                std::ofstream(d / "program") << "#!/bin/sh\n: > \"$0.ran\"\n";
                // The mode is set after the content, since writing to a file can clear the setuid
                // bit. 04755 is that bit, 04000, on top of 0755.
                return ::chmod((d / "program").c_str(), 04755) == 0;
            },
            126, "is setuid or setgid: the loader ignores the recorder for it, so it cannot be recorded" },
        Refusal { "SetgidProgram",
            [](const auto& d) {
                std::ofstream(d / "program") << "#!/bin/sh\n: > \"$0.ran\"\n";
                return ::chmod((d / "program").c_str(), 02755) == 0;
            },
            126, "is setuid or setgid" }),
    [](const auto& info) { return std::string(info.param.name); });

// A test of its own because RecordRefusal fixes the output at "out" in the test's directory, where
// a link to /dev/null is refused for being a link before the device behind it matters.
TEST_F(Recording, RefusesADeviceAtFile)
{
    const clitest::Result result = Run({ "record", "--output", "/dev/null", "--", OSTREL_CLI, "info" });
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("--output /dev/null: is a device"), std::string::npos) << result.err;
}

// Connect at 2 s: times in the scenario count from there.
const char* const kRecording
    = R"({"format":"ostrel-recording","version":1,"program":"Ostrel_Utility","started":"2026-01-02T03:04:05Z"}
{"at":1.0,"took":0,"thread":1,"call":"GetSupplyVoltage","args":[],"result":0}
{"at":2.0,"took":0,"thread":1,"call":"Connect","args":[],"result":1}
{"at":2.1,"took":0,"thread":1,"call":"GetIgnitionStatus","args":[],"out":[0],"result":1}
{"at":2.2,"took":0,"thread":1,"call":"GetSupplyVoltage","args":[],"out":[12600],"result":1}
{"at":2.3,"took":0,"thread":1,"call":"GetPanelBrightness","args":[],"out":[7],"result":1}
{"at":4.5,"took":0,"thread":1,"call":"GetIgnitionStatus","args":[],"out":[1],"result":1}
{"at":4.5,"took":0,"thread":1,"call":"GetSupplyVoltage","args":[],"out":[8000],"result":1}
{"at":5.0,"took":0,"thread":1,"call":"GetSupplyVoltage","args":[],"out":[8000],"result":1}
{"at":5.25,"thread":2,"callback":"system","code":2}
{"at":6.0,"took":0,"thread":1,"call":"GetSupplyVoltage","args":[],"out":[99999],"result":1}
{"at":7.0,"took":0,"thread":1,"call":"GetMDIStatus","args":[],"out":[1,0],"result":1}
{"at":8.0,"took":0,"thread":1,"call":"GetMDIStatus","args":[],"out":[1,1],"result":1}
)";

// Connect at 2.0 is time zero, so 4.5 becomes 2.5, 5.25 becomes 3.25 and 8.0 becomes 6. The first
// value seen of each reading is the starting state, even gpi1 and gpi2, first read at 7.0. Later
// reads count when they differ: the second 8000 gives no entry, and at 8.0 gpi2 alone is listed.
// Ignition and voltage, both read at 4.5, share one entry.
TEST_F(Recording, ToScenarioGivesReadingsAsTimelinesAndEventsAtTheirTimes)
{
    const std::string recording = Write("run.jsonl", kRecording).string();
    const clitest::Result result = Run({ "recording", "to-scenario", recording });
    ASSERT_EQ(result.status, 0) << result.err;
    // Both sides are parsed, so spacing and key order do not matter, but a missing or extra key
    // fails.
    EXPECT_EQ(json::parse(result.out), json::parse(R"({
        "description": "From the recording of Ostrel_Utility started 2026-01-02T03:04:05Z: readings as timelines, events at their times.",
        "live": false,
        "thresholds": {"overVoltage": 60000, "lowerVoltage": 0, "overTemperature": 150, "lowerTemperature": -40,
                       "batteryLow": 0, "batteryOverTemperature": 150},
        "settings": {"panelBrightness": 7},
        "readings": {"ignition": 0, "supplyVoltage": 12600, "gpi1": 1, "gpi2": 0},
        "timeline": [
            {"at": 2.5, "readings": {"ignition": 1, "supplyVoltage": 8000}},
            {"at": 3.25, "systemEvent": 2},
            {"at": 6, "readings": {"gpi2": 1}}
        ]})"));
    // The one value is the voltage 99999. The notice goes to standard error, which keeps standard
    // output a pure scenario that can be handed to the simulator as it is.
    EXPECT_NE(result.err.find("left out 1 values that a scenario cannot hold"), std::string::npos) << result.err;

    // The simulator takes it: the starting state is what the recording showed first.
    const clitest::Result get = Run({ "--json", "get", "ignition", "panel_brightness" }, result.out);
    ASSERT_EQ(get.status, 0) << get.err;
    // OFF is the starting state; the timeline turns the ignition on at 2.5.
    EXPECT_NE(get.out.find("\"ignition\":{\"text\":\"OFF\",\"value\":0}"), std::string::npos) << get.out;
    EXPECT_NE(get.out.find("\"panel_brightness\":{\"text\":\"7\",\"value\":7}"), std::string::npos) << get.out;
}

TEST_F(Recording, ToScenarioCutsOverLongTextsSoTheSimulatorTakesIt)
{
    // Far beyond the 4096 bytes of text a scenario may hold, yet a line the reader
    // takes; two-byte characters, so that a cut by bytes alone would split one.
    std::string text = kRecording;
    // The single "x" shifts the two-byte characters. "From the recording of " takes 22 bytes and
    // the x one more, so they start at odd offsets, and a cut after 4096 bytes would keep just the
    // first half of the one at 4095. The name is 1 + 5000 * 2 = 10001 bytes long.
    std::string program = "x";
    for (int i = 0; i < 5000; ++i)
        program += "\u00e9";
    // 14 is the length of "Ostrel_Utility", which is found in the header line.
    text.replace(text.find("Ostrel_Utility"), 14, program);
    const clitest::Result result = Run({ "recording", "to-scenario", Write("long.jsonl", text).string() });
    ASSERT_EQ(result.status, 0) << result.err;
    // The parse is a check too: the JSON library throws on broken UTF-8, so a character cut in
    // half would fail here.
    const std::string description = json::parse(result.out)["description"];
    EXPECT_LE(description.size(), 4096u);
    // rfind with position 0 can match nowhere but at the start, so this asks whether the text
    // begins so: the cut has to take the end and leave the start.
    EXPECT_EQ(description.rfind("From the recording of x\u00e9\u00e9", 0), 0u) << description;
    const clitest::Result get = Run({ "--json", "get", "ignition" }, result.out);
    EXPECT_EQ(get.status, 0) << get.err;
    EXPECT_NE(get.out.find("\"ignition\":{\"text\":\"OFF\",\"value\":0}"), std::string::npos) << get.out;
}

TEST_F(Recording, ToScenarioRefusesABrokenRecordingWithLineAndReason)
{
    std::string text = kRecording;
    text.replace(text.find("GetPanelBrightness"), 18, "GetPanelBrightnes");
    const clitest::Result result = Run({ "recording", "to-scenario", Write("bad.jsonl", text).string() });
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("bad.jsonl refused: line 6: \"GetPanelBrightnes\" is not a function of the library"),
        std::string::npos)
        << result.err;
    // A refusal leaves standard output empty, so the lines before the bad one do not come out as
    // half a scenario.
    EXPECT_TRUE(result.out.empty());
}

} // namespace
