// watch: readings at an interval, and every system event and battery alarm as
// it arrives, until interrupted. The device library calls back on its own
// thread and signals arrive anywhere: both only write a small record into a
// pipe, and the main loop does all the printing.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <ostream>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "commands.h"
#include "device/ostrel.h"
#include "text.h"
#include "values.h"

namespace cli {

namespace {

enum class Record : uint8_t { SystemEvent, BatteryAlarm, Stop };

struct Message {
    Record kind;
    uint8_t code;
    int64_t sinceEpochNs;
};
static_assert(sizeof(Message) <= PIPE_BUF, "one write must stay atomic");

std::atomic<int> g_pipeWrite { -1 };
std::atomic<bool> g_stopping { false };

void Post(Record kind, uint32_t code)
{
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const Message message { kind, static_cast<uint8_t>(code & 0xFF),
        int64_t { now.tv_sec } * 1000000000 + now.tv_nsec };
    const int fd = g_pipeWrite.load();
    if (fd >= 0) {
        // Never blocks the library: a full pipe drops the record.
        [[maybe_unused]] const ssize_t n = ::write(fd, &message, sizeof message);
    }
}

void OnSystemEvent(uint32_t code)
{
    Post(Record::SystemEvent, code);
}

void OnBatteryAlarm(uint32_t code)
{
    Post(Record::BatteryAlarm, code);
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
    Post(Record::Stop, 0);
    errno = saved;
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

std::string Stamp(int64_t sinceEpochNs)
{
    return text::IsoLocalTime(std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(sinceEpochNs))));
}

int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

class WatchCommand : public Command {
public:
    void Define(CLI::App& verb) override
    {
        verb.add_option("--interval", m_interval, "Seconds between two readings (0.1 to 3600)")
            ->check(CLI::Range(0.1, 3600.0));
        verb.add_option("--count", m_count, "End after this many readings (default: until interrupted)")
            ->check(CLI::PositiveNumber);
    }

    int Run(Context& context) override
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
            return context.Fail(kDeviceFailed, "cannot watch: no pipe");
        g_stopping.store(false);
        g_pipeWrite.store(fds[1]);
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
                if (message.kind == Record::Stop)
                    return;
                PrintEvent(context, message);
            }
        }
    }

    void PrintReadings(Context& context, const std::vector<Value>& values)
    {
        const std::string time = Stamp(NowNs());
        if (context.Json()) {
            nlohmann::json document = nlohmann::json::object();
            for (const Value& value : values)
                document[std::string(value.entry->key)] = ValueJson(value);
            context.Emit({ { "time", time }, { "type", "readings" }, { "values", document } });
            return;
        }
        std::string line = time;
        for (const Value& value : values)
            line += "  " + std::string(value.entry->key) + " " + ValueWords(value);
        context.Out() << line << std::endl;
    }

    void PrintEvent(Context& context, const Message& message)
    {
        const std::string time = Stamp(message.sinceEpochNs);
        const bool battery = message.kind == Record::BatteryAlarm;
        std::vector<std::string_view> texts;
        if (battery) {
            if (const auto alarm = catalogue::BatteryAlarmText(message.code))
                texts.push_back(*alarm);
        } else {
            texts = catalogue::SystemEventTexts(message.code);
        }
        if (context.Json()) {
            nlohmann::json document = { { "time", time }, { "type", battery ? "battery_alarm" : "system_event" },
                { "code", message.code }, { "texts", texts } };
            context.Emit(document);
            return;
        }
        std::string line = time + (battery ? "  battery alarm " : "  system event ") + std::to_string(message.code);
        for (size_t i = 0; i < texts.size(); ++i)
            line += (i ? ", " : ": ") + std::string(texts[i]);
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
           "texts. With --json: one JSON object per line, flushed at once:\n"
           "  {\"time\": ..., \"type\": \"readings\", \"values\": {...}}\n"
           "  {\"time\": ..., \"type\": \"system_event\", \"code\": 2, \"texts\": [\"Lower voltage\"]}\n"
           "  {\"time\": ..., \"type\": \"battery_alarm\", \"code\": 1, \"texts\": [\"Low battery\"]}\n"
           "Ctrl+C, SIGTERM or SIGHUP end it cleanly (the device is disconnected); a second one ends it at once.";
}

std::unique_ptr<Command> MakeWatch()
{
    return std::make_unique<WatchCommand>();
}

} // namespace cli
