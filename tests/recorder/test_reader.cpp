// The recording reader takes text from outside: what it accepts, and the
// line and reason of each refusal.
#include <algorithm>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "devicesim/functions.h"
#include "recording/reader.h"
#include "tests/support/tempdir.h"

namespace {

const std::string kHeader = R"({"format":"ostrel-recording","version":1,"library":{"major":1,"minor":4}})"
                            "\n";

// One line of each sort the recorder writes, closed by its end line.
TEST(RecordingReader, ReadsCallsCallbacksAndTheRecordersOwnLines)
{
    const rec::ReadResult read = rec::ParseRecording(kHeader
        + R"({"at":0.5,"took":0.001,"thread":1,"call":"GetDelayTimeOption","args":[],"out":[1,null,3,4],"result":1})"
          "\n"
          R"({"at":0.6,"thread":2,"callback":"battery","code":3})"
          "\n"
          R"({"at":0.7,"dropped":5})"
          "\n"
          R"({"at":0.8,"took":0,"thread":1,"call":"Get_BIOS_Version_W","args":[32],"text":"R1","result":1})"
          "\n"
          R"({"at":0.9,"end":true,"calls":2,"callbacks":1,"dropped":5})"
          "\n");
    ASSERT_TRUE(read.recording) << read.error;
    const rec::Recording& r = *read.recording;
    EXPECT_EQ(r.libraryVersion, (std::array<int32_t, 2> { 1, 4 }));
    ASSERT_EQ(r.calls.size(), 2u);
    EXPECT_EQ(r.calls[0].function, sim::Function::GetDelayTimeOption);
    // A null keeps its place as an empty optional, so the values after it stay at their own index:
    // 3 is still the third.
    EXPECT_EQ(r.calls[0].out, (std::vector<std::optional<int32_t>> { 1, std::nullopt, 3, 4 }));
    EXPECT_EQ(r.calls[1].text, "R1");
    EXPECT_EQ(r.calls[1].args, std::vector<int32_t> { 32 });
    ASSERT_EQ(r.callbacks.size(), 1u);
    EXPECT_TRUE(r.callbacks[0].battery);
    EXPECT_EQ(r.callbacks[0].code, 3u);
    // The count stands both on its own line and in the end line, and the result is 5, not 10: the
    // two are not added together.
    EXPECT_EQ(r.dropped, 5u);
    EXPECT_FALSE(r.cutShort);
}

TEST(RecordingReader, LastLineWithoutItsEndIsLeftOut)
{
    // The text stops in the middle of a key with no newline, as when a recorder is killed while
    // writing. The complete call before it must survive.
    const rec::ReadResult read = rec::ParseRecording(kHeader
        + R"({"at":0.5,"took":0,"call":"Connect","args":[],"result":1})"
          "\n"
          R"({"at":0.6,"took":0,"ca)");
    ASSERT_TRUE(read.recording) << read.error;
    EXPECT_EQ(read.recording->calls.size(), 1u);
    EXPECT_TRUE(read.recording->cutShort);
}

// The text is a whole recording, and the error is the exact message expected, line number
// included, so rewording a message in the reader means changing it here too.
struct Bad {
    const char* name;
    std::string text;
    std::string error;
};

void PrintTo(const Bad& bad, std::ostream* os)
{
    *os << bad.name;
}

// The fixture only carries the parameter; both tests below run on every case, once from memory and
// once from a file.
class RecordingRefused : public ::testing::TestWithParam<Bad> { };

TEST_P(RecordingRefused, WithLineAndReason)
{
    const rec::ReadResult read = rec::ParseRecording(GetParam().text);
    EXPECT_FALSE(read.recording);
    EXPECT_EQ(read.error, GetParam().error);
}

// A file is read in pieces, never whole: the same answer as the text at once.
TEST_P(RecordingRefused, TheSameReadFromAFile)
{
    TempDir dir;
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(dir / "run.jsonl", std::ios::binary) << GetParam().text;
    const rec::ReadResult read = rec::LoadRecording(dir / "run.jsonl");
    EXPECT_FALSE(read.recording);
    EXPECT_EQ(read.error, GetParam().error);
}

TEST(RecordingReader, AFileReadInPiecesKeepsLinesAcrossThemAndTakesAnOverlongLastPieceAsCutShort)
{
    TempDir dir;
    std::string text = kHeader;
    // Lines across the reader's 64 KiB pieces, each ending at another place in one.
    for (int i = 0; text.size() < (300u << 10); ++i)
        text += R"({"at":)" + std::to_string(i) + R"(,"took":0,"call":"GetSupplyVoltage","args":[],"out":[)"
            + std::to_string(12000 + i) + R"(],"result":1})" + "\n";
    // One newline belongs to the header, the rest to one call each.
    const size_t calls = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) - 1;
    // At 40000 bytes this is well over the 16384 allowed for a line, but without a newline it
    // counts as an unfinished last line and is not refused.
    std::string rec = text + std::string(40000, 'x');
    rec::RecordingSink sink;
    size_t seen = 0;
    int32_t last = 0;
    sink.call = [&](rec::RecordedCall&& call) {
        ++seen;
        // Two optionals are opened here: the list of out-values, then the first value in it.
        last = *(*call.out)[0];
    };
    sink.callback = [](const rec::RecordedCallback&) {};
    std::ofstream(dir / "run.jsonl", std::ios::binary) << rec;
    const rec::ReadResult read = rec::StreamRecording(dir / "run.jsonl", &sink);
    ASSERT_TRUE(read.recording) << read.error;
    EXPECT_TRUE(read.recording->cutShort);
    // With a sink the calls are handed over one by one and not collected in the recording as well.
    EXPECT_TRUE(read.recording->calls.empty());
    EXPECT_EQ(seen, calls);
    // The values count up from 12000, so after three calls the last would be 12002. Together with
    // the number seen, this shows that no line at the end was lost.
    EXPECT_EQ(last, 12000 + static_cast<int32_t>(calls) - 1);
    // With its newline, the same piece is a line too long.
    std::ofstream(dir / "run.jsonl", std::ios::binary) << rec << "\n";
    EXPECT_EQ(rec::LoadRecording(dir / "run.jsonl").error,
        "line " + std::to_string(calls + 2) + ": a line longer than 16384 bytes");
}

const std::string kCall = R"({"at":1,"took":0,"call":"GetSupplyVoltage","args":[],"out":[12000],"result":1})";

// Many cases sit just past a limit: 2147483648 is one above the largest int32_t, and five
// out-values are one too many. In TooDeep the object and its four nested lists make five levels
// where three are allowed. Column 45 counts from 1 and is the \xff byte itself. An escape
// character in a name must come back as the visible text \x1b, so that printing the error cannot
// drive a terminal. A repeated key is refused because a JSON parser would otherwise quietly keep
// one of the two results. The JSON errors carry nlohmann's own wording, so they can change with
// that library.
INSTANTIATE_TEST_SUITE_P(Cases, RecordingRefused,
    ::testing::Values(Bad { "Empty", "", "line 0: empty: no header line" },
        Bad { "OnlyPartOfAHeader", R"({"format":"ostrel-rec)", "line 1: empty: no header line" },
        Bad { "NotARecording", "{\"description\":\"a scenario\"}\n",
            "line 1: not a recording (the first line must say \"format\": \"ostrel-recording\")" },
        Bad { "LaterVersion", "{\"format\":\"ostrel-recording\",\"version\":2}\n",
            "line 1: format version 2 is not known (this reads version 1)" },
        Bad { "UnknownFunction",
            kHeader
                + R"({"at":1,"call":"FormatDisk","result":1})"
                  "\n",
            "line 2: \"FormatDisk\" is not a function of the library" },
        Bad { "ValueBeyondInt32",
            kHeader
                + R"({"at":1,"call":"GetSupplyVoltage","out":[2147483648],"result":1})"
                  "\n",
            "line 2: \"out\" is out of range (-2147483648 to 2147483647)" },
        Bad { "NumberBeyondDouble",
            kHeader
                + R"({"at":1e400,"call":"Connect","result":1})"
                  "\n",
            "line 2: not valid JSON: number overflow parsing '1e400'" },
        Bad { "NegativeTime",
            kHeader
                + R"({"at":-1,"call":"Connect","result":1})"
                  "\n",
            "line 2: \"at\" is out of range (0 to 604800 seconds)" },
        Bad { "TooDeep",
            kHeader + kCall + "\n"
                + R"({"at":1,"call":"Connect","result":1,"x":[[[[1]]]]})"
                  "\n",
            "line 3: nested deeper than 3 levels" },
        Bad { "InvalidUtf8", kHeader + "{\"at\":1,\"call\":\"Get_BIOS_Version_W\",\"text\":\"\xff\",\"result\":1}\n",
            "line 2: not valid JSON: column 45: syntax error while parsing value - invalid string: ill-formed UTF-8 "
            "byte; last "
            "read: '\"\\xff'" },
        Bad { "LineTooLong", kHeader + std::string(20000, ' ') + "\n", "line 2: a line longer than 16384 bytes" },
        Bad { "TooManyOutValues",
            kHeader
                + R"({"at":1,"call":"GetWiFiStatus","out":[1,1,1,1,1],"result":1})"
                  "\n",
            "line 2: \"out\" is not a list of at most 4 values" },
        Bad { "NeitherCallNorCallback", kHeader + "{\"at\":1}\n",
            "line 2: neither a call, a callback nor a line of the recorder's own" },
        Bad { "ControlCharactersInName",
            kHeader
                + R"({"at":1,"call":"\u001b[2J","result":1})"
                  "\n",
            "line 2: \"\\x1b[2J\" is not a function of the library" },
        Bad { "KeyTwiceInACall",
            kHeader
                + R"({"at":1,"took":0,"call":"GetSupplyVoltage","args":[],"out":[12000],"result":0,"result":1})"
                  "\n",
            "line 2: \"result\" given twice" },
        Bad { "KeyTwiceInTheHeader",
            R"({"format":"ostrel-recording","version":1,"library":{"major":1,"minor":4,"major":2}})"
            "\n",
            "line 1: \"major\" given twice" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
