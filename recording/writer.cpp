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

} // namespace

Writer::Writer(WriterOptions options)
    : m_options(std::move(options))
{
    m_pending.reserve(m_options.capacity);
    m_thread = std::thread([this] { Run(); });
}

Writer::~Writer()
{
    int64_t at = 0;
    {
        std::lock_guard lock(m_mutex);
        at = m_pending.empty() ? 0 : m_pending.back().atNs;
    }
    Finish(at);
}

bool Writer::Push(Record&& record)
{
    if (!m_accepting.load(std::memory_order_relaxed))
        return false;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing)
            return false;
        if (m_pending.size() >= m_options.capacity) {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        m_pending.push_back(std::move(record));
        wake = m_pending.size() == m_options.capacity / 2;
    }
    // Only a filling buffer wakes the thread early; otherwise it looks on its own.
    if (wake)
        m_wake.notify_one();
    return true;
}

void Writer::Finish(int64_t atNs)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_finishing)
            return;
        m_finishing = true;
        m_finishAtNs = atNs;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
    m_accepting = false;
}

void Writer::Run()
{
    try {
        RunLoop();
    } catch (const std::exception& e) {
        // Out of memory, most likely: the recording ends, the program goes on.
        if (!m_stopped && m_options.complain)
            m_options.complain(std::string("the recording stopped: ") + e.what());
        m_stopped = true;
        m_accepting = false;
    }
}

void Writer::RunLoop()
{
    Write(m_options.header);
    std::vector<Record> batch;
    batch.reserve(m_options.capacity);
    for (;;) {
        bool finishing = false;
        int64_t finishAt = 0;
        uint64_t dropped = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait_for(lock, std::chrono::milliseconds(100),
                [&] { return m_finishing || m_pending.size() >= m_options.capacity / 2; });
            batch.swap(m_pending);
            finishing = m_finishing;
            finishAt = m_finishAtNs;
            // Records dropped so far came after this batch: the line saying so follows it.
            dropped = m_dropped.load();
        }
        WriteBatch(batch, dropped);
        batch.clear();
        if (finishing) {
            if (!m_stopped)
                Write(ClosingLine(std::max(finishAt, m_lastAtNs), "end", true, m_calls, m_callbacks, m_dropped));
            return;
        }
    }
}

void Writer::WriteBatch(std::vector<Record>& batch, uint64_t droppedSoFar)
{
    for (Record& record : batch) {
        if (m_stopped)
            return;
        m_lastAtNs = std::max(m_lastAtNs, record.atNs);
        std::string line = RecordLine(record);
        if (m_written + line.size() + 1 + kClosingRoom > m_options.limitBytes) {
            m_accepting = false;
            Write(ClosingLine(record.atNs, "stopped",
                "the size limit of " + std::to_string(m_options.limitBytes) + " bytes was reached", m_calls,
                m_callbacks, m_dropped));
            m_stopped = true;
            return;
        }
        (record.kind == Record::Kind::Call ? m_calls : m_callbacks)++;
        if (!Write(line))
            return;
    }
    if (droppedSoFar > m_droppedReported) {
        Write(DroppedLine(m_lastAtNs, droppedSoFar - m_droppedReported));
        m_droppedReported = droppedSoFar;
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
