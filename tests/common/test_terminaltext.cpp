/*
 * Checks that text meant for a terminal has its control characters, direction marks and malformed
 * UTF-8 turned into visible escapes, while readable text passes unchanged. A table pairs each
 * input with the exact output expected.
 */
#include <string>

#include <gtest/gtest.h>

#include "common/terminaltext.h"

namespace {

struct Case {
    const char* name;
    std::string in;
    std::string shown;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class EscapeForTerminal : public ::testing::TestWithParam<Case> { };

TEST_P(EscapeForTerminal, ShowsControlsAsEscapes)
{
    EXPECT_EQ(ostrel::EscapeForTerminal(GetParam().in), GetParam().shown);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(Text, EscapeForTerminal,
    ::testing::Values(Case { "PlainAscii", "GetSupplyVoltage (x=1) \\ ok", "GetSupplyVoltage (x=1) \\ ok" },
        Case { "Escape", "a\x1b]0;owned\x07z", "a\\x1b]0;owned\\x07z" },
        Case { "ClearScreen", "\x1b[2J\x1b[3J", "\\x1b[2J\\x1b[3J" },
        Case { "ForgedLine", "key\r\nostrel-sim: SetFlashUpdate() -> ok",
            "key\\x0d\\x0aostrel-sim: SetFlashUpdate() -> ok" },
        Case { "TabNulDel", "a\tb\0c\x7f"s, "a\\x09b\\x00c\\x7f" },
        Case { "C1AsCharacter",
            "x\xc2\x9b"
            "31mx",
            "x\\u009b31mx" },
        Case { "C1AsLoneByte",
            "x\x9b"
            "31mx",
            "x\\x9b31mx" },
        Case { "RightToLeftOverride",
            "abc\xe2\x80\xae"
            "cba",
            "abc\\u202ecba" },
        Case { "Isolates",
            "\xe2\x81\xa6"
            "x\xe2\x81\xa9",
            "\\u2066x\\u2069" },
        Case { "DirectionMarks",
            "a\xe2\x80\x8f"
            "b\xe2\x80\x8e"
            "c\xd8\x9c",
            "a\\u200fb\\u200ec\\u061c" },
        Case { "ReadableUnicode", "Grüße, 温度 40 °C, 😀", "Grüße, 温度 40 °C, 😀" },
        Case { "Overlong", "\xc0\xaf", "\\xc0\\xaf" }, Case { "Surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80" },
        Case { "CutShort", "ok\xe2\x80", "ok\\xe2\\x80" },
        Case { "PastTheLastCodePoint", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
