#include "replay.h"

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
    : m_callbacks(recording.callbacks)
{
    for (const rec::RecordedCall& call : recording.calls) {
        if (call.function == Function::Connect && call.result == 1) {
            m_originSeconds = call.at;
            break;
        }
    }
    for (const rec::RecordedCall& call : recording.calls) {
        if (IsRead(call.function))
            m_reads[static_cast<size_t>(call.function)].push_back(call);
    }
    // The header's library version stands in when the program never asked.
    auto& versions = m_reads[static_cast<size_t>(Function::Get_DLL_Version)];
    if (versions.empty() && recording.libraryVersion) {
        rec::RecordedCall call;
        call.function = Function::Get_DLL_Version;
        call.result = 1;
        call.out
            = std::vector<std::optional<int32_t>> { (*recording.libraryVersion)[0], (*recording.libraryVersion)[1] };
        versions.push_back(std::move(call));
    }
    for (auto& reads : m_reads) {
        std::stable_sort(reads.begin(), reads.end(),
            [](const rec::RecordedCall& a, const rec::RecordedCall& b) { return a.at < b.at; });
    }
}

const rec::RecordedCall* Replay::At(Function function, int64_t nowMs, bool connected) const
{
    const std::vector<rec::RecordedCall>& reads = m_reads[static_cast<size_t>(function)];
    if (reads.empty())
        return nullptr;
    // Connected, what the program read before its Connect does not count.
    auto first = reads.begin();
    if (connected) {
        const auto afterConnect = std::lower_bound(reads.begin(), reads.end(), m_originSeconds,
            [](const rec::RecordedCall& call, double at) { return call.at < at; });
        if (afterConnect != reads.end())
            first = afterConnect;
    }
    const double at = m_originSeconds + static_cast<double>(nowMs) / 1000.0;
    auto next = std::upper_bound(
        first, reads.end(), at, [](double moment, const rec::RecordedCall& call) { return moment < call.at; });
    // The last answer at or before the moment; before the first, the first.
    return next == first ? &*first : &*std::prev(next);
}

std::vector<TimelineStep> Replay::Timeline() const
{
    std::vector<TimelineStep> steps;
    for (const rec::RecordedCallback& callback : m_callbacks) {
        TimelineStep step;
        step.atMs = std::max<int64_t>(0, std::llround((callback.at - m_originSeconds) * 1000.0));
        const auto code = static_cast<uint8_t>(callback.code & 0xFF);
        (callback.battery ? step.batteryAlarm : step.systemEvent) = code;
        steps.push_back(step);
    }
    std::stable_sort(
        steps.begin(), steps.end(), [](const TimelineStep& a, const TimelineStep& b) { return a.atMs < b.atMs; });
    return steps;
}

} // namespace sim
