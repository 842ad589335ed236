/*
 * Keeps one connection to the device, polls it, notices when it is lost and retries with growing
 * waits. The owner calls Start, then Tick again and again at the times Tick returns, and Stop at
 * the end. Poll and EnterLost publish each new snapshot as a whole, and scrapes, Status and hooks
 * fetch it under a mutex. The device's callbacks arrive through g_monitor, bump atomic counters
 * and ask Tick for a faster pace; they make no device calls of their own, so their readings come
 * from the last published snapshot.
 */
#include "monitord/monitor.h"
#include "monitord/steadyclock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/statefiles.h"
#include "device/ostrel.h"

namespace monitord {

namespace journal = ostrel::journal;

namespace {

// The callbacks carry no context: they reach the one monitor through this.
std::atomic<Monitor*> g_monitor { nullptr };
// Callbacks inside the monitor right now; Stop waits for them to leave.
std::atomic<int> g_inside { 0 };

template <void (Monitor::*Handle)(uint32_t)> void Deliver(uint32_t code)
{
    // Counted before g_monitor is read. Stop clears the pointer first and then waits for zero, so
    // a callback either finds no monitor or is waited for; the other way round it could hold the
    // pointer uncounted while the monitor goes away.
    g_inside.fetch_add(1);
    if (Monitor* monitor = g_monitor.load()) {
        try {
            (monitor->*Handle)(code);
        } catch (...) {
            // Out of memory: nothing may unwind into the device library.
        }
    }
    g_inside.fetch_sub(1);
}

void OnSystemAlarmCallback(uint32_t code)
{
    Deliver<&Monitor::OnSystemEvent>(code);
}

void OnBatteryAlarmCallback(uint32_t code)
{
    Deliver<&Monitor::OnBatteryAlarm>(code);
}

int64_t SinceEpochMs(journal::TimePoint time)
{
    return time.time_since_epoch().count();
}

const catalogue::Entry* Entry(std::string_view key)
{
    return catalogue::Find(key);
}

std::optional<int32_t> ValueOf(const Snapshot& snapshot, std::string_view key)
{
    for (const auto& [entry, value] : snapshot.values)
        if (entry->key == key)
            return value;
    return std::nullopt;
}

constexpr const char* kTextfileName = "ostrel.prom";

std::string Decimal(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// log, now and wallNow get a default here and are called untested from then on; hooks, events,
// journal, stopping, wake and counted may stay empty and are tested where used. The first, empty
// snapshot keeps Latest from returning null before a poll.
Monitor::Monitor(MonitorOptions options)
    : m_options(std::move(options))
    , m_snapshot(std::make_shared<Snapshot>())
{
    if (!m_options.log)
        m_options.log = LogToStandardError;
    if (!m_options.now)
        m_options.now = SteadyNowMs;
    if (!m_options.wallNow)
        m_options.wallNow
            = [] { return std::chrono::time_point_cast<std::chrono::milliseconds>(journal::Clock::now()); };
}

// Does not disconnect, which is Stop's part; it only makes sure that no callback still uses this
// object. The exchange leaves g_monitor alone when it points to another monitor.
Monitor::~Monitor()
{
    Monitor* self = this;
    g_monitor.compare_exchange_strong(self, nullptr);
    while (g_inside.load() != 0)
        std::this_thread::yield();
}

void Monitor::Start()
{
    // Stored before the callbacks are registered, as Deliver drops whatever comes while the
    // pointer is null.
    g_monitor.store(this);
    // In the window's order: the callbacks before the connection, so nothing the device reports is missed.
    const auto read = [this](std::string_view key) {
        for (auto& [entry, text] : m_versions)
            if (entry->key == key)
                text = ReadVersion(*entry);
    };
    read("bios_version");
    RegisterBatteryCallBackFunction(OnBatteryAlarmCallback);
    RegisterSystemAlarmCallBackFunction(OnSystemAlarmCallback);
    read("library_version");
    const int64_t now = m_options.now();
    if (Connect() == 1) {
        m_state = State::Up;
        m_up.store(true);
        // Due at once, so the first Tick polls. On this path nothing is published until then: the
        // versions read here reach Latest with that poll's snapshot.
        m_nextPoll = now;
        ReadConnectedVersions();
        m_options.log(kInfo, "connected to the device");
    } else {
        EnterLost(now, "Connect failed");
    }
}

// Must not run inside a callback: g_inside would then never reach zero and the wait would not end.
// A second call finds Idle and returns.
void Monitor::Stop()
{
    if (m_state == State::Idle)
        return;
    Disconnect();
    m_state = State::Idle;
    m_up.store(false);
    Monitor* self = this;
    g_monitor.compare_exchange_strong(self, nullptr);
    while (g_inside.load() != 0)
        std::this_thread::yield();
}

void Monitor::Reconfigure(const Config& config)
{
    // Only a shorter interval moves the poll already planned: with 50 s to go and a new interval
    // of 10 s it comes in 10 s. A longer one counts from the poll after.
    const bool faster = config.pollInterval < m_options.config.pollInterval;
    m_options.config = config;
    if (faster)
        m_nextPoll = std::min(m_nextPoll, m_options.now() + config.pollInterval.count());
}

int64_t Monitor::Interval(int64_t now) const
{
    return now < m_alertUntil ? m_options.config.alertPollInterval.count() : m_options.config.pollInterval.count();
}

// One step of the polling thread: a poll or a reconnection when due, else nothing. Returns the
// time, on the clock of m_options.now, at which the next step is due; Alert asks for an earlier
// one through wake.
int64_t Monitor::Tick()
{
    int64_t now = m_options.now();
    // The exchange takes the flag and clears it in one step, so an alarm that comes later in this
    // tick sets it again and is seen by the next. Each alert restarts the span from now.
    if (m_alert.exchange(false)) {
        m_alertUntil = now + kAlertSpanMs;
        // The faster pace starts now, not after the calm interval.
        m_nextPoll = std::min(m_nextPoll, now + m_options.config.alertPollInterval.count());
    }
    if (m_state == State::Up && now >= m_nextPoll) {
        const PollResult result = Poll();
        if (result == PollResult::Abandoned)
            return m_options.now();
        if (result == PollResult::Good) {
            // Only failures in a row count: with lostAfter 3, bad, bad, good, bad leaves the count
            // at 1.
            m_failedPolls = 0;
        } else if (++m_failedPolls >= m_options.config.lostAfter) {
            EnterLost(m_options.now(),
                std::to_string(m_failedPolls) + " polls in a row read fewer than half of the device's functions");
            return m_nextReconnect;
        }
        // One call at a time: a poll that overran its tick skips the ticks it missed.
        const int64_t after = m_options.now();
        const int64_t interval = Interval(after);
        m_nextPoll += interval;
        // Keeps to the rhythm of the planned times. A poll due at 1000 with an interval of 1000
        // that ends at 4300 first gives 2000, then 4300 + 1000 - 2300 % 1000 = 5000; the polls for
        // 2000, 3000 and 4000 are dropped. The interval must be above zero for the remainder.
        if (m_nextPoll <= after)
            m_nextPoll = after + interval - (after - m_nextPoll) % interval;
    } else if (m_state == State::Lost && now >= m_nextReconnect) {
        Disconnect();
        const bool connected = Connect() == 1;
        if (connected)
            ReadConnectedVersions();
        now = m_options.now();
        // A connection alone does not bring the device back; it takes a good poll. The state is
        // still Lost meanwhile, so a bad poll publishes no values.
        const PollResult result = connected ? Poll() : PollResult::Bad;
        if (result == PollResult::Abandoned)
            return now;
        if (result == PollResult::Good) {
            m_state = State::Up;
            m_up.store(true);
            m_failedPolls = 0;
            m_backoff = kFirstBackoffMs;
            m_nextPoll = now + Interval(now);
            if (!m_options.events)
                m_options.log(kNotice, "device restored");
            Hook("device_restored", 0, m_options.wallNow());
        } else {
            // EnterLost has already set the first wait, so failed tries go on with twice, four
            // times and eight times that, up to kMaxBackoffMs.
            m_backoff = std::min(m_backoff * 2, kMaxBackoffMs);
            m_nextReconnect = now + m_backoff;
        }
    }
    return m_state == State::Up ? m_nextPoll : m_nextReconnect;
}

namespace {

// A read whose values are all within the catalogue's ranges; any other is
// the device talking nonsense, never a reading.
bool Plausible(const catalogue::Getter* getter, const catalogue::Outs& outs)
{
    // One value out of range spoils the whole read, since several entries may share a getter;
    // position picks each entry's value out of the result.
    for (const catalogue::Entry* entry : PolledEntries())
        if (entry->getter == getter && !catalogue::InRange(*entry, outs[static_cast<size_t>(entry->position)]))
            return false;
    return true;
}

} // namespace

std::shared_ptr<Snapshot> Monitor::Fresh() const
{
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->versions = m_versions;
    snapshot->lastPollMs = m_lastPollMs;
    snapshot->lastGoodPollMs = m_lastGoodPollMs;
    snapshot->pollDurationMs = m_pollDurationMs;
    snapshot->pollReadsOk = m_pollReadsOk;
    snapshot->pollReadsFailed = m_pollReadsFailed;
    return snapshot;
}

Monitor::PollResult Monitor::Poll()
{
    const int64_t started = m_options.now();
    const auto& getters = PolledGetters();
    std::vector<std::optional<catalogue::Outs>> results(getters.size());
    // With 31 functions, 16 good reads make a good poll (32 >= 31) and 15 do not (30 < 31).
    size_t good = 0;
    for (size_t i = 0; i < getters.size(); ++i) {
        // Asked before each call, so a stop waits for one device call at most. An abandoned poll
        // publishes nothing and keeps the old poll record.
        if (m_options.stopping && m_options.stopping())
            return PollResult::Abandoned;
        results[i] = catalogue::Read(*getters[i]);
        if (!results[i]) {
            m_counters.readFailures[i].fetch_add(1);
        } else if (!Plausible(getters[i], *results[i])) {
            m_counters.implausibleReads[i].fetch_add(1);
            // From here on the read counts as failed, though in implausibleReads and not in
            // readFailures.
            results[i].reset();
        } else {
            ++good;
        }
    }
    m_counters.polls.fetch_add(1);
    const int64_t endedMs = SinceEpochMs(m_options.wallNow());
    // Half the functions or more: a device that answers one read in thirty is not well.
    const bool goodPoll = good * 2 >= getters.size();
    m_lastPollMs = endedMs;
    if (goodPoll)
        m_lastGoodPollMs = endedMs;
    m_pollDurationMs = m_options.now() - started;
    m_pollReadsOk = static_cast<int>(good);
    m_pollReadsFailed = static_cast<int>(getters.size() - good);

    const auto& entries = PolledEntries();
    m_held.resize(entries.size());
    m_heldMs.resize(entries.size(), 0);
    m_missed.resize(entries.size(), 0);
    auto snapshot = Fresh();
    snapshot->deviceUp = m_state == State::Up;
    // A lost device shows no value until a good poll restores it.
    const bool expose = goodPoll || m_state == State::Up;
    for (size_t e = 0; e < entries.size(); ++e) {
        const catalogue::Entry* entry = entries[e];
        if (!expose) {
            snapshot->values.emplace_back(entry, std::nullopt);
            snapshot->readMs.push_back(0);
            continue;
        }
        const size_t index
            = static_cast<size_t>(std::find(getters.begin(), getters.end(), entry->getter) - getters.begin());
        // A value stays with its last good read until as many polls miss it
        // as would make the device lost: a reading that fails now and then leaves no gap.
        if (results[index]) {
            m_held[e] = (*results[index])[static_cast<size_t>(entry->position)];
            m_heldMs[e] = endedMs;
            m_missed[e] = 0;
        } else if (++m_missed[e] >= m_options.config.lostAfter) {
            // With lostAfter 3, two misses in a row still show the old value and the third clears
            // it. m_heldMs keeps the time of the last good read even then.
            m_held[e].reset();
        }
        snapshot->values.emplace_back(entry, m_held[e]);
        snapshot->readMs.push_back(m_heldMs[e]);
    }
    // Fetched before Publish replaces it. After a loss, and before the first poll, it holds no
    // ignition value, so no change is reported across the gap.
    const std::shared_ptr<const Snapshot> previous = Latest();
    const auto was = ValueOf(*previous, "ignition");
    const auto is = ValueOf(*snapshot, "ignition");
    Publish(snapshot);
    m_polled = true;
    // Ignition seen to change between two good reads.
    if (was && is && *was != *is && (*is == 0 || *is == 1))
        Hook(*is == 1 ? "ignition_on" : "ignition_off", static_cast<uint32_t>(*is), m_options.wallNow());
    return goodPoll ? PollResult::Good : PollResult::Bad;
}

void Monitor::ReadConnectedVersions()
{
    // The two left out are read in Start, which needs no connection for them. A failed read here
    // replaces an earlier text with none.
    for (auto& [entry, text] : m_versions)
        if (entry->key != "bios_version" && entry->key != "library_version")
            text = ReadVersion(*entry);
}

void Monitor::EnterLost(int64_t now, const std::string& why)
{
    // State, flag and counter change before Publish, so that a text file written there already
    // shows the loss.
    m_state = State::Lost;
    m_up.store(false);
    m_backoff = kFirstBackoffMs;
    m_nextReconnect = now + m_backoff;
    m_counters.deviceLost.fetch_add(1);
    // The readings go in the same poll as the device: no reading's alert
    // resolves before the device's fires.
    m_held.assign(PolledEntries().size(), std::nullopt);
    m_heldMs.assign(PolledEntries().size(), 0);
    m_missed.assign(PolledEntries().size(), 0);
    auto snapshot = Fresh();
    for (const catalogue::Entry* entry : PolledEntries())
        snapshot->values.emplace_back(entry, std::nullopt);
    Publish(snapshot);
    Counted();
    const std::string detail = why + "; trying again with growing waits up to 60 s";
    // The event log says it, when there is one.
    if (!m_options.events)
        m_options.log(kWarning, "device lost: " + detail);
    Hook("device_lost", 0, m_options.wallNow(), detail);
}

void Monitor::Publish(std::shared_ptr<const Snapshot> snapshot)
{
    {
        // The lock covers only the swap. Metrics, called below, takes the same mutex through
        // Latest and would block if it were still held. Readers keep the old snapshot alive for as
        // long as they use it.
        std::lock_guard lock(m_snapshotMutex);
        m_snapshot = std::move(snapshot);
    }
    if (!m_options.config.textfileDirectory.empty())
        WriteTextfile(Metrics());
}

void Monitor::WriteTextfile(const std::string& text)
{
    const std::string& directory = m_options.config.textfileDirectory;
    const std::string path = directory + "/" + kTextfileName;
    std::string problem;
    // The folder itself, never what a link in its place leads to.
    struct stat st { };
    const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        const int error = errno;
        // Only chooses the wording, as the open has already refused. It comes before the ENOTDIR
        // test because a link may be reported with that error too.
        if (::lstat(directory.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            problem = "textfile folder " + directory + " refused: it is a symbolic link";
        else if (error == ENOTDIR)
            problem = "textfile folder " + directory + " refused: it is not a folder";
        else
            problem = "cannot open the textfile folder " + directory + ": " + std::strerror(error);
    } else {
        // node_exporter reads *.prom: written under another name, then renamed
        // in whole; readable by the collector, which runs as another user.
        std::string whyNot;
        if (!ostrel::state::WriteFileAtomicallyAt(folder, kTextfileName, text, whyNot, 0644))
            problem = "cannot write " + path + ": " + std::strerror(errno);
        ::close(folder);
    }
    // Said once, not every poll, until it is mended.
    if (!problem.empty() && problem != m_textfileProblem)
        m_options.log(kWarning, problem);
    // Emptied by a successful write, so the same problem is logged again if it returns later.
    m_textfileProblem = problem;
}

std::shared_ptr<const Snapshot> Monitor::Latest() const
{
    std::lock_guard lock(m_snapshotMutex);
    return m_snapshot;
}

std::string Monitor::Metrics() const
{
    // A copy, as the published snapshot is shared and const, while the flag may have changed since
    // it was made.
    Snapshot snapshot = *Latest();
    snapshot.deviceUp = m_up.load();
    return RenderMetrics(snapshot, m_counters);
}

bool Monitor::DeviceUp() const
{
    return m_up.load();
}

std::string Monitor::Status() const
{
    const auto snapshot = Latest();
    if (!m_up.load())
        return "device lost; trying to connect";
    std::string status;
    for (const auto key : { "supply_voltage", "ignition", "battery_voltage", "battery_temperature" }) {
        const catalogue::Entry* entry = Entry(key);
        const auto value = ValueOf(*snapshot, key);
        if (!status.empty())
            status += ", ";
        status += std::string(entry->label) + " " + (value ? catalogue::Text(*entry, *value) : "?");
    }
    // Counts event bits, so one callback with two known bits set adds 2, whereas the alarms below
    // count callbacks.
    uint64_t events = 0;
    for (const auto& c : m_counters.systemEvents)
        events += c.load();
    uint64_t alarms = m_counters.batteryAlarmCallbacks.load();
    return status + "; " + std::to_string(events) + " events, " + std::to_string(alarms) + " battery alarms";
}

HookEvent Monitor::WithReadings(std::string name, uint32_t code, journal::TimePoint time, std::string& readings) const
{
    HookEvent event { std::move(name), code, journal::FormatLocalTime(time), {} };
    const auto snapshot = Latest();
    // In base units, as in the exposition; in the window's words for the log line.
    const auto add = [&](const char* variable, std::string_view key, const char* format) {
        // A reading without a value is left out of both the variables and the text, so a hook has
        // to cope with a missing variable.
        const auto value = ValueOf(*snapshot, key);
        if (!value)
            return;
        const catalogue::Entry& entry = *Entry(key);
        event.extra.emplace_back(variable, Decimal(*value * catalogue::BaseUnitOf(entry).scale, format));
        readings += (readings.empty() ? "" : ", ") + std::string(entry.label) + " " + catalogue::Text(entry, *value);
    };
    add("OSTREL_SUPPLY_VOLTAGE", "supply_voltage", "%.3f");
    add("OSTREL_IGNITION", "ignition", "%.0f");
    add("OSTREL_BATTERY_VOLTAGE", "battery_voltage", "%.3f");
    add("OSTREL_BATTERY_TEMPERATURE", "battery_temperature", "%.0f");
    return event;
}

void Monitor::Hook(std::string name, uint32_t code, journal::TimePoint time, std::string detail)
{
    if (!m_options.hooks && !m_options.events)
        return;
    std::string readings;
    HookEvent event = WithReadings(std::move(name), code, time, readings);
    if (m_options.events)
        m_options.events->Push({ event.name, code, std::move(readings), std::move(detail), event.extra });
    if (m_options.hooks)
        m_options.hooks->Trigger(std::move(event));
}

void Monitor::HookDaemon(std::string name)
{
    if (!m_options.hooks)
        return;
    std::string readings;
    m_options.hooks->Trigger(WithReadings(std::move(name), 0, m_options.wallNow(), readings));
}

void Monitor::Counted()
{
    // Reached from EnterLost on the polling thread and from the device's callbacks, so the
    // function set here must stand calls from both.
    if (m_options.counted)
        m_options.counted();
}

void Monitor::Alert()
{
    // Only the alarm that raises the flag wakes the poller: ten in a burst give one wake-up until
    // Tick lowers it.
    if (!m_alert.exchange(true) && m_options.wake)
        m_options.wake();
}

void Monitor::OnSystemEvent(uint32_t code)
{
    const journal::TimePoint time = m_options.wallNow();
    m_counters.systemEventCallbacks.fetch_add(1);
    if (m_options.journal)
        m_options.journal->Append(journal::MakeSystemEvent(time, code, kProgram));
    for (size_t i = 0; i < catalogue::kSystemEvents.size(); ++i) {
        if (!(code & catalogue::kSystemEvents[i].mask))
            continue;
        m_counters.systemEvents[i].fetch_add(1);
        m_counters.lastSystemEventMs[i].store(SinceEpochMs(time));
        // One hook for each known bit set, where a battery alarm has one for the whole callback.
        // The hook gets the low byte, while the journal was given the whole code.
        Hook(std::string(kSystemEventNames[i]), code & 0xFF, time);
    }
    Counted();
    Alert();
}

void Monitor::OnBatteryAlarm(uint32_t code)
{
    const journal::TimePoint time = m_options.wallNow();
    m_counters.batteryAlarmCallbacks.fetch_add(1);
    if (m_options.journal)
        m_options.journal->Append(journal::MakeBatteryAlarm(time, code, kProgram));
    const auto count = [&](size_t i) {
        m_counters.batteryAlarms[i].fetch_add(1);
        m_counters.lastBatteryAlarmMs[i].store(SinceEpochMs(time));
    };
    // A known code counts each of its conditions (3 both); any other, unknown.
    const catalogue::BatteryAlarm* alarm = catalogue::FindBatteryAlarm(code);
    const uint32_t conditions = alarm ? alarm->conditions : 0;
    for (size_t i = 0; i < catalogue::kAlarmConditions.size(); ++i) {
        // Bit i stands for kAlarmConditions[i], and kBatteryAlarmNames keeps the same order, so i
        // is also the counter's index.
        if (conditions & (1u << i))
            count(i);
    }
    // Also taken by a known code that has no condition bits, so such a callback still shows under
    // a label.
    if (conditions == 0)
        count(kUnknownBatteryAlarm);
    Counted();
    Hook("battery_alarm", code & 0xFF, time);
    Alert();
}

} // namespace monitord
