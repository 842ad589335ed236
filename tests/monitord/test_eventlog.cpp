// One log line per event: its words, code, readings and priority for each
// kind, and the structured entry journald gets instead when it reads the
// daemon's standard error.
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <utility>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "monitord/eventlog.h"
#include "monitord/journald.h"
#include "monitord/monitor.h"
#include "tests/fakedevice/fakedevice.h"
#include "tests/monitord/monitordtest.h"
#include "tests/support/tempdir.h"

namespace {

using namespace monitord;
using namespace monitordtest;

using Line = std::pair<int, std::string>; // priority, text

// Keeps the priority beside the text. The mutex lets the logger be called from a thread other than
// the test's; the sink holds a plain pointer to the recorder, which must outlive whatever logs
// through it.
class LineRecorder {
public:
    Logger Sink()
    {
        return [this](Priority priority, const std::string& text) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(static_cast<int>(priority), text);
        };
    }
    // Returns a copy made under the lock, so the caller can compare it while more lines arrive.
    std::vector<Line> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<Line> m_lines;
};

// Members are public because the table's act functions get the fixture by reference and drive it
// from outside the class.
class EventLogTest : public testing::Test {
public:
    void SetUp() override
    {
        // The device has to answer before the monitor starts, or the first readings would not be
        // those in kNow.
        Answer();
        EventLogOptions eventOptions;
        eventOptions.log = lines.Sink();
        events = std::make_unique<EventLog>(std::move(eventOptions));
        MonitorOptions options;
        options.now = clock.Source();
        options.log = log.Sink();
        // The monitor gets a plain pointer and the fixture keeps ownership, so the event log must
        // exist before the monitor and outlive it.
        options.events = events.get();
        monitor = std::make_unique<Monitor>(std::move(options));
        monitor->Start();
        // Runs what is due at time 0, so that readings are there to be quoted before a case acts.
        RunUntil(0);
    }
    void TearDown() override
    {
        monitor->Stop();
        monitor.reset();
        fakedev::Reset();
    }
    // The device as it answers in every case.
    void Answer()
    {
        // Also clears failures set by a case, which is how LostThenRestored brings the device back
        // with a second call.
        fakedev::Reset();
        fakedev::SetTimeSource(clock.Source());
        fakedev::SetReply("GetSupplyVoltage", { 1, { 15200 } });
        fakedev::SetReply("GetIgnitionStatus", { 1, { 1 } });
        fakedev::SetReply("GetBackupBatteryVoltage", { 1, { 3900 } });
        fakedev::SetReply("GetBackupBatteryTemperature", { 1, { 41 } });
    }
    // Plays the daemon's loop without waiting: Tick does what is due and returns the time of the
    // next work, and the clock jumps there. Work due exactly at the given time is still done; the
    // loop ends at the first due time beyond it.
    void RunUntil(int64_t until)
    {
        for (;;) {
            const int64_t due = monitor->Tick();
            if (due > until)
                break;
            // A due time already past must not turn the clock back.
            clock.ms.store(std::max(due, clock.ms.load()));
        }
        clock.ms.store(until);
    }
    std::vector<Line> Logged()
    {
        // Waits for pushed events to be written; reading the lines without it could miss the
        // latest.
        events->Flush();
        return lines.Lines();
    }

    // Members are destroyed from the last to the first, so the monitor and the event log go before
    // the recorders and the clock their callbacks point to.
    VirtualClock clock;
    LogRecorder log;
    LineRecorder lines;
    std::unique_ptr<EventLog> events;
    std::unique_ptr<Monitor> monitor;
};

// The readings of Answer in words: 15200 becomes 15.2 V, 3900 becomes 3.9 V, and an ignition
// status of 1 becomes ON.
const std::string kNow
    = "Input Voltage 15.2 V, Ignition ON, Backup Battery Voltage 3.9 V, Backup Battery Temperature 41°C";

struct EventCase {
    const char* name;
    std::function<void(EventLogTest&)> act;
    std::vector<Line> expected;
};

// Makes an act for a table entry. The callback is fetched when the act runs, not when the table is
// built, since only a started monitor has registered one.
const auto SystemEvent = [](uint32_t code) { return [code](EventLogTest&) { fakedev::SystemAlarmCallback()(code); }; };
const auto BatteryAlarm = [](uint32_t code) { return [code](EventLogTest&) { fakedev::BatteryCallback()(code); }; };

class EventLines : public EventLogTest, public testing::WithParamInterface<EventCase> { };

TEST_P(EventLines, SayWhatHappenedWithCodeReadingsAndPriority)
{
    GetParam().act(*this);
    EXPECT_EQ(Logged(), GetParam().expected);
}

// Priorities are syslog's, where a smaller number is more severe. 0x105 is 256 + 4 + 1: the
// unnamed 256 is dropped, and the 4 and the 1 give a line each, both showing code 5. Battery codes
// work differently: 3 is a single line naming both causes, and 7, with a bit unknown, still gives
// a line where the system code 16 gives none.
INSTANTIATE_TEST_SUITE_P(Kinds, EventLines,
    testing::Values(
        EventCase { "OverVoltage", SystemEvent(1), { { 3, "Over voltage (system event code 1): " + kNow } } },
        EventCase { "LowerVoltage", SystemEvent(2), { { 4, "Lower voltage (system event code 2): " + kNow } } },
        EventCase { "OverTemperature", SystemEvent(4), { { 3, "Over temperature (system event code 4): " + kNow } } },
        EventCase { "LowerTemperature", SystemEvent(8), { { 4, "Lower temperature (system event code 8): " + kNow } } },
        // One line per event a code carries; bits the device does not name, none.
        EventCase { "TwoAtOnce", SystemEvent(0x105),
            { { 3, "Over voltage (system event code 5): " + kNow },
                { 3, "Over temperature (system event code 5): " + kNow } } },
        EventCase { "NoneNamed", SystemEvent(16), {} },
        EventCase { "LowBattery", BatteryAlarm(1), { { 2, "Battery alarm Low battery (code 1): " + kNow } } },
        EventCase { "BatteryTooHot", BatteryAlarm(2), { { 2, "Battery alarm Over Temperature (code 2): " + kNow } } },
        EventCase { "BatteryBoth", BatteryAlarm(3),
            { { 2, "Battery alarm Low battery & Over Temperature (code 3): " + kNow } } },
        EventCase {
            "BatteryUnknown", BatteryAlarm(7), { { 2, "Battery alarm of an unknown kind (code 7): " + kNow } } },
        EventCase { "IgnitionOff",
            [](EventLogTest& t) {
                // Nothing calls back for the ignition; the change from 1 to 0 is noticed by
                // polling, so time has to pass. The readings in the line must already show the new
                // state.
                fakedev::SetReply("GetIgnitionStatus", { 1, { 0 } });
                t.RunUntil(1000);
            },
            { { 4,
                "Ignition OFF (code 0): Input Voltage 15.2 V, Ignition OFF, Backup Battery Voltage 3.9 V, "
                "Backup Battery Temperature 41°C" } } },
        EventCase { "LostThenRestored",
            [](EventLogTest& t) {
                for (const auto* getter : PolledGetters())
                    fakedev::Fail(getter->function);
                // Time enough for three failed polls in a row after the good one at 0. The fourth
                // second then holds the retry that finds the device answering again.
                t.RunUntil(3000);
                t.Answer();
                t.RunUntil(4000);
            },
            { { 4,
                  "device lost: 3 polls in a row read fewer than half of the device's functions; trying again with "
                  "growing waits up to 60 s" },
                { 5, "device restored: " + kNow } } }),
    [](const testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

TEST_F(EventLogTest, LostAndRestoredAreSaidOnceNotAlsoByTheMonitor)
{
    for (const auto* getter : PolledGetters())
        fakedev::Fail(getter->function);
    RunUntil(3000);
    EXPECT_EQ(Logged().size(), 1u);
    // The monitor has a log of its own, recorded apart from the events, and must leave the loss to
    // the event log.
    EXPECT_FALSE(log.Contains("device lost"));
}

// A datagram socket where journald's would be.
class FakeJournal {
public:
    explicit FakeJournal(const std::string& path)
        : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. The address was zeroed before, so the
        // path stays terminated.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    ~FakeJournal() { ::close(m_fd); }
    // The next datagram waiting, or empty.
    std::string Receive()
    {
        std::string buffer(65536, '\0');
        // Does not wait: with nothing queued, recv returns -1 and the result is empty. Callers
        // must therefore flush the event log before they look.
        const ssize_t n = ::recv(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return buffer;
    }

private:
    int m_fd;
};

// Splits NAME=value lines and keeps their order. Expects each field to end in a line feed and no
// value to contain one; the length-prefixed form is tested separately.
std::vector<std::pair<std::string, std::string>> Fields(const std::string& datagram)
{
    std::vector<std::pair<std::string, std::string>> fields;
    size_t start = 0;
    while (start < datagram.size()) {
        const size_t end = datagram.find('\n', start);
        const std::string line = datagram.substr(start, end - start);
        const size_t equals = line.find('=');
        fields.emplace_back(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

TEST(JournalNative, AnEventIsOneStructuredEntryAndNoLine)
{
    TempDir dir;
    FakeJournal journal(dir / "socket");
    LineRecorder lines;
    EventLogOptions options;
    options.native = true;
    options.socketPath = dir / "socket";
    options.log = lines.Sink();
    EventLog events(options);
    // The first text goes into the message after the code, while the name and value pairs at the
    // end become fields of their own.
    events.Push({ "over_voltage", 1, "Input Voltage 15.2 V", "",
        { { "OSTREL_SUPPLY_VOLTAGE", "15.200" }, { "OSTREL_IGNITION", "1" } } });
    events.Flush();
    const auto fields = Fields(journal.Receive());
    const std::vector<std::pair<std::string, std::string>> expected {
        { "MESSAGE", "Over voltage (system event code 1): Input Voltage 15.2 V" },
        { "PRIORITY", "3" },
        { "SYSLOG_IDENTIFIER", "ostrel-monitord" },
        { "MESSAGE_ID", std::string(MessageIdOf("over_voltage")) },
        { "OSTREL_EVENT", "over_voltage" },
        { "OSTREL_CODE", "1" },
        { "OSTREL_SUPPLY_VOLTAGE", "15.200" },
        { "OSTREL_IGNITION", "1" },
    };
    // Compared as a list, so the order of the fields counts as well as their contents.
    EXPECT_EQ(fields, expected);
    EXPECT_TRUE(lines.Lines().empty());
    // Nothing more is queued, so the event went out as a single datagram.
    EXPECT_EQ(journal.Receive(), "");
}

TEST(JournalNative, WithJournaldGoneTheLineStillReachesStandardError)
{
    TempDir dir;
    LineRecorder lines;
    EventLogOptions options;
    options.native = true;
    // No socket is bound to this path, so sending fails and the event has to fall back to the
    // logger. With code 0 and no readings the line is the bare words, without a code or a colon.
    options.socketPath = dir / "nobody";
    options.log = lines.Sink();
    EventLog events(options);
    events.Push({ "device_restored", 0, "", "", {} });
    events.Flush();
    EXPECT_EQ(lines.Lines(), (std::vector<Line> { { 5, "device restored" } }));
}

// The table users select by: every kind there, each with its own id, as the daemon sends it.
TEST(JournalNative, TheMessageIdsAreTheDocumentedOnes)
{
    std::ifstream doc(std::string(OSTREL_SOURCE_DIR) + "/docs/monitoring-daemon.md");
    ASSERT_TRUE(doc) << "no docs/monitoring-daemon.md";
    // Matches only rows of exactly two cells, a kind and 32 lowercase hex digits. Headings and
    // other tables in the document are passed over.
    const std::regex row(R"(^\| `([a-z_]+)` \| `([0-9a-f]{32})` \|$)");
    std::set<std::string> kinds;
    std::set<std::string> ids;
    for (std::string line; std::getline(doc, line);) {
        std::smatch match;
        if (!std::regex_match(line, match, row))
            continue;
        EXPECT_EQ(MessageIdOf(match[1].str()), match[2].str()) << match[1];
        kinds.insert(match[1]);
        ids.insert(match[2]);
    }
    const std::set<std::string> expected { "over_voltage", "lower_voltage", "over_temperature", "lower_temperature",
        "battery_alarm", "ignition_on", "ignition_off", "device_lost", "device_restored" };
    EXPECT_EQ(kinds, expected);
    // Ids are gathered in a set, so two kinds sharing one would leave fewer than nine.
    EXPECT_EQ(ids.size(), expected.size());
}

TEST(JournalNative, AValueWithALineFeedGoesWithItsLength)
{
    // Journald's form for such a value is the name, a line feed, the length as 64 bits with the
    // low byte first, the value and a line feed: 4 + 8 + 8 + 3 + 1 = 24 bytes. The 24 must be
    // given, or the string would end at the first zero byte of the length.
    EXPECT_EQ(JournalDatagram({ { "A", "1" }, { "MESSAGE", "x\ny" } }),
        std::string("A=1\nMESSAGE\n\x03\0\0\0\0\0\0\0x\ny\n", 24));
}

TEST(JournalStream, MatchesOnlyTheDeviceAndInodeOfTheDescriptor)
{
    TempDir dir;
    const int fd = ::open((dir / "file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    struct stat st { };
    ASSERT_EQ(::fstat(fd, &st), 0);
    const std::string device = std::to_string(st.st_dev);
    const std::string inode = std::to_string(st.st_ino);
    EXPECT_TRUE(JournalStreamIs((device + ":" + inode).c_str(), fd));
    // Near misses: another inode, the two numbers swapped, a trailing character, no colon, nothing
    // at all and a colon alone. The text has to match as a whole, not just begin correctly.
    for (const std::string& other : { device + ":" + std::to_string(st.st_ino + 1), inode + ":" + device,
             device + ":" + inode + "x", device + inode, std::string(), std::string(":") })
        EXPECT_FALSE(JournalStreamIs(other.c_str(), fd)) << other;
    // A null pointer is what getenv returns for an unset variable, and it has to count as no
    // match.
    EXPECT_FALSE(JournalStreamIs(nullptr, fd));
    ::close(fd);
}

} // namespace
