/*
 * Answers device reads from a recording by time. The constructor or Load passes the calls through
 * Add, which keeps only the reads, and then Finish sorts them for the binary searches in At. Times
 * stay as recorded; At and Timeline subtract or add the moment of the first successful Connect, so
 * reads and callbacks can be stored before that moment is known.
 */
#include "devicesim/replay.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

bool IsRead(Function function)
{
    return FunctionName(function).starts_with("Get");
}

} // namespace

Replay::Replay(const rec::Recording& recording)
{
    for (const rec::RecordedCall& call : recording.calls)
        Add(call);
    m_callbacks = recording.callbacks;
    Finish(recording.libraryVersion);
}

std::unique_ptr<Replay> Replay::Load(const std::string& path, std::string& why)
{
    // make_unique cannot reach the private default constructor.
    std::unique_ptr<Replay> replay(new Replay());
    rec::RecordingSink sink;
    sink.call = [&](rec::RecordedCall&& call) { replay->Add(call); };
    sink.callback = [&](const rec::RecordedCallback& callback) { replay->m_callbacks.push_back(callback); };
    const rec::ReadResult read = rec::StreamRecording(path, &sink);
    if (!read.recording) {
        why = read.error;
        return nullptr;
    }
    replay->Finish(read.recording->libraryVersion);
    return replay;
}

void Replay::Add(const rec::RecordedCall& call)
{
    // Only the first successful Connect sets the origin; a later reconnect leaves the clock alone.
    // Without one the origin stays 0.
    if (call.function == Function::Connect && call.result == 1 && !m_connectSeen) {
        m_originSeconds = call.at;
        m_connectSeen = true;
    }
    if (!IsRead(call.function))
        return;
    Read read;
    read.at = call.at;
    read.result = call.result;
    if (call.out) {
        read.hasOut = true;
        // Read has room for four out-values. For {5, null}, outCount is 2 and outNull is binary
        // 10.
        read.outCount = static_cast<uint8_t>(std::min<size_t>(call.out->size(), 4));
        for (size_t i = 0; i < read.outCount; ++i) {
            if ((*call.out)[i])
                read.out[i] = *(*call.out)[i];
            else
                read.outNull = static_cast<uint8_t>(read.outNull | (1u << i));
        }
    }
    if (call.text) {
        // Texts repeat: the BIOS version, read again and again.
        if (m_texts.empty() || m_texts.back() != *call.text)
            m_texts.push_back(*call.text);
        // Whether the text was just added or equals the last one, the last index is right.
        read.text = static_cast<int32_t>(m_texts.size() - 1);
    }
    m_reads[static_cast<size_t>(call.function)].push_back(read);
}

void Replay::Finish(const std::optional<std::array<int32_t, 2>>& libraryVersion)
{
    // The header's library version stands in when the program never asked.
    auto& versions = m_reads[static_cast<size_t>(Function::Get_DLL_Version)];
    if (versions.empty() && libraryVersion) {
        Read read;
        read.result = 1;
        read.hasOut = true;
        read.outCount = 2;
        read.out[0] = (*libraryVersion)[0];
        read.out[1] = (*libraryVersion)[1];
        versions.push_back(read);
    }
    for (auto& reads : m_reads) {
        // The binary searches in At need this order; reads with equal times keep theirs, and the
        // later one wins.
        std::stable_sort(reads.begin(), reads.end(), [](const Read& a, const Read& b) { return a.at < b.at; });
        reads.shrink_to_fit();
    }
    m_texts.shrink_to_fit();
    m_callbacks.shrink_to_fit();
}

std::optional<rec::RecordedCall> Replay::At(Function function, int64_t nowMs, bool connected) const
{
    const std::vector<Read>& reads = m_reads[static_cast<size_t>(function)];
    if (reads.empty())
        return std::nullopt;
    // Connected, what the program read before its Connect does not count.
    auto first = reads.begin();
    if (connected) {
        const auto afterConnect = std::lower_bound(
            reads.begin(), reads.end(), m_originSeconds, [](const Read& read, double at) { return read.at < at; });
        // With no read after Connect, the earlier ones still answer.
        if (afterConnect != reads.end())
            first = afterConnect;
    }
    const double at = m_originSeconds + static_cast<double>(nowMs) / 1000.0;
    // When connected, with Connect at 10 and reads at 9, 11 and 14, 3500 ms means 13.5 and picks
    // 11; 500 ms means 10.5 and also gives 11, the first that counts.
    auto next
        = std::upper_bound(first, reads.end(), at, [](double moment, const Read& read) { return moment < read.at; });
    // The last answer at or before the moment; before the first, the first.
    const Read& read = next == first ? *first : *std::prev(next);
    rec::RecordedCall call;
    call.function = function;
    call.at = read.at;
    call.result = read.result;
    if (read.hasOut) {
        std::vector<std::optional<int32_t>> out;
        for (size_t i = 0; i < read.outCount; ++i)
            out.push_back((read.outNull & (1u << i)) ? std::nullopt : std::optional<int32_t>(read.out[i]));
        call.out = std::move(out);
    }
    if (read.text >= 0)
        call.text = m_texts[static_cast<size_t>(read.text)];
    return call;
}

std::vector<TimelineStep> Replay::Timeline() const
{
    std::vector<TimelineStep> steps;
    for (const rec::RecordedCallback& callback : m_callbacks) {
        TimelineStep step;
        // A callback 0.25 s after Connect lands at 250 ms; one from before it is moved to 0.
        step.atMs = std::max<int64_t>(0, std::llround((callback.at - m_originSeconds) * 1000.0));
        const auto code = static_cast<uint8_t>(callback.code & 0xFF);
        (callback.battery ? step.batteryAlarm : step.systemEvent) = code;
        steps.push_back(step);
    }
    // Callbacks moved to 0 keep their recorded order.
    std::stable_sort(
        steps.begin(), steps.end(), [](const TimelineStep& a, const TimelineStep& b) { return a.atMs < b.atMs; });
    return steps;
}

} // namespace sim
