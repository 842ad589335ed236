// The bounded writer thread: what it keeps, drops and counts, and when it writes.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/batchwriter.h"

namespace {

using namespace std::chrono_literals;
using ostrel::BatchPolicy;
using ostrel::BatchWriter;

// What the sink and the hooks saw, in the order they saw it.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    std::vector<int> items;
    uint64_t dropped = 0;
    std::optional<int> lastDropped;

    BatchWriter<int>::Sink Sink()
    {
        return [this](std::vector<int>& batch, uint64_t lost, std::optional<int>& last) {
            std::lock_guard lock(mutex);
            events.push_back("batch of " + std::to_string(batch.size()) + ", " + std::to_string(lost) + " dropped");
            items.insert(items.end(), batch.begin(), batch.end());
            dropped += lost;
            if (last)
                lastDropped = last;
            changed.notify_all();
            return true;
        };
    }
    std::function<void()> Note(std::string what)
    {
        return [this, what] {
            std::lock_guard lock(mutex);
            events.push_back(what);
        };
    }
    // Bounded: a writer that never writes fails the test instead of hanging it.
    bool AwaitItems(size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return items.size() >= count; });
    }
};

TEST(BatchWriter, AFullQueueDropsAndCountsAndTheNextBatchSaysHowManyAfterWhat)
{
    Seen seen;
    {
        // Neither gathering nor looking: only Flush and Finish write.
        BatchWriter<int> writer(BatchPolicy { 4, 0ms, 0ms }, seen.Sink());
        for (int i = 1; i <= 4; ++i)
            EXPECT_TRUE(writer.Push(int(i))) << i;
        EXPECT_FALSE(writer.Push(5));
        EXPECT_FALSE(writer.Push(6));
        EXPECT_EQ(writer.Dropped(), 2u);
        writer.Flush();
        {
            std::lock_guard lock(seen.mutex);
            EXPECT_EQ(seen.items, (std::vector<int> { 1, 2, 3, 4 }));
            EXPECT_EQ(seen.events, (std::vector<std::string> { "batch of 4, 2 dropped" }));
            EXPECT_EQ(seen.lastDropped, 6);
        }
        // Room again once written; the count of dropped items stays.
        EXPECT_TRUE(writer.Push(7));
        EXPECT_EQ(writer.Dropped(), 2u);
    }
    EXPECT_EQ(seen.items, (std::vector<int> { 1, 2, 3, 4, 7 }));
    EXPECT_EQ(seen.events.back(), "batch of 1, 0 dropped");
}

TEST(BatchWriter, FinishWritesWhatWaitsBetweenStartAndFinishedAndRefusesLaterItems)
{
    Seen seen;
    BatchWriter<int> writer(BatchPolicy { 100, 0ms, 0ms }, seen.Sink(), seen.Note("started"), seen.Note("finished"));
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(writer.Push(int(i)));
    writer.Finish();
    EXPECT_EQ(seen.items, (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(seen.events, (std::vector<std::string> { "started", "batch of 3, 0 dropped", "finished" }));
    // Refused, not dropped: the writer is gone.
    EXPECT_FALSE(writer.Push(4));
    EXPECT_EQ(writer.Dropped(), 0u);
    writer.Finish();
    writer.Flush();
    EXPECT_EQ(seen.events.size(), 3u);
}

// The two ways a batch ends before its time: a queue half full wakes a writer
// that would otherwise look only once an hour or gather for an hour.
class EarlyBatch : public ::testing::TestWithParam<BatchPolicy> { };

TEST_P(EarlyBatch, AQueueFillingHalfWayIsWrittenAtOnce)
{
    Seen seen;
    BatchWriter<int> writer(GetParam(), seen.Sink());
    // Once Flush returns, the thread is back waiting: what follows must wake it.
    writer.Flush();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(writer.Push(int(i)));
    EXPECT_TRUE(seen.AwaitItems(4));
}

INSTANTIATE_TEST_SUITE_P(Policies, EarlyBatch,
    ::testing::Values(BatchPolicy { 8, 0ms, std::chrono::hours(1) }, BatchPolicy { 8, std::chrono::hours(1), 0ms }),
    [](const auto& info) { return std::string(info.param.poll.count() > 0 ? "Looking" : "Gathering"); });

// Many callers at once (ThreadSanitizer runs this): nothing is lost without
// being counted, each caller's items stay in order, Flush waits for them all.
TEST(BatchWriter, ManyCallersLoseNothingUncountedAndKeepTheirOrder)
{
    constexpr int kCallers = 4;
    constexpr int kEach = 2000;
    Seen seen;
    BatchWriter<int> writer(BatchPolicy { 256, 1ms, 0ms }, seen.Sink());
    std::vector<std::thread> callers;
    std::vector<int> kept(kCallers);
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&writer, &kept, c] {
            for (int i = 0; i < kEach; ++i)
                kept[c] += writer.Push(c * kEach + i);
        });
    }
    for (std::thread& caller : callers)
        caller.join();
    writer.Flush();

    std::lock_guard lock(seen.mutex);
    int keptTotal = 0;
    for (int k : kept)
        keptTotal += k;
    EXPECT_EQ(seen.items.size(), size_t(keptTotal));
    EXPECT_EQ(seen.dropped, writer.Dropped());
    EXPECT_EQ(seen.items.size() + writer.Dropped(), size_t(kCallers * kEach));
    std::vector<int> last(kCallers, -1);
    for (int item : seen.items) {
        const int caller = item / kEach;
        EXPECT_LT(last[caller], item);
        last[caller] = item;
    }
}

} // namespace
