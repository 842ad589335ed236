// ostrel-cli's verbs as command lines: exit status, output in words and as
// JSON, and standard output free of the library's own lines.
#include "clitest.h"

namespace {

using clitest::CliTest;
using clitest::JsonLines;

// Connect fails: the scenario cannot be read.
const std::string kNoDevice = "not json";
const std::string kMuteRefused = R"({"faults": [{"function": "SetAudioMuteControl", "fail": "always"}]})";
const std::string kBrightnessRefused = R"({"faults": [{"function": "SetPanelBrightness", "fail": "always"}]})";
const std::string kFlashRefused = R"({"faults": [{"function": "SetFlashUpdate", "fail": "always"}]})";
const std::string kNoSupplyVoltage = R"({"faults": [{"function": "GetSupplyVoltage", "fail": "always"}]})";

struct CommandCase {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string expected; // in standard output; in standard error for a failure without --json
    std::string scenario = {};
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLine : public CliTest, public ::testing::WithParamInterface<CommandCase> { };

TEST_P(CommandLine, ExitStatusAndOutput)
{
    const CommandCase& c = GetParam();
    const auto result = Run(c.args, c.scenario);
    EXPECT_EQ(result.status, c.status) << result.err;
    const bool json = std::find(c.args.begin(), c.args.end(), "--json") != c.args.end();
    const bool help = std::find(c.args.begin(), c.args.end(), "--help") != c.args.end();
    if (json && !help) {
        const auto documents = JsonLines(result.out);
        ASSERT_EQ(documents.size(), 1u) << result.out;
        if (c.status != 0) {
            EXPECT_TRUE(documents[0].contains("error")) << result.out;
        }
    }
    const std::string& where = (c.status != 0 && !json) ? result.err : result.out;
    EXPECT_NE(where.find(c.expected), std::string::npos) << "out: " << result.out << "\nerr: " << result.err;
    if (c.status != 0) {
        EXPECT_FALSE(result.err.empty()) << "errors are also told in words";
    }
}

INSTANTIATE_TEST_SUITE_P(Verbs, CommandLine,
    ::testing::Values(CommandCase { "info", { "info" }, 0, "ZR417R07" },
        CommandCase { "info_json", { "--json", "info" }, 0, R"("library_version":{"text":"1.4","value":"1.4"})" },
        CommandCase { "get_all", { "get" }, 0, "60 Sec" },
        CommandCase { "get_keys_json", { "get", "sim_card", "--json" }, 0, R"({"text":"SIM Card 1","value":0})" },
        CommandCase { "get_unknown_key", { "get", "warp_drive" }, 2, "unknown key \"warp_drive\"" },
        CommandCase { "get_unknown_key_json", { "--json", "get", "warp_drive" }, 2, "\"exit_code\":2" },
        CommandCase { "get_failed_read", { "get", "supply_voltage" }, 1, "GetSupplyVoltage failed", kNoSupplyVoltage },
        CommandCase { "set_by_number", { "set", "panel_brightness=7" }, 0, "panel_brightness: 8 -> 7" },
        CommandCase { "set_by_name", { "set", "delay_off_time=5 mins" }, 0, "1 Min (1) -> 5 Mins (2)" },
        CommandCase { "set_save_json", { "--json", "set", "speaker=Mute", "--save" }, 0, "\"saved\":true" },
        CommandCase { "set_out_of_range", { "set", "panel_brightness=11" }, 2, "is not one of 0 to 10" },
        CommandCase { "set_unknown_name", { "set", "watchdog=maybe" }, 2, "0 \"Disable\", 1 \"Enable\"" },
        CommandCase { "set_reading", { "set", "supply_voltage=12000" }, 2, "a reading, not a setting" },
        CommandCase { "set_twice", { "set", "gps=0", "gps=1" }, 2, "given twice" },
        CommandCase {
            "set_refused", { "set", "panel_brightness=3" }, 1, "SetPanelBrightness failed", kBrightnessRefused },
        // Brightness goes before mute in the fixed order: one group took, one did not.
        CommandCase { "set_partly", { "--json", "set", "speaker=Mute", "panel_brightness=3", "--save" }, 4,
            "\"saved\":false", kMuteRefused },
        CommandCase { "save", { "save" }, 0, "Update Flash Success." },
        CommandCase { "save_refused", { "save" }, 1, "Update Flash Failed!!!", kFlashRefused },
        CommandCase { "defaults_json", { "defaults", "--json" }, 0, "{\"defaults_loaded\":true}" },
        CommandCase { "no_device", { "get" }, 3, "cannot connect", kNoDevice },
        CommandCase { "no_device_json", { "--json", "info" }, 3, "\"exit_code\":3", kNoDevice },
        CommandCase { "unknown_verb", { "frobnicate" }, 2, "frobnicate" }, CommandCase { "no_verb", {}, 2, "no verb" },
        CommandCase { "help", { "--help" }, 0, "Exit status:" },
        CommandCase { "help_info", { "info", "--help" }, 0, "boot-loader" },
        CommandCase { "help_get", { "get", "--help" }, 0, "battery_temperature" },
        CommandCase { "help_set", { "set", "--help" }, 0, "\"SIM Card 2\"" },
        CommandCase { "help_save", { "save", "--help" }, 0, "flash" },
        CommandCase { "help_defaults", { "defaults", "--help" }, 0, "factory" },
        CommandCase { "help_watch", { "watch", "--help" }, 0, "--interval" },
        CommandCase { "help_export", { "export", "--help" }, 0, "never readings" },
        CommandCase { "help_import", { "import", "--help" }, 0, "--dry-run" },
        CommandCase { "man", { "--man" }, 0, ".SS import" }),
    [](const auto& info) { return info.param.name; });

// Each run starts the simulated library afresh from its flash: only --save outlives the command.
TEST_F(CliTest, SetWritesTheFlashOnlyWithSave)
{
    ASSERT_EQ(Run({ "set", "watchdog_interval=30", "wwan=Disable" }).status, 0);
    EXPECT_EQ(clitest::ReadFile(flash), "ostrel-sim-flash 1\n");
    ASSERT_EQ(Run({ "set", "watchdog_interval=30", "--save" }).status, 0);
    EXPECT_NE(clitest::ReadFile(flash).find("watchdogInterval=30"), std::string::npos);
    EXPECT_NE(Run({ "get", "watchdog_interval" }).out.find("30 Sec"), std::string::npos);
}

// Events and alarms arrive on the library's thread; SIGTERM ends the watch cleanly.
TEST_F(CliTest, WatchPrintsReadingsEventsAndAlarmsUntilTerminated)
{
    const pid_t pid = Start({ "--json", "watch", "--interval", "0.1" },
        R"({"timeline": [{"at": 0.2, "batteryAlarm": 3}, {"at": 0.3, "systemEvent": 2}]})");
    ASSERT_TRUE(WaitForOutput("system_event"));
    ::kill(pid, SIGTERM);
    const auto result = Finish(pid);
    EXPECT_EQ(result.status, 0) << result.err;

    bool readings = false, alarm = false, event = false;
    for (const auto& record : JsonLines(result.out)) {
        readings = readings || (record["type"] == "readings" && record["values"]["ignition"]["text"] == "ON");
        alarm = alarm || (record["type"] == "battery_alarm" && record["texts"][0] == "Low battery & Over Temperature");
        event = event || (record["type"] == "system_event" && record["texts"][0] == "Lower voltage");
        EXPECT_TRUE(record.contains("time"));
    }
    EXPECT_TRUE(readings && alarm && event) << result.out;
}

TEST_F(CliTest, WatchEndsAfterCountAndOnInterrupt)
{
    const auto counted = Run({ "watch", "--interval", "0.1", "--count", "2" });
    EXPECT_EQ(counted.status, 0);
    EXPECT_EQ(std::count(counted.out.begin(), counted.out.end(), '\n'), 2) << counted.out;

    const pid_t pid = Start({ "watch", "--interval", "0.1" });
    ASSERT_TRUE(WaitForOutput("supply_voltage"));
    ::kill(pid, SIGINT);
    EXPECT_EQ(Finish(pid).status, 0);

    EXPECT_EQ(Run({ "watch", "--interval", "0" }).status, 2);
}

} // namespace
