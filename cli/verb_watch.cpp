// watch: readings at an interval, and every system event and battery alarm as
// it arrives, until interrupted. The device library calls back on its own
// thread and signals arrive anywhere: both only write a small record into a
// pipe, and the main loop does all the printing. Events and alarms also go to
// the journal straight from the callback, whose writer queues them for its own
// thread, so a slow terminal never costs the journal a record.
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>
#include <ostream>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/values.h"
#include "common/terminaltext.h"
#include "device/ostrel.h"
#include "journal/journal.h"

namespace cli {

namespace {

namespace journal = ostrel::journal;

constexpr const char* kProgram = "ostrel-cli";

enum class Arrival : uint8_t { SystemEvent, BatteryAlarm, Stop };

struct Message {
    Arrival kind;
    uint8_t code;
    int64_t sinceEpochMs;
};
static_assert(sizeof(Message) <= PIPE_BUF, "one write must stay atomic");

std::atomic<int> g_pipeWrite { -1 };
std::atomic<bool> g_stopping { false };
std::atomic<journal::Writer*> g_journal { nullptr };

journal::TimePoint Now()
{
    return std::chrono::time_point_cast<std::chrono::milliseconds>(journal::Clock::now());
}

void Post(const Message& message)
{
    const int fd = g_pipeWrite.load();
    if (fd >= 0) {
        // Never blocks the library: a full pipe drops the record.
        [[maybe_unused]] const ssize_t n = ::write(fd, &message, sizeof message);
    }
}

void Arrived(Arrival kind, uint32_t code)
{
    const journal::TimePoint now = Now();
    if (journal::Writer* writer = g_journal.load()) {
        try {
            writer->Append(kind == Arrival::SystemEvent ? journal::MakeSystemEvent(now, code, kProgram)
                                                        : journal::MakeBatteryAlarm(now, code, kProgram));
        } catch (...) {
            // Out of memory: nothing may unwind into the library; the line still shows.
        }
    }
    Post({ kind, static_cast<uint8_t>(code & 0xFF), now.time_since_epoch().count() });
}

void OnSystemEvent(uint32_t code)
{
    Arrived(Arrival::SystemEvent, code);
}

void OnBatteryAlarm(uint32_t code)
{
    Arrived(Arrival::BatteryAlarm, code);
}

void OnStopSignal(int signal)
{
    // A second signal while the first is still being handled ends at once.
    if (g_stopping.exchange(true)) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const int saved = errno;
    Post({ Arrival::Stop, 0, 0 });
    errno = saved;
}

// Called on the journal's own thread: one write, so it never tears a line of the main thread's.
void OnJournalError(const std::string& error)
{
    const std::string line
        = "ostrel-cli: the event journal cannot be written: " + ostrel::EscapeForTerminal(error) + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

class StopSignals {
public:
    StopSignals()
    {
        struct sigaction action { };
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &action, &m_previous[i]);
    }
    ~StopSignals()
    {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &m_previous[i], nullptr);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

private:
    static constexpr int kSignals[] = { SIGINT, SIGTERM, SIGHUP };
    struct sigaction m_previous[std::size(kSignals)] {};
};

// A range said as the user would write it. Not CLI::Range: NaN passes its
// comparisons, and its messages print the limits of the number type.
CLI::Validator Between(double min, double max, const std::string& what, bool whole = false)
{
    return CLI::Validator(
        [=](std::string& given) -> std::string {
            double value = 0;
            const char* end = given.data() + given.size();
            const auto [ptr, ec] = std::from_chars(given.data(), end, value);
            const bool ok = !given.empty() && ec == std::errc() && ptr == end && std::isfinite(value) && value >= min
                && value <= max && (!whole || value == std::floor(value));
            return ok ? std::string() : "\"" + given + "\" is not " + what;
        },
        "", "");
}

class WatchCommand : public Command {
public:
    void Define(CLI::App& verb) override
    {
        verb.add_option("--interval", m_interval, "Seconds between two readings (0.1 to 3600)")
            ->check(Between(0.1, 3600.0, "a number of seconds from 0.1 to 3600"));
        verb.add_option("--count", m_count, "End after this many readings (default: until interrupted)")
            ->check(Between(1, std::numeric_limits<int>::max(), "a whole number from 1 to 2147483647", true));
    }

    int Run(Context& context) override
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return context.Fail(kDeviceFailed, "cannot watch: no pipe");
        g_stopping.store(false);
        g_pipeWrite.store(fds[1]);
        std::string whyNot;
        journal::WriterOptions options;
        options.directory = journal::DefaultDirectory(&whyNot);
        options.onError = OnJournalError;
        const bool journaled = !options.directory.empty();
        if (!journaled)
            context.Note("events are not journaled: " + ostrel::EscapeForTerminal(whyNot));
        // Outlives the callbacks: it is let go only after Disconnect.
        journal::Writer writer(std::move(options));
        if (journaled)
            g_journal.store(&writer);
        StopSignals signals;
        // Registered before Connect, as the window's pages do.
        RegisterBatteryCallBackFunction(OnBatteryAlarm);
        RegisterSystemAlarmCallBackFunction(OnSystemEvent);

        int status = kDone;
        if (context.Connect())
            Loop(context, fds[0]);
        else
            status = kNoConnection;
        // Disconnect first: the library then has no reason to call back.
        context.Disconnect();
        g_journal.store(nullptr);
        g_pipeWrite.store(-1);
        ::close(fds[1]);
        ::close(fds[0]);
        return status;
    }

private:
    void Loop(Context& context, int pipeRead)
    {
        std::vector<const catalogue::Entry*> readings;
        for (const catalogue::Entry& entry : catalogue::Entries()) {
            if (entry.kind == catalogue::Kind::Reading)
                readings.push_back(&entry);
        }
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(m_interval));
        auto next = std::chrono::steady_clock::now();
        int shown = 0;
        for (;;) {
            if (std::chrono::steady_clock::now() >= next) {
                PrintReadings(context, ReadValues(readings));
                next += period;
                if (m_count > 0 && ++shown >= m_count)
                    return;
            }
            if (!context.Out())
                return; // standard output is gone (a closed pipe)
            const auto wait
                = std::chrono::duration_cast<std::chrono::milliseconds>(next - std::chrono::steady_clock::now());
            pollfd ready { pipeRead, POLLIN, 0 };
            ::poll(&ready, 1, static_cast<int>(std::max<int64_t>(0, wait.count()) + 1));
            Message message {};
            while (::read(pipeRead, &message, sizeof message) == static_cast<ssize_t>(sizeof message)) {
                if (message.kind == Arrival::Stop)
                    return;
                PrintEvent(context, message);
            }
        }
    }

    void PrintReadings(Context& context, const std::vector<Value>& values)
    {
        const std::string time = journal::FormatLocalTime(Now());
        if (context.Json()) {
            nlohmann::json document = nlohmann::json::object();
            for (const Value& value : values)
                document[std::string(value.entry->key)] = ValueJson(value);
            context.Emit({ { "time", time }, { "kind", "readings" }, { "values", document } });
            return;
        }
        std::string line = time;
        for (const Value& value : values)
            line += "  " + std::string(value.entry->key) + " " + ValueWords(value);
        context.Out() << line << std::endl;
    }

    void PrintEvent(Context& context, const Message& message)
    {
        const journal::TimePoint time { std::chrono::milliseconds(message.sinceEpochMs) };
        const bool battery = message.kind == Arrival::BatteryAlarm;
        const journal::Record record = battery ? journal::MakeBatteryAlarm(time, message.code, kProgram)
                                               : journal::MakeSystemEvent(time, message.code, kProgram);
        if (context.Json()) {
            context.Emit(RecordJson(record));
            return;
        }
        // In words as the pages show it: the Battery page joins an alarm's conditions.
        std::string line = journal::FormatLocalTime(time) + (battery ? "  battery alarm " : "  system event ")
            + std::to_string(record.code);
        const char* separator = battery ? " & " : ", ";
        for (size_t i = 0; i < record.conditions.size(); ++i)
            line += (i ? separator : ": ") + record.conditions[i];
        context.Out() << line << std::endl;
    }

    double m_interval = 1.0;
    int m_count = 0;
};

} // namespace

std::string WatchDetails()
{
    return "Each reading line holds every reading (ignition, supply voltage, frequency, power type, inputs,\n"
           "backup battery). System events and battery alarms are shown as they arrive, with the window's\n"
           "texts. With --json: one JSON object per line, flushed at once; events and alarms as the journal\n"
           "holds them (see 'ostrel-cli events --help'):\n"
           "  {\"time\": ..., \"kind\": \"readings\", \"values\": {...}}\n"
           "  {\"time\": ..., \"kind\": \"system_event\", \"code\": 2, \"conditions\": [\"Lower voltage\"], ...}\n"
           "  {\"time\": ..., \"kind\": \"battery_alarm\", \"code\": 3,\n"
           "   \"conditions\": [\"Low battery\", \"Over Temperature\"], \"program\": \"ostrel-cli\"}\n"
           "Every event and alarm is also added to the event journal (see 'ostrel-cli events --help').\n"
           "Ctrl+C, SIGTERM or SIGHUP end it cleanly (the device is disconnected); a second one ends it at once.";
}

std::unique_ptr<Command> MakeWatch()
{
    return std::make_unique<WatchCommand>();
}

} // namespace cli
