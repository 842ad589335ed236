/*
 * Runs the simulated device behind the exported functions. A call goes through Device::Call, which
 * applies faults, chaos and recorded answers around a body that works on the Model under m_mutex.
 * Time moves in ticks: calls catch up to just before the next change, while the clock thread, or
 * Step, applies the changes and delivers their callbacks outside the lock. Connect starts the
 * clock thread and Disconnect, Reset and the destructor stop it. Waiting, joining, tracing and
 * callbacks happen without m_mutex, since the clock thread and callbacks need that lock
 * themselves.
 */
#include "devicesim/device.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include <pthread.h>
#include <sys/stat.h>

#include "catalogue/events.h"
#include "common/terminaltext.h"
#include "devicesim/printable.h"

namespace sim {

namespace {

// Behind by more than this (the machine slept), the clock skips ahead instead
// of replaying the missed time at once.
constexpr int64_t kMaxCatchUpMs = 2000;

// Storms are joined before the clock moves on; a long Step raises only a few.
constexpr int kMaxStormsPerAdvance = 4;

// Set on the threads that deliver a storm: a callback there that disconnects
// must not wait for the clock that waits for it.
thread_local bool t_inStorm = false;

// Advances the caller's state and returns a mixed copy of it, so one seed gives one fixed
// sequence. The unsigned arithmetic is meant to wrap.
uint64_t SplitMix64(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// What a chaotic read delivers instead: the ends of the type and values outside every table.
int32_t ExtremeValue(uint64_t random)
{
    static constexpr int32_t kExtremes[] = { INT32_MIN, INT32_MAX, -1, 256, 1000000 };
    // One more choice than the table holds: a remainder of 0 to 4 picks a fixed value, and 5 takes
    // the upper half of the random number.
    const size_t pick = random % (std::size(kExtremes) + 1);
    return pick < std::size(kExtremes) ? kExtremes[pick] : static_cast<int32_t>(random >> 32);
}

// A chaotic failure: anything but 1.
int32_t FailureStatus(uint64_t random)
{
    // Call returns this number as it is, so a 1 in the table would turn the failure into a
    // success.
    static constexpr int32_t kStatuses[] = { 0, -1, 2, INT32_MIN, INT32_MAX };
    return kStatuses[random % std::size(kStatuses)];
}

// A callback belongs to the program; whatever it throws stays on this side.
void Invoke(OstrelCallback callback, uint32_t code, const char* which) noexcept
{
    // These run on the clock thread and on storm threads, where an exception that got out would
    // end the whole program.
    try {
        callback(code);
    } catch (const std::exception& e) {
        std::fprintf(
            stderr, "ostrel-sim: the %s callback failed: %s\n", which, ostrel::EscapeForTerminal(e.what()).c_str());
    } catch (...) {
        std::fprintf(stderr, "ostrel-sim: the %s callback failed\n", which);
    }
}

int32_t LocalSecondsOfDay()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // Without a local time the device starts at midnight. Otherwise 13:05:09 gives 46800 + 300 + 9
    // = 47109.
    if (!localtime_r(&now, &local))
        return 0;
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// A recording starts with its header line; anything else is read as a scenario.
bool IsRecordingFile(const std::string& path)
{
    struct stat st { };
    // Only a regular file is opened here. Reading the start of a pipe would take those bytes away
    // from the scenario reader that comes next.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    std::string start(4096, '\0');
    in.read(start.data(), static_cast<std::streamsize>(start.size()));
    // A file shorter than the buffer must not be judged with the padding zeros behind its text.
    start.resize(static_cast<size_t>(in.gcount()));
    return rec::LooksLikeRecording(start);
}

// A failure the recording shows for a read; the library version never fails.
bool RecordedFailure(const rec::RecordedCall& recorded, int32_t& failureStatus)
{
    // A recorded result of 1 is a success. Any other number is handed on unchanged, so the caller
    // sees the status that the recorded call gave.
    if (recorded.result == 1 || recorded.function == Function::Get_DLL_Version)
        return false;
    failureStatus = recorded.result;
    return true;
}

// The values a recording holds, in place of the model's.
void ApplyRecorded(const rec::RecordedCall& recorded, std::span<int32_t* const> outValues)
{
    if (!recorded.out)
        return;
    // The shorter of the two lists sets the end. A value missing from the recording keeps what the
    // body just wrote from the model.
    for (size_t i = 0; i < outValues.size() && i < recorded.out->size(); ++i) {
        if (outValues[i] && (*recorded.out)[i])
            *outValues[i] = *(*recorded.out)[i];
    }
}

const char* Describe(Result result)
{
    switch (result) {
    case Result::Ok:
        return "ok";
    case Result::NotConnected:
        return "failed (not connected)";
    case Result::Injected:
        return "failed (injected fault)";
    case Result::Chaos:
        return "failed (chaos)";
    case Result::OutOfRange:
        return "failed (out of range)";
    case Result::BadArgument:
        return "failed (bad argument)";
    case Result::FlashNotWritten:
        return "failed (flash not written)";
    case Result::ScenarioRefused:
        return "failed (scenario refused)";
    case Result::Replayed:
        return "failed (as recorded)";
    }
    return "failed";
}

// The window's words for the trace, in lower case: "over voltage".
std::string LowerCase(std::string_view text)
{
    std::string lower(text);
    // The cast to unsigned char matters: std::tolower is undefined for a negative char.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string DescribeEvent(uint8_t code)
{
    std::string names;
    for (const catalogue::SystemEvent& event : catalogue::kSystemEvents) {
        // The code is a set of bits, so one notification can name several events, joined by
        // commas. Bits without an entry show up in the number alone.
        if (code & event.mask)
            names += (names.empty() ? "" : ", ") + LowerCase(event.text);
    }
    return "system event " + std::to_string(code) + " (" + (names.empty() ? "no known event" : names) + ")";
}

std::string DescribeAlarm(uint8_t code)
{
    std::string words = code == 0 ? "no alarm" : "unknown code";
    // A code found in the table is described by its conditions; the words chosen above stand only
    // for a code that is not there.
    if (const catalogue::BatteryAlarm* alarm = catalogue::FindBatteryAlarm(code)) {
        words.clear();
        for (size_t i = 0; i < catalogue::kAlarmConditions.size(); ++i) {
            // Bit i belongs to entry i of kAlarmConditions, so conditions of 5 name the first and
            // the third.
            if (alarm->conditions & (1u << i))
                words += (words.empty() ? "" : ", ") + LowerCase(catalogue::kAlarmConditions[i].text);
        }
    }
    return "battery alarm " + std::to_string(code) + " (" + words + ")";
}

} // namespace

// Called from the catch blocks of Guarded, so it must not throw. Building the line can fail for
// want of memory; the second form then prints without building a string, and leaves out the
// reason.
void ReportInternalFailure(Function function, const char* why) noexcept
{
    const std::string_view name = FunctionName(function);
    try {
        const std::string line
            = "ostrel-sim: " + std::string(name) + " failed inside the library: " + ostrel::EscapeForTerminal(why);
        std::fprintf(stderr, "%s\n", line.c_str());
    } catch (...) {
        std::fprintf(
            stderr, "ostrel-sim: %.*s failed inside the library\n", static_cast<int>(name.size()), name.data());
    }
}

Options OptionsFromEnvironment()
{
    Options options;
    std::string whyNot;
    options.flashPath = FlashPathFromEnvironment(whyNot);
    // An empty path is not an error: the device still runs, and the reason is printed once when
    // the options are read.
    if (options.flashPath.empty())
        std::fprintf(stderr, "ostrel-sim: no folder for the simulated flash (%s); settings are kept in memory only\n",
            ostrel::EscapeForTerminal(whyNot).c_str());
    if (const char* scenario = std::getenv("OSTREL_SIM_SCENARIO"); scenario && *scenario)
        options.scenarioPath = scenario;
    if (const char* speed = std::getenv("OSTREL_SIM_SPEED"); speed && *speed) {
        char* end = nullptr;
        const double factor = std::strtod(speed, &end);
        // The whole text has to be a number, so "2x" is refused. A NaN fails both comparisons and
        // is refused too, which keeps the divisions by the speed in RunClock sound.
        if (end && *end == '\0' && factor >= 0.001 && factor <= 1e6)
            options.speed = factor;
        else
            std::fprintf(stderr,
                "ostrel-sim: OSTREL_SIM_SPEED=%s is not a factor from 0.001 to 1000000; running at 1\n",
                ostrel::EscapeForTerminal(speed).c_str());
    }
    return options;
}

// Built on first use, and the language makes concurrent first calls wait for one construction. The
// environment is read then; later changes to it have no effect on this object.
Device& Device::Instance()
{
    static Device device(OptionsFromEnvironment());
    return device;
}

Device::Device(Options options)
{
    Load(std::move(options));
}

// Clearing m_connected first makes the clock stop applying changes. The lock is released before
// the join, because the clock thread needs it to finish.
Device::~Device()
{
    {
        std::lock_guard lock(m_mutex);
        m_connected = false;
    }
    StopClock();
}

// The clock has to be gone before Load swaps the model, or it could go on delivering changes of
// the new one.
void Device::Reset(Options options)
{
    {
        std::lock_guard lock(m_mutex);
        m_connected = false;
    }
    StopClock();
    Load(std::move(options));
}

// Files are read and the new state is built in local variables before the lock is taken. An
// exception on the way leaves the previous model, faults and options in place.
void Device::Load(Options options)
{
    auto model = std::make_unique<Model>(LoadFlash(options.flashPath), options.flashPath, LocalSecondsOfDay());
    std::vector<Fault> faults;
    std::optional<Chaos> chaos;
    std::unique_ptr<Replay> replay;
    bool refused = false;
    if (!options.scenarioPath.empty() && IsRecordingFile(options.scenarioPath)) {
        std::string why;
        replay = Replay::Load(options.scenarioPath, why);
        if (!replay) {
            const std::string line = "ostrel-sim: recording " + options.scenarioPath + " refused: " + why;
            std::fprintf(stderr, "%s\n", ostrel::EscapeForTerminal(line).c_str());
            refused = true;
        } else {
            // Readings come from the recording alone.
            model->live = false;
            model->SetTimeline(replay->Timeline());
        }
    } else if (!options.scenarioPath.empty()) {
        ScenarioResult loaded = LoadScenario(options.scenarioPath);
        // A refused scenario leaves a model with the flash settings alone; Connect then fails on
        // m_scenarioRefused.
        if (!loaded.scenario) {
            const std::string line = "ostrel-sim: scenario " + options.scenarioPath + " refused: " + loaded.error;
            std::fprintf(stderr, "%s\n", ostrel::EscapeForTerminal(line).c_str());
            refused = true;
        } else {
            Scenario& scenario = *loaded.scenario;
            model->live = scenario.live;
            model->thresholds = scenario.thresholds;
            // Scenario settings go on top of those loaded from the flash, so the scenario wins
            // where both have a value.
            for (const SettingChange& change : scenario.settings)
                model->working.*(change.field->member) = change.value;
            for (const ReadingChange& change : scenario.readings)
                model->SetReading(*change.field, change.value);
            model->SetTimeline(std::move(scenario.timeline));
            faults = std::move(scenario.faults);
            chaos = scenario.chaos;
        }
    }

    std::lock_guard lock(m_mutex);
    m_options = std::move(options);
    m_model = std::move(model);
    m_faults = std::move(faults);
    m_chaos = chaos;
    m_replay = std::move(replay);
    // Starting again from the seed repeats the chaos, as long as the calls and ticks draw in the
    // same order.
    m_random = chaos ? chaos->seed : 0;
    m_stormClockMs = 0;
    // Faults go by call number, so the count begins anew with the new scenario. The program must
    // also connect and register its callbacks again.
    m_callCounts.fill(0);
    m_scenarioRefused = refused;
    m_connected = false;
    m_batteryCallback.store(nullptr);
    m_systemCallback.store(nullptr);
}

// Works in two locked parts with the latency between them: first faults and chaos are decided,
// then the body runs. Returns 1 for Ok; other results give 0 unless chaos or a recording supplied
// a status.
int32_t Device::Call(Function function, Access access, const std::function<Result(Model&)>& body,
    const std::string& command, std::span<int32_t* const> outValues)
{
    const size_t index = static_cast<size_t>(function);
    Result result = Result::Ok;
    int32_t failureStatus = 0;
    int64_t latencyMs = 0;
    bool chaotic = false;
    {
        std::lock_guard lock(m_mutex);
        CatchUpLocked();
        // Counts from 1 and includes calls that fail, also those made while not connected.
        const int64_t callNumber = ++m_callCounts[index];
        for (const Fault& fault : m_faults) {
            if (fault.function != function)
                continue;
            // Latency counts even when the fault does not fail this call, and several faults add
            // up: 30 and 50 make 80 ms.
            latencyMs += fault.latencyMs;
            if (FaultFails(fault, callNumber, m_model->Now()))
                result = Result::Injected;
        }
        chaotic = m_chaos && !m_chaos->spared[index];
        if (chaotic) {
            // The + 1 makes the maximum itself possible: the draw gives 0 to maxLatencyMs.
            if (Chance(m_chaos->latency))
                latencyMs += static_cast<int64_t>(NextRandom() % static_cast<uint64_t>(m_chaos->maxLatencyMs + 1));
            // Chance comes first so that its number is drawn even when a fault has already failed
            // the call. The injected failure then keeps precedence over chaos.
            if (Chance(m_chaos->fail) && result == Result::Ok) {
                result = Result::Chaos;
                failureStatus = FailureStatus(NextRandom());
            }
        }
    }
    // A slow bus holds up its caller, not the device; never beyond the limit.
    latencyMs = std::min(latencyMs, kMaxLatencyMs);
    if (latencyMs > 0)
        Wait(std::chrono::milliseconds(latencyMs));
    if (result == Result::Ok) {
        std::lock_guard lock(m_mutex);
        CatchUpLocked();
        // The connection is tested after the wait, since another thread may have disconnected
        // meanwhile.
        const bool refused = access == Access::Connected && !m_connected;
        // A read replayed: a recorded failure comes back before the model is touched.
        const std::optional<rec::RecordedCall> recorded = m_replay && !refused && !outValues.empty()
            ? m_replay->At(function, m_model->Now(), m_connected)
            : std::nullopt;
        if (refused)
            result = Result::NotConnected;
        else if (recorded && RecordedFailure(*recorded, failureStatus))
            result = Result::Replayed;
        else
            result = body(*m_model);
        // The body has already checked the pointers and filled in the model's values; the recorded
        // ones then replace them where they exist.
        if (result == Result::Ok && recorded)
            ApplyRecorded(*recorded, outValues);
        // Chaos comes last and so overrides recorded values too. The pointers are not tested
        // because the bodies that pass outValues return Ok only when none is null.
        if (result == Result::Ok && chaotic && !outValues.empty() && Chance(m_chaos->extreme)) {
            for (int32_t* out : outValues)
                *out = ExtremeValue(NextRandom());
        }
    }
    if (!command.empty())
        Trace("ostrel-sim: " + command + " -> " + Describe(result));
    return result == Result::Ok ? 1 : failureStatus;
}

// Changes m_random, so the caller must hold m_mutex.
uint64_t Device::NextRandom()
{
    return SplitMix64(m_random);
}

bool Device::Chance(double probability)
{
    // No draw for what cannot happen, so adding a zero changes no other outcome.
    if (probability <= 0)
        return false;
    // The shift keeps 53 bits, as many as a double holds exactly, and the factor scales them to 0
    // up to but not including 1. A probability of 1 therefore always succeeds.
    return static_cast<double>(NextRandom() >> 11) * 0x1.0p-53 < probability;
}

int32_t Device::Connect()
{
    bool startClock = false;
    const int32_t result = Call(Function::Connect, Access::Always, [&](Model&) {
        if (m_scenarioRefused)
            return Result::ScenarioRefused;
        m_connected = true;
        // A second Connect finds the clock running and leaves it alone. Without ownClock no thread
        // is started and time moves through Step.
        if (m_options.ownClock && !m_clockRunning) {
            m_clockRunning = true;
            // These two origins tie real time to simulated time. Taking the model's present time
            // means the device goes on where it stood, without the time spent disconnected.
            m_clockOrigin = std::chrono::steady_clock::now();
            m_clockOriginMs = m_model->Now();
            startClock = true;
        }
        return Result::Ok;
    });
    if (startClock) {
        try {
            // A clock that ended by itself (Disconnect from a callback) is joined here.
            if (m_clock.joinable())
                m_clock.join();
            m_clock = std::jthread([this](std::stop_token stop) { RunClock(std::move(stop)); });
        } catch (...) {
            // Without its clock the device is not connected, and a later Connect tries again.
            std::lock_guard lock(m_mutex);
            m_connected = false;
            m_clockRunning = false;
            throw;
        }
    }
    return result;
}

// The device is let go whatever Call reports: an injected failure still gives the caller a failure
// status, but the connection ends and the clock is stopped.
int32_t Device::Disconnect()
{
    const auto letGo = [this] {
        {
            std::lock_guard lock(m_mutex);
            m_connected = false;
        }
        // From inside a callback the clock cannot join itself; it ends when the callback returns.
        if (std::this_thread::get_id() != m_clockThreadId.load() && !t_inStorm)
            StopClock();
    };
    int32_t result = 0;
    try {
        // The body has nothing to do; the call is made for its count, faults and latency.
        result = Call(Function::Disconnect, Access::Always, [](Model&) { return Result::Ok; });
    } catch (...) {
        letGo();
        throw;
    }
    letGo();
    return result;
}

std::optional<std::u16string> Device::ReplayedBiosText()
{
    std::lock_guard lock(m_mutex);
    if (!m_replay)
        return std::nullopt;
    const std::optional<rec::RecordedCall> recorded
        = m_replay->At(Function::Get_BIOS_Version_W, m_model->Now(), m_connected);
    if (!recorded || !recorded->text)
        return std::nullopt;
    std::u16string text;
    // The recorder wrote UTF-8; the library hands out UTF-16.
    const std::string& utf8 = *recorded->text;
    for (size_t i = 0; i < utf8.size();) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        // The first byte tells the length: 0x41 is one byte, 0xC3 two, 0xE2 three, 0xF0 four.
        const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
        // The mask strips the length bits, leaving 0x1F, 0x0F or 0x07 for two, three or four
        // bytes. 0xC3 0xA9 gives 3, then 3 * 64 + 0x29 = 0xE9.
        uint32_t c = length == 1 ? byte : byte & (0x3F >> (length - 1));
        for (int k = 1; k < length && i + static_cast<size_t>(k) < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<size_t>(k)]) & 0x3F);
        i += static_cast<size_t>(length);
        // Beyond 16 bits a character needs a surrogate pair: 0x1F600 becomes 0xF600, split into
        // 0xD83D and 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(c));
        }
    }
    return text;
}

// An injected failure skips the body and keeps the previous callback. The slots are loaded and
// stored atomically, because deliveries read them without m_mutex.
int32_t Device::Register(Function function, OstrelCallback callback)
{
    return Call(function, Access::Always, [&](Model&) {
        (function == Function::RegisterBatteryCallBackFunction ? m_batteryCallback : m_systemCallback).store(callback);
        return Result::Ok;
    });
}

// Must be called without m_mutex and not from the clock thread. The join waits for a callback in
// progress to return, and clearing m_clockRunning lets a later Connect start a new thread.
void Device::StopClock()
{
    if (!m_clock.joinable())
        return;
    m_clock.request_stop();
    m_clock.join();
    std::lock_guard lock(m_mutex);
    m_clockRunning = false;
}

// Runs the callbacks on the calling thread before it returns, and does nothing while not
// connected.
void Device::Step(int64_t ms)
{
    AdvanceAndDeliver(ms, false);
}

int64_t Device::Now()
{
    std::lock_guard lock(m_mutex);
    CatchUpLocked();
    return m_model->Now();
}

int32_t Device::RtcSecondsOfDay()
{
    std::lock_guard lock(m_mutex);
    CatchUpLocked();
    return m_model->RtcSecondsOfDay();
}

int64_t Device::ClockTimeLocked() const
{
    const double realMs
        = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_clockOrigin).count();
    const auto elapsed = static_cast<int64_t>(realMs * m_options.speed);
    // Whole ticks only: with a tick of 100 ms, 250 ms elapsed would count as 200. At speed 2, 1500
    // real milliseconds are 3000 simulated ones.
    return m_clockOriginMs + elapsed / Model::kTickMs * Model::kTickMs;
}

int64_t Device::NextChangeTickLocked() const
{
    // A storm may come with any tick.
    if (m_chaos && m_chaos->storm > 0)
        return m_model->Now() + Model::kTickMs;
    const int64_t next = m_model->NextChangeMs();
    // Near the end of the type the rounding below would overflow, so such a far-off time is
    // returned as it is.
    if (next > std::numeric_limits<int64_t>::max() - Model::kTickMs)
        return next;
    // A change between ticks is applied with the tick after it.
    return (next + Model::kTickMs - 1) / Model::kTickMs * Model::kTickMs;
}

void Device::CatchUpLocked()
{
    if (!m_clockRunning || !m_connected)
        return;
    // Stops one tick short of the next change, leaving the change and its callbacks to the clock
    // thread. With storms on, that is the present time, so calls do not move the clock at all.
    const int64_t target = std::min(ClockTimeLocked(), NextChangeTickLocked() - Model::kTickMs);
    if (target <= m_model->Now())
        return;
    // Nothing is due on the way, so nothing comes of it but time.
    std::vector<Notification> none;
    m_model->Advance(target - m_model->Now(), none);
}

void Device::RunClock(std::stop_token stop)
{
    // Lets Disconnect recognise that it is called from a callback on this thread, where a join
    // would wait for itself.
    m_clockThreadId.store(std::this_thread::get_id());
    // Named, so that top -H and the daemon's bench tell the device's time from the program's.
    ::pthread_setname_np(::pthread_self(), "ostrel-sim");
    std::mutex sleepMutex;
    std::condition_variable_any wake;
    for (;;) {
        // Sleep until the tick that brings the next change; calls in between
        // move the time on themselves.
        std::chrono::steady_clock::time_point wakeAt;
        {
            std::lock_guard lock(m_mutex);
            const int64_t tick = NextChangeTickLocked();
            // Simulated milliseconds to real ones; rounded up, so the tick is due on waking.
            const double wait = std::ceil(static_cast<double>(tick - m_clockOriginMs) / m_options.speed);
            // A far-off change would not fit the conversion to an integer. Waking after a day with
            // nothing due just leads to another sleep.
            wakeAt = wait > std::chrono::duration<double, std::milli>(std::chrono::hours(24)).count()
                ? std::chrono::steady_clock::now() + std::chrono::hours(24)
                : m_clockOrigin + std::chrono::milliseconds(static_cast<int64_t>(wait));
        }
        {
            std::unique_lock lock(sleepMutex);
            // The predicate stays false, so only the time or a stop request ends the wait.
            wake.wait_until(lock, stop, wakeAt, [] { return false; });
        }
        if (stop.stop_requested())
            break;
        {
            std::lock_guard lock(m_mutex);
            const auto late = std::chrono::steady_clock::now() - wakeAt;
            // Moving the origin by the delay brings the clock time back to the due tick: ten
            // seconds late means ten seconds dropped.
            if (late > std::chrono::milliseconds(kMaxCatchUpMs - Model::kTickMs)) {
                // The machine slept: take the due tick as on time and let the missed time go.
                m_clockOrigin += std::chrono::duration_cast<std::chrono::milliseconds>(late);
            }
        }
        // Change by change up to now, delivering what each brings.
        bool connected = true;
        for (;;) {
            int64_t step = 0;
            bool stillConnected = false;
            {
                std::lock_guard lock(m_mutex);
                stillConnected = m_connected;
                // When disconnected the step stays 0 and AdvanceAndDeliver is still called,
                // because it is what clears m_clockRunning under the lock and ends this loop.
                if (stillConnected)
                    step = std::min(ClockTimeLocked(), NextChangeTickLocked()) - m_model->Now();
            }
            if (stillConnected && step <= 0)
                break;
            try {
                connected = AdvanceAndDeliver(std::max<int64_t>(step, 0), true);
            } catch (const std::exception& e) {
                // The clock keeps going: one lost step is better than a lost program.
                std::fprintf(stderr, "ostrel-sim: the device's clock missed a step: %s\n",
                    ostrel::EscapeForTerminal(e.what()).c_str());
                // The flag is still true here, so the outer loop goes back to sleep instead of
                // ending the thread.
                break;
            }
            if (!connected)
                break;
        }
        if (!connected)
            break;
    }
    // The system may reuse a thread id. Left set, it could make Disconnect on some later thread
    // take itself for the clock and skip the stop.
    m_clockThreadId.store(std::thread::id {});
}

bool Device::AdvanceAndDeliver(int64_t ms, bool fromOwnClock)
{
    std::vector<Notification> notifications;
    std::vector<uint64_t> storms;
    int stormThreads = 0;
    int stormCallbacks = 0;
    {
        std::lock_guard lock(m_mutex);
        if (!m_connected) {
            // Decided under the lock, so a Connect either sees this clock running or starts a new one.
            if (fromOwnClock)
                m_clockRunning = false;
            return false;
        }
        m_model->Advance(ms, notifications);
        if (m_chaos && m_chaos->storm > 0) {
            stormThreads = m_chaos->stormThreads;
            stormCallbacks = m_chaos->stormCallbacks;
            // Time short of a full tick is carried to the next call: with a 100 ms tick, a step of
            // 250 gives two draws and leaves 50.
            for (m_stormClockMs += ms; m_stormClockMs >= Model::kTickMs; m_stormClockMs -= Model::kTickMs) {
                // Chance is asked first, so a tick uses its draw even after the limit on storms is
                // reached.
                if (Chance(m_chaos->storm) && storms.size() < kMaxStormsPerAdvance)
                    storms.push_back(NextRandom());
            }
        }
    }
    // Outside the lock: a callback may call back into the library.
    Deliver(notifications);
    for (const uint64_t seed : storms)
        RunStorm(seed, stormThreads, stormCallbacks);
    return true;
}

void Device::RunStorm(uint64_t seed, int threadCount, int callbackCount)
{
    Trace("ostrel-sim: chaos storm: " + std::to_string(threadCount * callbackCount) + " callbacks from "
        + std::to_string(threadCount) + " threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        try {
            threads.emplace_back([this, seed, t, callbackCount] {
                t_inStorm = true;
                // Each thread has a state of its own, so its callbacks depend on the seed and its
                // index, not on how the threads are scheduled.
                uint64_t state = seed + static_cast<uint64_t>(t) * 0xD1B54A32D192ED03ull;
                for (int i = 0; i < callbackCount; ++i) {
                    const uint64_t random = SplitMix64(state);
                    // Bit 8 picks the callback and the low byte is the code: 0x1A3 is a battery
                    // alarm with code 163.
                    const bool battery = (random >> 8) & 1;
                    if (const OstrelCallback callback = (battery ? m_batteryCallback : m_systemCallback).load())
                        Invoke(
                            callback, static_cast<uint32_t>(random & 0xFF), battery ? "battery alarm" : "system event");
                }
            });
        } catch (const std::system_error&) {
            break; // no more threads to be had: a smaller storm
        }
    }
    // Also needed after a smaller storm: destroying a std::thread that was not joined ends the
    // program.
    for (std::thread& thread : threads)
        thread.join();
}

void Device::Deliver(const std::vector<Notification>& notifications)
{
    for (const Notification& n : notifications) {
        const bool battery = n.kind == Notification::Kind::BatteryAlarm;
        Trace("ostrel-sim: " + (battery ? DescribeAlarm(n.code) : DescribeEvent(n.code)));
        // The pointer is loaded once, so a callback set to null between the test and the call
        // cannot lead to a null call. The notification is traced even without a callback.
        if (const OstrelCallback callback = (battery ? m_batteryCallback : m_systemCallback).load())
            Invoke(callback, n.code, battery ? "battery alarm" : "system event");
    }
}

void Device::Trace(const std::string& line)
{
    // A lock apart from m_mutex keeps lines from several threads whole without holding up device
    // calls.
    std::lock_guard lock(m_traceMutex);
    if (m_options.trace) {
        m_options.trace(line);
        return;
    }
    const std::string text = line + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Called by Call without m_mutex, so other threads can use the device meanwhile. A wait hook in
// the options takes the place of the real sleep.
void Device::Wait(std::chrono::milliseconds latency)
{
    if (m_options.wait)
        m_options.wait(latency);
    else
        std::this_thread::sleep_for(latency);
}

} // namespace sim
