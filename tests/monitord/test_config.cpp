// The configuration file: defaults, every key, and a table of files refused
// with their line, column and reason.
#include <gtest/gtest.h>

#include "monitord/config.h"
#include "tests/support/tempdir.h"

namespace {

using namespace monitord;
using namespace std::chrono_literals;

// Empty text is a valid configuration, not an error, so the result has to hold a Config. The file
// gives its times in seconds while the fields are compared as durations in milliseconds.
TEST(ConfigTest, AnEmptyFileGivesTheDocumentedDefaults)
{
    const ConfigResult result = ParseConfig("", "empty.toml");
    ASSERT_TRUE(std::holds_alternative<Config>(result));
    const Config& c = std::get<Config>(result);
    EXPECT_EQ(c.pollInterval, 1000ms);
    EXPECT_EQ(c.alertPollInterval, 250ms);
    EXPECT_EQ(c.listenAddress, "127.0.0.1");
    EXPECT_EQ(c.listenPort, 9078);
    EXPECT_EQ(c.textfileDirectory, "");
    EXPECT_EQ(c.hooksDirectory, "/etc/ostrel-utility/hooks.d");
    EXPECT_EQ(c.lostAfter, 3);
    EXPECT_EQ(c.hookTimeout, 30000ms);
    EXPECT_EQ(c.maxConnections, 64u);
}

// Where the default is checked above, the value given here differs from it, so a key that was
// accepted but never stored would leave the default behind and fail.
TEST(ConfigTest, EveryKeyIsTaken)
{
    // Fractions of a second must survive the conversion: 0.5 becomes 500 ms and 12.5 becomes 12500
    // ms, where a whole-second reading would give 0 and 12 seconds.
    const ConfigResult result = ParseConfig(R"(
poll_interval = 2
alert_poll_interval = 0.5
listen_address = "::1"
listen_port = 19078
textfile_directory = "/var/lib/node_exporter/textfile"
hooks_directory = "/srv/hooks"
journal_directory = "/srv/journal"
lost_after = 5
hook_timeout = 12.5
hook_output_limit = 100
max_connections = 10
)",
        "full.toml");
    // The streamed part is evaluated only when the assertion fails. That matters here, since
    // std::get<ConfigError> throws on a result that holds a Config.
    ASSERT_TRUE(std::holds_alternative<Config>(result)) << std::get<ConfigError>(result).Describe();
    const Config& c = std::get<Config>(result);
    EXPECT_EQ(c.pollInterval, 2000ms);
    EXPECT_EQ(c.alertPollInterval, 500ms);
    EXPECT_EQ(c.listenAddress, "::1");
    EXPECT_EQ(c.listenPort, 19078);
    EXPECT_EQ(c.textfileDirectory, "/var/lib/node_exporter/textfile");
    EXPECT_EQ(c.hooksDirectory, "/srv/hooks");
    EXPECT_EQ(c.journalDirectory, "/srv/journal");
    EXPECT_EQ(c.lostAfter, 5);
    EXPECT_EQ(c.hookTimeout, 12500ms);
    EXPECT_EQ(c.hookOutputLimit, 100u);
    EXPECT_EQ(c.maxConnections, 10u);
}

struct Refusal {
    const char* name;
    const char* text;
    // Line and column both count from 1. For a value out of range the column is where the value
    // begins: in "listen_port = 70000" the key, blanks and equals sign fill 14 columns, so 15 is
    // expected.
    int line;
    int column;
    // Searched for inside the reported reason. An empty string is found in any text, so NotToml
    // pins only the position and leaves the wording to the TOML parser.
    const char* reason; // a part of it
};

class ConfigRefusedTest : public testing::TestWithParam<Refusal> { };

TEST_P(ConfigRefusedTest, NamesLineColumnAndReason)
{
    const Refusal& r = GetParam();
    const ConfigResult result = ParseConfig(r.text, "bad.toml");
    ASSERT_TRUE(std::holds_alternative<ConfigError>(result));
    const ConfigError& e = std::get<ConfigError>(result);
    EXPECT_EQ(e.file, "bad.toml");
    EXPECT_EQ(e.line, r.line);
    EXPECT_EQ(e.column, r.column);
    EXPECT_NE(e.reason.find(r.reason), std::string::npos) << e.reason;
    // rfind with a start of 0 can match only at the beginning, which makes this a prefix test:
    // file, line and column come first, then the reason.
    EXPECT_EQ(e.Describe().rfind("bad.toml:" + std::to_string(r.line) + ":" + std::to_string(r.column) + ": ", 0), 0u)
        << e.Describe();
}

// An unknown key is reported where its name starts, after the bracket for [metrics]; a stray
// character inside a value is reported where it stands, so the second = of "19p=" is at column 20.
// The nan case matters because nan compares false with both bounds, and a check for "too low or
// too high" would let it pass. NonAsciiSpace splits its literal so that the digit 1 is not read as
// part of the hex escape before it. The last argument turns each name into the test's name, so
// names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Files, ConfigRefusedTest,
    testing::Values(Refusal { "NotToml", "poll_interval = = 2", 1, 17, "" },
        Refusal { "UnknownKey", "poll_interval = 2\n\npoll_intervall = 3", 3, 1, "unknown key poll_intervall" },
        Refusal { "Section", "[metrics]\nport = 1", 1, 2, "unknown key metrics" },
        Refusal { "PortAsText", "listen_port = \"9078\"", 1, 15, "must be a whole number" },
        Refusal { "PortTooHigh", "listen_port = 70000", 1, 15, "1 to 65535" },
        Refusal { "PortZero", "listen_port = 0", 1, 15, "1 to 65535" },
        Refusal { "IntervalZero", "poll_interval = 0", 1, 17, "0.1 to 3600 seconds" },
        Refusal { "IntervalAsText", "alert_poll_interval = \"fast\"", 1, 23, "must be a number" },
        Refusal { "IntervalNan", "poll_interval = nan", 1, 17, "0.1 to 3600 seconds" },
        Refusal { "LostAfterFraction", "lost_after = 2.5", 1, 14, "whole number" },
        Refusal { "LostAfterZero", "lost_after = 0", 1, 14, "1 to 1000" },
        Refusal { "RelativeHooks", "hooks_directory = \"hooks\"", 1, 19, "absolute path" },
        Refusal { "EmptyAddress", "listen_address = \"\"", 1, 18, "must not be empty" },
        Refusal { "OutputLimitNegative", "hook_output_limit = -1", 1, 21, "0 to 1048576" },
        Refusal { "NoConnections", "max_connections = 0", 1, 19, "1 to 1024" },
        // What the file holds is quoted with its control characters escaped, as the log and a terminal need.
        Refusal { "ControlInValue", "lost_after = f\x1e", 1, 15, "saw 'f\\x1e'" },
        Refusal {
            "NonAsciiKey", "poll_interval = 1\nab\xc8\x9e = 1", 2, 3, "TOML allows only in strings and comments" },
        Refusal { "NonAsciiSpace",
            "poll_interval =\xc2\xa0"
            "1",
            1, 16, "TOML allows only in strings and comments" },
        Refusal {
            "NonAsciiEscape", "hooks_directory = \"/a\\\xc3\xa9\"", 1, 22, "an escape sequence TOML does not have" },
        Refusal { "NonAsciiInMultiLine", "hooks_directory = \"\"\"/a\\\n  \xc3\xa9\"\"\"", 2, 3,
            "other than ASCII in a multi-line string" },
        // The parser would read such a value on through what follows.
        Refusal { "EqualsInValue", "poll_interval = 19p=\"\xef\xbb\xa2\"", 1, 20, "unexpected = in a value" },
        Refusal { "BracketInValue", "poll_interval = 21ee[\"\"]", 1, 21, "unexpected [ in a value" },
        Refusal { "ControlInKey", "\"a\\u001b[2J\" = 1", 1, 1, "unknown key a\\x1b[2J" },
        Refusal { "TooManyConnections", "max_connections = 5000", 1, 19, "1 to 1024" }),
    [](const auto& info) { return std::string(info.param.name); });

std::string Repeated(const std::string& part, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += part;
    return text;
}

// Files the parser would recurse through until the stack overflows, all
// within the 64 KiB a file may have: refused where the 17th level begins.
struct Deep {
    const char* name;
    // Owns its text, unlike Refusal, because the long inputs are put together at run time by
    // Repeated.
    std::string text;
    int line;
    int column;
    // The complete reason this time, since the test compares the whole description for equality.
    const char* reason;
};

class ConfigTooDeepTest : public testing::TestWithParam<Deep> { };

TEST_P(ConfigTooDeepTest, IsRefusedBeforeTheParserSeesIt)
{
    const Deep& d = GetParam();
    // Guards the table itself: a text above the size limit could be refused for its size and would
    // then say nothing about depth.
    ASSERT_LE(d.text.size(), 64u * 1024);
    const ConfigResult result = ParseConfig(d.text, "deep.toml");
    ASSERT_TRUE(std::holds_alternative<ConfigError>(result));
    const ConfigError& e = std::get<ConfigError>(result);
    EXPECT_EQ(e.Describe(), "deep.toml:" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " + d.reason);
}

INSTANTIATE_TEST_SUITE_P(Files, ConfigTooDeepTest,
    testing::Values(
        // 32,000 parts: 64,004 bytes.
        Deep { "DottedKey", Repeated("a.", 31999) + "a = 1\n", 1, 32, "a dotted key of more than 16 parts" },
        Deep { "QuotedDottedKey", "poll_interval = 1\n" + Repeated("\"x\".", 9000) + "x = 1", 2, 64,
            "a dotted key of more than 16 parts" },
        Deep { "TableHeader", "[" + Repeated("t.", 20000) + "t]", 1, 33, "a dotted key of more than 16 parts" },
        Deep { "InlineTableKey", "x = { " + Repeated("k.", 20000) + "k = 1 }", 1, 38,
            "a dotted key of more than 16 parts" },
        Deep { "Arrays", "x = " + Repeated("[", 30000) + Repeated("]", 30000), 1, 21, "nesting deeper than 16 levels" },
        Deep { "InlineTables", "x = " + Repeated("{ a = ", 8000) + "1" + Repeated(" }", 8000), 1, 101,
            "nesting deeper than 16 levels" },
        Deep { "ArraysOfTables", "x = [" + Repeated("{ a = [", 9000), 1, 61, "nesting deeper than 16 levels" },
        Deep { "OverSeveralLines", "# [[[[[[[[[[[[[[[[[[[[[[\nx = [\n" + Repeated("  [\n", 9000), 18, 3,
            "nesting deeper than 16 levels" }),
    [](const auto& info) { return std::string(info.param.name); });

// Dots, brackets and other scripts inside strings and comments are text, not structure.
TEST(ConfigTest, BracketsAndDotsInStringsAndCommentsAreNotCounted)
{
    // Covers a comment and three kinds of string: basic, literal and multi-line basic. The
    // multi-line one repeats an escaped quote, which must not be taken for the end of the string.
    // Both folders start with a slash because a relative path would be refused for another reason.
    const std::string text = "# \xc3\xa9 " + Repeated("a.[{", 100) + "\nlisten_address = \"\xc8\x9e"
        + Repeated("[{.", 100) + "\"\nhooks_directory = '/" + Repeated("x.", 100) + "'\njournal_directory = \"\"\"/"
        + Repeated("[.\\\"", 100) + "\"\"\"\n";
    const ConfigResult result = ParseConfig(text, "strings.toml");
    ASSERT_TRUE(std::holds_alternative<Config>(result)) << std::get<ConfigError>(result).Describe();
    // The value has to arrive whole, so the check for depth may look at the text but not alter it.
    EXPECT_EQ(std::get<Config>(result).listenAddress, "\xc8\x9e" + Repeated("[{.", 100));
}

TEST(ConfigTest, AMissingOrEmptyFileIsJudgedByLoad)
{
    TempDir dir;
    const ConfigResult missing = LoadConfig(dir / "none.toml");
    ASSERT_TRUE(std::holds_alternative<ConfigError>(missing));
    EXPECT_EQ(std::get<ConfigError>(missing).line, 0);
    EXPECT_EQ(std::get<ConfigError>(missing).Describe().rfind(dir / "none.toml: ", 0), 0u);

    // A folder is not a file either.
    EXPECT_TRUE(std::holds_alternative<ConfigError>(LoadConfig(dir.path())));
}

} // namespace
