/*
 * Turns the counters into text and back, and keeps one file up to date with them. A change bumps a
 * generation number under the mutex and wakes the thread, which compares it with the generation
 * last written, spaces the writes a second apart and renders the counters afresh for each one.
 * Loading stores over whatever the counters hold, so it has to come before anything counts.
 * Finishing joins the thread first and only then looks at what is left to write, since the write
 * bookkeeping has no lock of its own.
 */
#include "monitord/counterstate.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/statefiles.h"
#include "monitord/steadyclock.h"

namespace monitord {

namespace {

// Compared whole with the first line on reading, so changing any character of it makes existing
// files refused and their counts start from zero.
constexpr std::string_view kHeader = "# ostrel-monitord counters 1";
constexpr std::size_t kMaxBytes = 64 * 1024;

// One line per name, such as "system_events over_voltage 3". The names set the length of the loop,
// so values needs an element for each of them, in the same order.
template <typename Array, typename Names>
void Lines(std::string& text, std::string_view key, const Array& values, const Names& names)
{
    for (size_t i = 0; i < names.size(); ++i)
        text += std::string(key) + " " + std::string(names[i]) + " " + std::to_string(values[i].load()) + "\n";
}

template <typename T> bool Number(std::string_view text, T& value)
{
    // from_chars skips no blanks and takes no plus sign, and a value too big for T is an error.
    // The end check refuses trailing text: "12x" stops at the x.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The index of label among names; names.size() for one this build does not know.
template <typename Names> size_t IndexOf(const Names& names, std::string_view label)
{
    size_t i = 0;
    while (i < names.size() && names[i] != label)
        ++i;
    return i;
}

} // namespace

std::string RenderCounterState(const Counters& counters)
{
    // Each value is loaded by itself, so counting may go on meanwhile. A change that comes too
    // late for this text has its own generation and brings another write.
    std::string text = std::string(kHeader) + "\n";
    Lines(text, "system_events", counters.systemEvents, kSystemEventNames);
    Lines(text, "last_system_event_ms", counters.lastSystemEventMs, kSystemEventNames);
    Lines(text, "battery_alarms", counters.batteryAlarms, kBatteryAlarmNames);
    Lines(text, "last_battery_alarm_ms", counters.lastBatteryAlarmMs, kBatteryAlarmNames);
    text += "device_lost " + std::to_string(counters.deviceLost.load()) + "\n";
    return text;
}

// The header must come first; the other lines may stand in any order. A repeated line overrides
// the earlier one, and a counter with no line is set to zero, not left as it was.
bool ParseCounterState(std::string_view text, Counters& counters, std::string& whyNot)
{
    // Parsed whole before anything is set, so a bad line sets nothing.
    std::array<uint64_t, kSystemEventNames.size()> events {};
    std::array<int64_t, kSystemEventNames.size()> lastEvents {};
    std::array<uint64_t, kBatteryAlarmNames.size()> alarms {};
    std::array<int64_t, kBatteryAlarmNames.size()> lastAlarms {};
    uint64_t lost = 0;
    int number = 0;
    bool headed = false;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        // The last line needs its newline too: "device_lost 12" cut to "device_lost 1" would
        // otherwise pass as a good number.
        if (end == std::string_view::npos) {
            whyNot = "line " + std::to_string(number + 1) + " is cut off";
            return false;
        }
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        ++number;
        const auto bad = [&] {
            whyNot = "line " + std::to_string(number) + " is not a counter";
            return false;
        };
        if (number == 1) {
            if (line != kHeader) {
                whyNot = "it does not begin with \"" + std::string(kHeader) + "\"";
                return false;
            }
            headed = true;
            continue;
        }
        const size_t first = line.find(' ');
        if (first == std::string_view::npos)
            return bad();
        const std::string_view key = line.substr(0, first);
        const std::string_view rest = line.substr(first + 1);
        if (key == "device_lost") {
            if (!Number(rest, lost))
                return bad();
            continue;
        }
        const size_t second = rest.find(' ');
        if (second == std::string_view::npos)
            return bad();
        const std::string_view label = rest.substr(0, second);
        const std::string_view value = rest.substr(second + 1);
        const bool count = key == "system_events" || key == "battery_alarms";
        const bool time = key == "last_system_event_ms" || key == "last_battery_alarm_ms";
        // An unknown key refuses the whole text, unlike an unknown label, which costs only its own
        // line.
        if (!count && !time)
            return bad();
        const bool system = key == "system_events" || key == "last_system_event_ms";
        // A label a later build added is skipped, its line still checked.
        const size_t i = system ? IndexOf(kSystemEventNames, label) : IndexOf(kBatteryAlarmNames, label);
        const bool known = i < (system ? kSystemEventNames.size() : kBatteryAlarmNames.size());
        if (count) {
            uint64_t n = 0;
            if (!Number(value, n))
                return bad();
            // The two arrays can differ in length and so in type; data() gives both branches one
            // pointer type. The index is used only once known has bounded it for the array chosen.
            if (known)
                (system ? events.data() : alarms.data())[i] = n;
        } else {
            int64_t ms = 0;
            // The times are signed, so a minus sign parses and has to be refused here; for the
            // unsigned counts Number refuses it already.
            if (!Number(value, ms) || ms < 0)
                return bad();
            if (known)
                (system ? lastEvents.data() : lastAlarms.data())[i] = ms;
        }
    }
    if (!headed) {
        whyNot = "it is empty";
        return false;
    }
    for (size_t i = 0; i < events.size(); ++i) {
        counters.systemEvents[i].store(events[i]);
        counters.lastSystemEventMs[i].store(lastEvents[i]);
    }
    for (size_t i = 0; i < alarms.size(); ++i) {
        counters.batteryAlarms[i].store(alarms[i]);
        counters.lastBatteryAlarmMs[i].store(lastAlarms[i]);
    }
    counters.deviceLost.store(lost);
    return true;
}

// Keeps a reference to counters, which must outlive this object: the destructor may still render
// them for a last write.
CounterState::CounterState(CounterStateOptions options, const Counters& counters)
    : m_options(std::move(options))
    , m_counters(counters)
{
    if (!m_options.log)
        m_options.log = LogToStandardError;
    if (!m_options.now)
        m_options.now = SteadyNowMs;
}

CounterState::~CounterState()
{
    Finish();
}

bool CounterState::Load(Counters& counters)
{
    std::string text;
    std::string whyNot;
    const std::string& path = m_options.path;
    // The counters are touched only after both the read and the parse succeed, so each failure
    // leaves them as they were. A file that does not exist is the normal first start and gets a
    // notice; other failures get a warning.
    if (!ostrel::state::ReadRegularFile(path, kMaxBytes, text, whyNot, ostrel::state::Links::Refuse)) {
        if (errno == ENOENT)
            m_options.log(kNotice, "no saved counters in " + path + ": counting from zero");
        else
            m_options.log(kWarning, "saved counters in " + path + " refused (" + whyNot + "): counting from zero");
        return false;
    }
    if (!ParseCounterState(text, counters, whyNot)) {
        m_options.log(kWarning, "saved counters in " + path + " unreadable, " + whyNot + ": counting from zero");
        return false;
    }
    m_options.log(kInfo, "counters restored from " + path);
    return true;
}

void CounterState::Changed()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    m_wake.notify_one();
}

// Called by one thread at a time, as m_written and m_lastWrite are used without the lock. With a
// write at 5000 ms and a change at 5300, it writes nothing and returns 6000; called again at 6000,
// it writes.
int64_t CounterState::Service()
{
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = m_generation;
    }
    if (generation == m_written)
        return INT64_MAX;
    const int64_t now = m_options.now();
    // INT64_MIN means no write was tried yet, so the first change is written at once.
    if (m_lastWrite != INT64_MIN && now < m_lastWrite + kCounterStateEveryMs)
        return m_lastWrite + kCounterStateEveryMs;
    // Set before the outcome is known, so a failed write also waits its full second instead of
    // being retried in a tight loop.
    m_lastWrite = now;
    Write(generation);
    return m_written == generation ? INT64_MAX : m_lastWrite + kCounterStateEveryMs;
}

bool CounterState::Write(uint64_t generation)
{
    // Read after the generation was taken: the text holds at least those changes.
    const std::string text = RenderCounterState(m_counters);
    std::string whyNot;
    std::string problem;
    // On failure m_written stays behind the generation, which is what makes Service ask for
    // another try.
    if (ostrel::state::WriteFileAtomically(m_options.path, text, whyNot))
        m_written = generation;
    else
        problem = "cannot keep the counters in " + m_options.path + ": " + std::strerror(errno);
    ++m_writes;
    // Said once, until it is mended; tried again a second later.
    if (!problem.empty() && problem != m_problem)
        m_options.log(kWarning, problem);
    // Also cleared by a success, so the same problem is logged again if it returns after a good
    // write.
    m_problem = problem;
    return problem.empty();
}

void CounterState::StartThread()
{
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            // Service takes m_mutex itself, and a std::mutex cannot be locked twice by one thread.
            // It also keeps the file write outside the lock, so Changed never waits for the disk.
            lock.unlock();
            const int64_t due = Service();
            lock.lock();
            if (m_stop)
                break;
            if (due == INT64_MAX) {
                const uint64_t seen = m_written;
                // Compares generations rather than trusting the wake-up: a change made between
                // Service and this wait has already sent its notification, and would otherwise
                // sleep until the next one.
                m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
            } else {
                const int64_t wait = std::max<int64_t>(0, due - m_options.now());
                // Only a stop ends this wait early. Further changes wake the thread, fail the test
                // and are gathered into the write already due.
                m_wake.wait_for(lock, std::chrono::milliseconds(wait), [&] { return m_stop; });
            }
        }
    });
}

// May be called again, as the destructor does: the thread is then no longer joinable, and a write
// happens only if something changed since or the last one failed.
void CounterState::Finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    // From here on m_written belongs to the caller; reading it before the join would race with the
    // thread.
    if (m_thread.joinable())
        m_thread.join();
    // The last changes, however recent the last write.
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        generation = m_generation;
    }
    if (generation != m_written)
        Write(generation);
}

// Counts attempts, failed writes included.
uint64_t CounterState::Writes() const
{
    return m_writes;
}

} // namespace monitord
