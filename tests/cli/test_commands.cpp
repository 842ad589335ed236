// ostrel-cli's verbs as command lines: exit status, output in words and as
// JSON, and standard output free of the library's own lines.
#include <set>

#include "tests/cli/clitest.h"

namespace {

using clitest::CliTest;
using clitest::JsonLines;

// Connect fails: the scenario cannot be read.
const std::string kNoDevice = "not json";
const std::string kMuteRefused = R"({"faults": [{"function": "SetAudioMuteControl", "fail": "always"}]})";
const std::string kBrightnessRefused = R"({"faults": [{"function": "SetPanelBrightness", "fail": "always"}]})";
const std::string kFlashRefused = R"({"faults": [{"function": "SetFlashUpdate", "fail": "always"}]})";
const std::string kNoSupplyVoltage = R"({"faults": [{"function": "GetSupplyVoltage", "fail": "always"}]})";

// Two programs' records, one with an escape in its name, and the torn line of a writer killed mid-line.
const std::string kJournal
    = R"({"time":"2024-05-14T07:58:06.250+02:00","kind":"system_event","code":2,"conditions":["Lower voltage"],"program":"Ostrel_Utility"})"
      "\n"
      R"({"time":"2024-05-14T08:12:40.004+02:00","kind":"battery_alarm","code":3,"conditions":["Low battery","Over Temperature"],"program":"ostrel-cli\u001b[2J"})"
      "\n"
      R"({"time":"2024-05-14T08:13:01.)";

struct CommandCase {
    std::string name;
    std::vector<std::string> args;
    int status;
    std::string expected; // in standard output; in standard error for a failure without --json
    std::string scenario = {};
    std::string journal = {}; // events.jsonl before the run
    std::string absent = {}; // never in standard output
    std::string error = {}; // in standard error
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLine : public CliTest, public ::testing::WithParamInterface<CommandCase> { };

TEST_P(CommandLine, ExitStatusAndOutput)
{
    const CommandCase& c = GetParam();
    if (!c.journal.empty()) {
        std::filesystem::create_directory(journal);
        std::ofstream(journal / "events.jsonl", std::ios::binary) << c.journal;
    }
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
    if (!c.absent.empty()) {
        EXPECT_EQ(result.out.find(c.absent), std::string::npos) << result.out;
    }
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
}

// get shows the window's read texts; set takes the list's words, the read
// text or the number, for both delay tables at codes 0 and 2.
struct DelayCase {
    std::string key;
    int32_t code;
    std::string readText; // the page's edit
    std::string listText; // the page's list
};

void PrintTo(const DelayCase& c, std::ostream* os)
{
    *os << c.key << " " << c.code;
}

class DelayTexts : public CliTest, public ::testing::WithParamInterface<DelayCase> { };

std::string DelayScenario(const DelayCase& c)
{
    const std::string field = c.key == "delay_off_time" ? "delayOffTime" : "delayOnTime";
    return R"({"settings": {")" + field + R"(": )" + std::to_string(c.code) + "}}";
}

TEST_P(DelayTexts, GetShowsTheReadText)
{
    const DelayCase& c = GetParam();
    const auto result = Run({ "get", c.key }, DelayScenario(c));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find(c.readText + " (" + std::to_string(c.code) + ")"), std::string::npos) << result.out;
}

TEST_P(DelayTexts, SetTakesTheListTextTheReadTextOrTheNumber)
{
    const DelayCase& c = GetParam();
    // The device starts elsewhere, so every set is a change.
    const DelayCase other { c.key, c.code == 0 ? 7 : 0, "", "" };
    for (const std::string& given : { c.listText, c.readText, std::to_string(c.code) }) {
        const auto result = Run({ "--json", "set", c.key + "=" + given }, DelayScenario(other));
        EXPECT_EQ(result.status, 0) << given << ": " << result.err;
        const auto documents = JsonLines(result.out);
        ASSERT_EQ(documents.size(), 1u) << result.out;
        // A change is told in the list's words, as profiles write it.
        EXPECT_EQ(documents[0]["applied"][0]["changes"][c.key]["to"], c.listText) << given << ": " << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(BothTables, DelayTexts,
    ::testing::Values(DelayCase { "delay_off_time", 0, "20 sec", "20 Sec" },
        DelayCase { "delay_off_time", 2, "5 Mins", "5 Mins" }, DelayCase { "delay_on_time", 0, "10 sec", "10 Sec" },
        DelayCase { "delay_on_time", 2, "1 Min", "1Min" }));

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
        CommandCase { "defaults_save", { "defaults", "--save" }, 0, "Load Default Success.\nUpdate Flash Success.\n" },
        CommandCase {
            "defaults_save_json", { "--json", "defaults", "--save" }, 0, "{\"defaults_loaded\":true,\"saved\":true}" },
        CommandCase { "defaults_save_refused", { "--json", "defaults", "--save" }, 1,
            "\"defaults_loaded\":true,\"exit_code\":1,\"message\":\"Update Flash Failed!!!\",\"saved\":false",
            kFlashRefused },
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
        CommandCase { "help_events", { "events", "--help" }, 0, "--since" },
        CommandCase { "man", { "--man" }, 0, ".SS events" },
        CommandCase { "events_empty", { "events" }, 0, "no events" },
        CommandCase { "events_empty_json", { "events", "--json" }, 0, R"("records":[])" },
        CommandCase { "events_torn_last_line", { "events" }, 0, "Low battery, Over Temperature", {}, kJournal, {},
            "skipped 1 line" },
        CommandCase { "events_escaped", { "events" }, 0, "ostrel-cli\\x1b[2J", {}, kJournal, "\x1b" },
        CommandCase { "events_json", { "--json", "events" }, 0, R"("program":"Ostrel_Utility")", {}, kJournal },
        CommandCase { "events_since_zone", { "--json", "events", "--since", "2024-05-14T06:00Z" }, 0,
            R"("kind":"battery_alarm")", {}, kJournal, "system_event" },
        CommandCase {
            "events_since_span", { "events", "--since", "15m" }, 0, "no events since", {}, kJournal, "Lower voltage" },
        CommandCase {
            "events_bad_since", { "events", "--since", "yesterday" }, 2, "\"yesterday\" is not a time", {}, kJournal },
        CommandCase { "events_bad_since_json", { "--json", "events", "--since", "5 minutes" }, 2, "\"exit_code\":2", {},
            kJournal, "Lower voltage" },
        CommandCase { "events_empty_since", { "events", "--since", "" }, 2, "\"\" is not a time", {}, kJournal },
        CommandCase { "events_no_such_day", { "events", "--since", "2030-02-31" }, 2, "\"2030-02-31\" is not a time",
            {}, kJournal },
        // Ranges as the user writes them; NaN and infinity are no number of seconds.
        CommandCase { "watch_interval_nan", { "watch", "--interval", "nan" }, 2,
            "\"nan\" is not a number of seconds from 0.1 to 3600" },
        CommandCase { "watch_interval_infinite", { "watch", "--interval", "inf" }, 2, "\"inf\" is not a number" },
        CommandCase { "watch_interval_negative", { "watch", "--interval=-1" }, 2, "\"-1\" is not a number" },
        CommandCase { "watch_interval_too_long", { "watch", "--interval", "3600.5" }, 2, "\"3600.5\" is not a number" },
        CommandCase {
            "watch_count_zero", { "watch", "--count", "0" }, 2, "\"0\" is not a whole number from 1 to 2147483647" },
        CommandCase { "watch_count_fraction", { "watch", "--count", "1.5" }, 2, "\"1.5\" is not a whole number" }),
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

// Factory settings kept in one run: the next run starts from a flash that holds them.
TEST_F(CliTest, DefaultsWithSaveKeepsTheFactorySettings)
{
    ASSERT_EQ(Run({ "set", "watchdog_interval=30", "panel_brightness=3", "--save" }).status, 0);
    ASSERT_EQ(Run({ "defaults" }).status, 0);
    EXPECT_NE(Run({ "get", "watchdog_interval" }).out.find("30 Sec"), std::string::npos)
        << "defaults alone keeps the flash";
    ASSERT_EQ(Run({ "defaults", "--save" }).status, 0);
    // The factory settings: watchdog interval 60 s, panel brightness 8.
    const auto after = Run({ "--json", "get", "watchdog_interval", "panel_brightness" });
    const auto values = JsonLines(after.out).at(0)["values"];
    EXPECT_EQ(values["watchdog_interval"]["value"], 60) << after.out;
    EXPECT_EQ(values["panel_brightness"]["value"], 8) << after.out;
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

    // Events and alarms in the journal's shape: the conditions as a list, the program that received them.
    bool readings = false;
    std::vector<nlohmann::json> shown;
    for (const auto& record : JsonLines(result.out)) {
        EXPECT_TRUE(record.contains("time"));
        EXPECT_FALSE(record.contains("type")) << record;
        if (record["kind"] == "readings")
            readings = readings || record["values"]["ignition"]["text"] == "ON";
        else
            shown.push_back(record);
    }
    EXPECT_TRUE(readings) << result.out;
    const auto expected = nlohmann::json::parse(R"([
        {"kind": "battery_alarm", "code": 3, "conditions": ["Low battery", "Over Temperature"], "program": "ostrel-cli"},
        {"kind": "system_event", "code": 2, "conditions": ["Lower voltage"], "program": "ostrel-cli"}])");
    ASSERT_EQ(shown.size(), expected.size()) << result.out;
    for (size_t i = 0; i < shown.size(); ++i) {
        nlohmann::json withoutTime = shown[i];
        withoutTime.erase("time");
        EXPECT_EQ(withoutTime, expected[i]);
    }

    // The journal holds the very same records, stamped with the arrival the watch showed, once the watch has ended.
    const auto lines = JournalLines();
    EXPECT_EQ(lines, shown);
    const auto events = Run({ "events" });
    EXPECT_NE(events.out.find("Lower voltage"), std::string::npos) << events.out;
}

// No state or home folder: the watch says so once and runs without a journal.
TEST_F(CliTest, WatchWithoutStateFolderRunsUnjournaled)
{
    journal.clear();
    unsetEnv = { "HOME", "XDG_STATE_HOME" };
    const auto result
        = Run({ "watch", "--interval", "0.1", "--count", "5" }, R"({"timeline": [{"at": 0.05, "systemEvent": 1}]})");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("system event 1: Over voltage"), std::string::npos) << result.out;
    const std::string note = "ostrel-cli: events are not journaled: ";
    const auto at = result.err.find(note);
    ASSERT_NE(at, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(note, at + 1), std::string::npos) << result.err;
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

// A group is sent with the values the device reported for the settings not
// named; one outside the catalogue would go back to the device as it is.
TEST_F(CliTest, ValuesTheDeviceReportsOutsideTheCatalogueAreNeverSentBack)
{
    const std::string extremes = R"({"chaos": {"extreme": 1}})";
    const auto profile
        = Write("p.json", R"({"format": "ostrel-profile", "version": 1, "settings": {"power_off_delay": "Disable"}})");
    for (const std::vector<std::string>& args : { std::vector<std::string> { "set", "power_off_delay=Disable" },
             std::vector<std::string> { "import", profile.string() } }) {
        const auto result = Run(args, extremes);
        EXPECT_EQ(result.status, 1) << args[0] << ": " << result.err;
        EXPECT_NE(result.err.find("the device reports delay_off_time = "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("nothing was sent"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("ostrel-sim: SetDelayTimeOption"), std::string::npos) << result.err;
    }
}

// The journal is read only where its writer would write it.
TEST_F(CliTest, EventsRefuseAJournalTheWriterWouldRefuse)
{
    std::filesystem::create_directory(journal);
    std::ofstream(journal / "events.jsonl", std::ios::binary) << kJournal;
    std::filesystem::permissions(journal, std::filesystem::perms::all);
    const auto open = Run({ "events" });
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("is writable by others"), std::string::npos) << open.err;
    EXPECT_EQ(open.out.find("Lower voltage"), std::string::npos) << open.out;

    journal = "relative/journal";
    const auto relative = Run({ "--json", "events" });
    EXPECT_EQ(relative.status, 1);
    EXPECT_NE(relative.err.find("must be an absolute path"), std::string::npos) << relative.err;
}

// Output that cannot be written is never reported as done: a message on
// standard error and exit status 1, whatever the verb.
struct OutputCase {
    std::string name;
    std::vector<std::string> args;
    std::string stdoutTo; // "closed" or a file
    rlim_t fileSizeLimit = 0;
};

void PrintTo(const OutputCase& c, std::ostream* os)
{
    *os << c.name;
}

class OutputFailure : public CliTest, public ::testing::WithParamInterface<OutputCase> { };

TEST_P(OutputFailure, IsToldOnStandardErrorWithStatus1)
{
    const OutputCase& c = GetParam();
    stdoutTo = c.stdoutTo;
    fileSizeLimit = c.fileSizeLimit;
    std::filesystem::create_directory(journal);
    std::ofstream(journal / "events.jsonl", std::ios::binary) << kJournal;
    const auto result = Run(c.args);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_NE(result.err.find("ostrel-cli: standard output could not be written"), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(Verbs, OutputFailure,
    ::testing::Values(OutputCase { "get_json_full_disk", { "--json", "get" }, "/dev/full" },
        OutputCase { "export_full_disk", { "export", "-" }, "/dev/full" },
        OutputCase { "events_full_disk", { "events" }, "/dev/full" },
        OutputCase { "info_full_disk", { "info" }, "/dev/full" },
        OutputCase { "help_full_disk", { "--help" }, "/dev/full" }, OutputCase { "get_closed", { "get" }, "closed" },
        OutputCase { "events_json_closed", { "--json", "events" }, "closed" },
        OutputCase { "watch_closed", { "watch", "--interval", "0.1", "--count", "2" }, "closed" },
        // Room for the message, not for the whole document.
        OutputCase { "get_json_half_document", { "--json", "get" }, "", 400 }),
    [](const auto& info) { return info.param.name; });

} // namespace
