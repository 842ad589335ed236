// The recording's own thread: callers hand records to a bounded buffer and
// go on at once; the thread turns them into lines and writes them. A full
// buffer drops the record and counts it, a failing sink or the size limit
// ends the recording, and none of it ever holds up a caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/batchwriter.h"
#include "recording/record.h"

namespace rec {

struct WriterOptions {
    std::string header; // the first line, without its newline
    uint64_t limitBytes = 256ull << 20;
    size_t capacity = 16384; // records waiting at most
    // Writes the whole text; false when it could not.
    std::function<bool(std::string_view)> sink;
    // Told once why the recording stopped early for good.
    std::function<void(const std::string&)> complain;
};

class Writer {
public:
    explicit Writer(WriterOptions options);
    // Finishes with atNs = the last record's time.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Never waits for the disk. False when the record is not kept: the buffer
    // was full (counted), or the recording has stopped.
    bool Push(Record&& record);
    // Writes what is waiting and the closing line; later records are ignored.
    void Finish(int64_t atNs);

    uint64_t Dropped() const { return m_queue.Dropped(); }

private:
    // On the writer's thread.
    template <class Step> void Guarded(Step step);
    bool Write(const std::string& line);
    void WriteBatch(std::vector<Record>& batch, uint64_t dropped);
    void Close();

    WriterOptions m_options;
    std::atomic<bool> m_accepting { true };
    std::atomic<bool> m_finishCalled { false };
    int64_t m_finishAtNs = 0; // set before the queue finishes, read after

    // The writer's thread only.
    uint64_t m_written = 0;
    uint64_t m_droppedUnreported = 0;
    uint64_t m_calls = 0;
    uint64_t m_callbacks = 0;
    int64_t m_lastAtNs = 0;
    bool m_stopped = false;

    // Last: its thread uses everything above.
    ostrel::BatchWriter<Record> m_queue;
};

} // namespace rec
