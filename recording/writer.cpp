#include "recording/writer.h"

#include <chrono>
#include <utility>

#include <nlohmann/json.hpp>

namespace rec {

namespace {

// Room kept below the limit for the line that says the limit was reached.
constexpr uint64_t kClosingRoom = 256;

std::string ClosingLine(int64_t atNs, std::string_view key, const nlohmann::ordered_json& value, uint64_t calls,
    uint64_t callbacks, uint64_t dropped)
{
    nlohmann::ordered_json line;
    line["at"] = static_cast<double>(atNs) / 1e9;
    line[std::string(key)] = value;
    line["calls"] = calls;
    line["callbacks"] = callbacks;
    line["dropped"] = dropped;
    return line.dump();
}

// Only a filling buffer wakes the thread early; otherwise it looks on its own.
constexpr std::chrono::milliseconds kLookEvery { 100 };

} // namespace

Writer::Writer(WriterOptions options)
    : m_options(std::move(options))
    , m_queue(
          ostrel::BatchPolicy { m_options.capacity, {}, kLookEvery },
          // A recording never waits for a disk that failed: what failed is gone.
          [this](std::vector<Record>& batch, uint64_t dropped, std::optional<Record>&) {
              Guarded([&] { WriteBatch(batch, dropped); });
              return true;
          },
          [this] { Guarded([&] { Write(m_options.header); }); }, [this] { Guarded([&] { Close(); }); })
{
}

Writer::~Writer()
{
    // Every record waiting is written first, so the closing line comes no
    // earlier than the last of them.
    Finish(0);
}

bool Writer::Push(Record&& record)
{
    if (!m_accepting.load(std::memory_order_relaxed))
        return false;
    return m_queue.Push(std::move(record));
}

void Writer::Finish(int64_t atNs)
{
    if (m_finishCalled.exchange(true))
        return;
    m_finishAtNs = atNs;
    m_queue.Finish();
    m_accepting = false;
}

template <class Step> void Writer::Guarded(Step step)
{
    try {
        step();
    } catch (const std::exception& e) {
        // Out of memory, most likely: the recording ends, the program goes on.
        if (!m_stopped && m_options.complain)
            m_options.complain(std::string("the recording stopped: ") + e.what());
        m_stopped = true;
        m_accepting = false;
    }
}

void Writer::Close()
{
    if (!m_stopped)
        Write(ClosingLine(std::max(m_finishAtNs, m_lastAtNs), "end", true, m_calls, m_callbacks, m_queue.Dropped()));
}

void Writer::WriteBatch(std::vector<Record>& batch, uint64_t dropped)
{
    // Records dropped meanwhile came after this batch: the line saying so follows it.
    m_droppedUnreported += dropped;
    for (Record& record : batch) {
        if (m_stopped)
            return;
        m_lastAtNs = std::max(m_lastAtNs, record.atNs);
        std::string line = RecordLine(record);
        if (m_written + line.size() + 1 + kClosingRoom > m_options.limitBytes) {
            m_accepting = false;
            Write(ClosingLine(record.atNs, "stopped",
                "the size limit of " + std::to_string(m_options.limitBytes) + " bytes was reached", m_calls,
                m_callbacks, m_queue.Dropped()));
            m_stopped = true;
            return;
        }
        (record.kind == Record::Kind::Call ? m_calls : m_callbacks)++;
        if (!Write(line))
            return;
    }
    if (m_droppedUnreported > 0) {
        Write(DroppedLine(m_lastAtNs, m_droppedUnreported));
        m_droppedUnreported = 0;
    }
}

bool Writer::Write(const std::string& line)
{
    if (m_stopped)
        return false;
    std::string text = line;
    text += '\n';
    if (m_options.sink && m_options.sink(text)) {
        m_written += text.size();
        return true;
    }
    if (!m_stopped && m_options.complain)
        m_options.complain("the recording cannot be written; calls go on unrecorded");
    m_stopped = true;
    m_accepting = false;
    return false;
}

} // namespace rec
