// record and recording to-scenario as a user runs them: ostrel-cli recorded
// by ostrel-cli on the simulated library, and a recording made into a scenario
// that the simulator takes.
#include <cstdlib>
#include <string>

#include "clitest.h"

namespace {

using nlohmann::json;

class Recording : public clitest::CliTest {
protected:
    void SetUp() override
    {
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
    const clitest::Result result = Run({ "record", "--output", output, "--", OSTREL_CLI, "--json", "info" });
    ASSERT_EQ(result.status, 0) << result.err;
    // The recorded program's own output reaches standard output as ever.
    const json info = json::parse(result.out);
    const std::vector<json> lines = Lines(output);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0]["format"], "ostrel-recording");
    EXPECT_EQ(lines[0]["program"], "ostrel-cli");
    EXPECT_NE(lines[0]["holds"].get<std::string>().find("BIOS version text"), std::string::npos);
    std::map<std::string, json> byCall;
    std::vector<std::string> order;
    for (const json& line : lines) {
        if (line.contains("call")) {
            byCall[line["call"]] = line;
            order.push_back(line["call"]);
        }
    }
    EXPECT_EQ(order.front(), "Connect");
    EXPECT_EQ(order.back(), "Disconnect");
    EXPECT_EQ(byCall["Get_BIOS_Version_W"]["text"], info["values"]["bios_version"]["value"]);
    EXPECT_EQ(byCall["GetMCUVersion"]["out"], json::array({ info["values"]["mcu_version"]["value"] }));
    EXPECT_EQ(byCall["GetDTPVersion"]["out"], json::array({ info["values"]["firmware_version"]["value"] }));
    EXPECT_EQ(lines.back()["end"], true);
    EXPECT_EQ(lines.back()["calls"], order.size());
}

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
    const clitest::Result result = Run(GetParam().args);
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_NE(result.err.find(GetParam().err), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, RecordExit,
    ::testing::Values(Exit { "ProgramsOwnFailure", { "record", "-o", "/dev/null", "--", OSTREL_CLI, "nosuchverb" }, 2,
                          "The following argument was not expected: nosuchverb" },
        Exit { "ProgramMissing", { "record", "-o", "/dev/null", "--", "/nonexistent/program" }, 127,
            "ostrel-cli: cannot start /nonexistent/program: No such file or directory" },
        Exit { "LimitTooSmall", { "record", "-o", "/dev/null", "--limit", "100", "--", OSTREL_CLI }, 2,
            "--limit: at least 4096 bytes" },
        Exit { "NoProgram", { "record", "-o", "/dev/null" }, 2, "program is required" }),
    [](const auto& info) { return std::string(info.param.name); });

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

TEST_F(Recording, ToScenarioGivesReadingsAsTimelinesAndEventsAtTheirTimes)
{
    const std::string recording = Write("run.jsonl", kRecording).string();
    const clitest::Result result = Run({ "recording", "to-scenario", recording });
    ASSERT_EQ(result.status, 0) << result.err;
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
    EXPECT_NE(result.err.find("left out 1 values that a scenario cannot hold"), std::string::npos) << result.err;

    // The simulator takes it: the starting state is what the recording showed first.
    const clitest::Result get = Run({ "--json", "get", "ignition", "panel_brightness" }, result.out);
    ASSERT_EQ(get.status, 0) << get.err;
    EXPECT_NE(get.out.find("\"ignition\":{\"text\":\"OFF\",\"value\":0}"), std::string::npos) << get.out;
    EXPECT_NE(get.out.find("\"panel_brightness\":{\"text\":\"7\",\"value\":7}"), std::string::npos) << get.out;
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
    EXPECT_TRUE(result.out.empty());
}

} // namespace
