// The recording's thread: lines as docs/recording-format.md describes them, a full buffer
// that drops instead of waiting, the size limit, and a sink that fails.
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "devicesim/functions.h"
#include "recording/writer.h"

namespace {

using nlohmann::json;
using rec::Record;

// Collects what the writer writes, line by line.
struct Sink {
    // The mutex guards text and complaints, since the writer may call sink and complain from its
    // own thread.
    std::mutex mutex;
    std::string text;
    std::vector<std::string> complaints;

    // Both lambdas capture this, so a Sink has to outlive each Writer that uses its options. The
    // tests declare the Sink first for that reason.
    rec::WriterOptions Options(size_t capacity = 64, uint64_t limit = 1 << 20)
    {
        rec::WriterOptions options;
        options.header = R"({"format":"ostrel-recording","version":1})";
        options.capacity = capacity;
        options.limitBytes = limit;
        options.sink = [this](std::string_view chunk) {
            std::lock_guard lock(mutex);
            text += chunk;
            return true;
        };
        options.complain = [this](const std::string& why) {
            std::lock_guard lock(mutex);
            complaints.push_back(why);
        };
        return options;
    }

    std::vector<json> Lines()
    {
        std::lock_guard lock(mutex);
        std::vector<json> lines;
        size_t start = 0;
        // Each pass takes one line and moves start past its newline. For "{}\n{}\n" start goes 0,
        // 3, 6, which equals the text's size; an unfinished last line would leave start short of
        // it and fail the check below. A line that is not JSON makes parse throw, which fails the
        // test too.
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(json::parse(text.substr(start, end - start)));
        EXPECT_EQ(start, text.size()) << "the last line has no newline";
        return lines;
    }
};

Record Call(
    sim::Function function, int64_t atNs, int32_t result, std::vector<int32_t> in = {}, std::vector<int32_t> out = {})
{
    Record record;
    record.function = static_cast<uint8_t>(function);
    record.atNs = atNs;
    record.tookNs = 2000;
    record.thread = 1;
    record.result = result;
    // Neither loop checks bounds, so both lists have to fit the record's fixed arrays.
    for (int32_t v : in)
        record.in[record.inCount++] = v;
    for (int32_t v : out)
        record.out[record.outCount++] = v;
    // Only a result of exactly 1 marks the out-values as read. The failed GetDelayTimeOption below
    // passes four nines and still gets a line without "out".
    record.outRead = result == 1;
    return record;
}

TEST(RecordingWriter, WritesHeaderCallsCallbacksAndClosingLine)
{
    // The sink stands outside the block, so the writer is already destroyed when the lines are
    // read.
    Sink sink;
    {
        rec::Writer writer(sink.Options());
        ASSERT_TRUE(writer.Push(Call(sim::Function::GetSupplyVoltage, 1500000000, 1, {}, { 13800 })));
        // A failed read: its out-value means nothing and is not written.
        ASSERT_TRUE(writer.Push(Call(sim::Function::GetDelayTimeOption, 1600000000, 0, {}, { 9, 9, 9, 9 })));
        ASSERT_TRUE(writer.Push(Call(sim::Function::SetDelayTimeOption, 1700000000, 1, { 5, 1, 2, 0 })));
        Record bios = Call(sim::Function::Get_BIOS_Version_W, 1800000000, 1, { 64 });
        bios.text = "BIOS 1.2 \xC3\xA9";
        ASSERT_TRUE(writer.Push(std::move(bios)));
        Record alarm;
        alarm.kind = Record::Kind::Callback;
        alarm.code = 2;
        alarm.thread = 3;
        alarm.atNs = 2000000000;
        ASSERT_TRUE(writer.Push(std::move(alarm)));
        writer.Finish(2500000000);
    }
    const std::vector<json> lines = sink.Lines();
    // Header, four calls, one callback and the closing line.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], json::parse(R"({"format":"ostrel-recording","version":1})"));
    // Times are pushed in nanoseconds and written in seconds: 1500000000 becomes 1.5, and the 2000
    // set by Call becomes 0.000002.
    EXPECT_EQ(lines[1],
        json::parse(
            R"({"at":1.5,"took":0.000002,"thread":1,"call":"GetSupplyVoltage","args":[],"out":[13800],"result":1})"));
    EXPECT_EQ(lines[2],
        json::parse(R"({"at":1.6,"took":0.000002,"thread":1,"call":"GetDelayTimeOption","args":[],"result":0})"));
    EXPECT_EQ(lines[3],
        json::parse(
            R"({"at":1.7,"took":0.000002,"thread":1,"call":"SetDelayTimeOption","args":[5,1,2,0],"result":1})"));
    EXPECT_EQ(lines[4]["text"], "BIOS 1.2 \xC3\xA9");
    EXPECT_EQ(lines[4]["args"], json::parse("[64]"));
    EXPECT_EQ(lines[5], json::parse(R"({"at":2.0,"thread":3,"callback":"system","code":2})"));
    // The failed read counts among the four calls, and the time is the one given to Finish.
    EXPECT_EQ(lines[6], json::parse(R"({"at":2.5,"end":true,"calls":4,"callbacks":1,"dropped":0})"));
}

TEST(RecordingWriter, FullBufferDropsAndCountsInsteadOfWaitingForTheDisk)
{
    Sink sink;
    rec::WriterOptions options = sink.Options(8);
    std::promise<void> release;
    // A shared_future can be copied along with the lambda and waited on for every chunk; a plain
    // future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    auto inner = options.sink;
    // The disk hangs on the very first line until the test lets it go.
    options.sink = [inner, released](std::string_view chunk) {
        released.wait();
        return inner(chunk);
    };
    {
        rec::Writer writer(std::move(options));
        int kept = 0;
        for (int i = 0; i < 11; ++i)
            kept += writer.Push(Call(sim::Function::GetSupplyVoltage, i * 1000000, 1, {}, { 12000 + i }));
        // While the sink hangs on the header nothing leaves the buffer, so i = 0 to 7 fill its
        // eight places and i = 8, 9 and 10 are dropped.
        EXPECT_EQ(kept, 8);
        EXPECT_EQ(writer.Dropped(), 3u);
        // The sink has to be released before Finish, because until then no line can be written.
        release.set_value();
        writer.Finish(20000000);
    }
    const std::vector<json> lines = sink.Lines();
    ASSERT_EQ(lines.size(), 11u); // header, 8 calls, the drop, the end
    // The last kept call is i = 7, so it is the newest records that are lost, not the oldest.
    EXPECT_EQ(lines[8]["out"], json::parse("[12007]"));
    EXPECT_EQ(lines[9]["dropped"], 3);
    EXPECT_EQ(lines[10]["dropped"], 3);
    EXPECT_EQ(lines[10]["calls"], 8);
}

TEST(RecordingWriter, SizeLimitEndsTheRecordingWithALineThatSaysSo)
{
    Sink sink;
    const uint64_t limit = 1000;
    {
        // The buffer has room for all 100 calls, so only the size limit can cut the recording
        // short. The function name alone takes 16 characters a line, 1600 in all, well over the
        // limit.
        rec::Writer writer(sink.Options(4096, limit));
        for (int i = 0; i < 100; ++i)
            writer.Push(Call(sim::Function::GetSupplyVoltage, i * 1000000, 1, {}, { 13000 }));
        writer.Finish(200000000);
        EXPECT_FALSE(writer.Push(Call(sim::Function::GetSupplyVoltage, 300000000, 1, {}, { 13000 })));
    }
    std::vector<json> lines = sink.Lines();
    // The limit covers the closing line as well, so the writer has to keep room for it.
    EXPECT_LE(sink.text.size(), limit);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back()["stopped"], "the size limit of 1000 bytes was reached");
    // Without the header and the closing line, each remaining line is one call.
    EXPECT_EQ(lines.back()["calls"], lines.size() - 2);
    // Reaching the limit is a normal end, not a failure to complain about.
    EXPECT_TRUE(sink.complaints.empty());
}

TEST(RecordingWriter, SinkThatFailsIsReportedOnceAndLaterRecordsAreIgnored)
{
    Sink sink;
    rec::WriterOptions options = sink.Options();
    options.sink = [](std::string_view) { return false; };
    rec::Writer writer(std::move(options));
    writer.Push(Call(sim::Function::Connect, 1000, 1));
    writer.Finish(2000);
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(writer.Push(Call(sim::Function::Connect, 3000, 1)));
    // Several records were pushed at a failing sink, yet the complaint comes once.
    ASSERT_EQ(sink.complaints.size(), 1u);
    EXPECT_EQ(sink.complaints[0], "the recording cannot be written; calls go on unrecorded");
}

} // namespace
