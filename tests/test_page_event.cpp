// The "Event" page: the time-stamped event log fed by the device library's
// callback on a thread of its own.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest/QTest>

#include "framework/callbackbridge.h"
#include "pages/devicecallbacks.h"
#include "pages/dialogconfigtab6.h"
#include "res/ids_tab6.h"
#include "res/resource.h"
#include "tests/support/announcements.h"
#include "tests/support/tempdir.h"
#include "tests/support/testsupport.h"

namespace {

using Page = CDialogConfigTab6;

// The four event texts in bit order: a type of 1 gives this one, 2, 4 and 8 the next three. The
// tests that expect several lines from one call rely on that order.
const QString kOverVoltage = QStringLiteral("Over voltage");
const QString kLowerVoltage = QStringLiteral("Lower voltage");
const QString kOverTemperature = QStringLiteral("Over temperature");
const QString kLowerTemperature = QStringLiteral("Lower temperature");

// Calls the callback on a short-lived thread and joins it, so on return the call has been made but
// the UI thread has not yet run what it queued. Tests use that gap to change things before
// FlushUiThread. A failed ASSERT leaves only this function, not the calling test.
void FireFromOtherThread(OstrelCallback callback, uint32_t type)
{
    ASSERT_NE(callback, nullptr);
    std::thread([callback, type] { callback(type); }).join();
}

// A local clock that moves on by one millisecond at every reading (one per line).
class SteppingClock {
public:
    explicit SteppingClock(QDateTime start)
        : m_next(std::move(start))
    {
    }
    // Returns the stored time and only then steps it, so the first reading is the start time
    // itself. The lock is there because the reading may come from a callback thread while the
    // test's own thread made the clock.
    QDateTime operator()()
    {
        std::lock_guard lock(m_lock);
        const QDateTime now = m_next;
        m_next = m_next.addMSecs(1);
        return now;
    }

private:
    std::mutex m_lock;
    QDateTime m_next;
};

// Puts a real page behind a real bridge and a fake device library. An event goes from the fake's
// registered callback through the bridge to the page's list, and the UI thread must be flushed
// before the list shows it. Members are destroyed in reverse order, so the page goes first, then
// the bridge, and the clock that the bridge reads goes last.
class EventPageTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The shell's part: the callbacks reach the pages through a bridge,
        // which stamps each call's lines with their arrival times.
        bridge.Subscribe(&pages::DeliverDeviceCallbacks);
        // The lambda follows the localClock pointer at each reading instead of holding a copy, so
        // a test can swap in another clock after SetUp and the next event uses it.
        bridge.SetClock([this] { return (*localClock)(); });
        CreateShown(page, IDD_DIALOG_CONFIG_TAB6);
        list = ControlAs<QListWidget>(page, IDC_LIST_EVENT);
    }

    // Delivers one call completely: after the join and the flush its lines are in the list. Two
    // Fire calls therefore never share a batch, unlike the calls made by FireBatch.
    void Fire(uint32_t type)
    {
        FireFromOtherThread(fakedev::SystemAlarmCallback(), type);
        FlushUiThread();
    }

    QStringList Lines() const
    {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }

    // The event text of each line, without its time stamp.
    QStringList Events() const
    {
        // Section 1 without an end runs to the end of the line, so everything after the first
        // separator is kept.
        QStringList events;
        for (const QString& line : Lines())
            events << line.section(QStringLiteral(" ==> "), 1);
        return events;
    }

    // Starts at 07:05:02:004 on 9 March, where month, day, hour, minute, second and millisecond
    // would all come out too short without zero padding.
    std::shared_ptr<SteppingClock> localClock
        = std::make_shared<SteppingClock>(QDateTime(QDate(2021, 3, 9), QTime(7, 5, 2, 4)));
    fw::CallbackBridge bridge;
    Page page;
    QListWidget* list = nullptr;
};

TEST_F(EventPageTest, InitialisationRegistersTheCallbackAndUnsortsTheList)
{
    EXPECT_EQ(g_pEventPage, &page);
    EXPECT_EQ(fakedev::SystemAlarmCallback(), &OnSystemAlarm);
    // Compares the whole list of calls, so any further device call made while the page is set up
    // fails the test too.
    EXPECT_EQ(CallNames(), std::vector<std::string> { "RegisterSystemAlarmCallBackFunction" });
    using namespace fw::style;
    EXPECT_EQ(WidgetStyle(list), Visible | Border | VScroll | TabStop | Notify | NoIntegralHeight)
        << "only the sort flag is removed";
    EXPECT_EQ(list->count(), 0);
}

struct EventCase {
    uint32_t type;
    QStringList events;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter.
void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << "type " << c.type;
}

class EventBits : public EventPageTest, public ::testing::WithParamInterface<EventCase> { };

TEST_P(EventBits, AddOneLinePerKnownBitInBitOrder)
{
    Fire(GetParam().type);
    EXPECT_EQ(Events(), GetParam().events);
}

// The type is a sum of bits: 5 is 1 + 4, the two "Over" events; 21 is 16 + 4 + 1 and gives the
// same two. 16 and 240 hold only bits 4 to 7 and add no line. 257 is 256 + 1 and leaves just bit
// 0.
INSTANTIATE_TEST_SUITE_P(Values, EventBits,
    ::testing::Values(EventCase { 1, { kOverVoltage } },
        EventCase { 15, { kOverVoltage, kLowerVoltage, kOverTemperature, kLowerTemperature } },
        EventCase { 5, { kOverVoltage, kOverTemperature } },
        EventCase { 21, { kOverVoltage, kOverTemperature } }, // bit 4 ignored
        EventCase { 0, {} }, EventCase { 16, {} }, EventCase { 240, {} },
        EventCase { 257, { kOverVoltage } })); // only the low 8 bits count

TEST_F(EventPageTest, EachLineCarriesItsOwnZeroPaddedTimeStamp)
{
    // One call with four bits takes four clock readings, :004 to :007, so the next call starts at
    // :008. A single stamp per call would give four equal times here.
    Fire(15);
    Fire(1);
    EXPECT_EQ(Lines(),
        (QStringList { "2021/03/09 07:05:02:004 ==> Over voltage", "2021/03/09 07:05:02:005 ==> Lower voltage",
            "2021/03/09 07:05:02:006 ==> Over temperature", "2021/03/09 07:05:02:007 ==> Lower temperature",
            "2021/03/09 07:05:02:008 ==> Over voltage" }));
}

TEST_F(EventPageTest, YearHasAtLeastFourDigits)
{
    localClock = std::make_shared<SteppingClock>(QDateTime(QDate(987, 1, 2), QTime(0, 0, 0, 0)));
    Fire(4);
    EXPECT_EQ(Lines(), QStringList { "0987/01/02 00:00:00:000 ==> Over temperature" });
}

TEST_F(EventPageTest, TimeIsReadWhenTheEventArrivesNotWhenItIsShown)
{
    // The stamp must be taken during this call. The clock is swapped to 2030 before the flush, so
    // a page that read the time while adding the line would show 2030 instead of 2021.
    FireFromOtherThread(fakedev::SystemAlarmCallback(), 1);
    localClock = std::make_shared<SteppingClock>(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    FlushUiThread();
    EXPECT_EQ(Lines(), QStringList { "2021/03/09 07:05:02:004 ==> Over voltage" });
}

TEST_F(EventPageTest, NewestLineBecomesTheCaretLineWithoutSelection)
{
    // Forty lines are meant to overflow the visible part of the list, so that the newest one is in
    // view only if the page scrolled to it.
    for (int i = 0; i < 40; ++i)
        Fire(2);
    ASSERT_EQ(list->count(), 40);
    EXPECT_EQ(list->currentRow(), 39);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualItemRect(list->item(39)))) << "scrolled into view";
}

TEST_F(EventPageTest, HoldsAtMost100LinesDroppingTheOldest)
{
    for (int i = 0; i < 100; ++i)
        Fire(1);
    ASSERT_EQ(list->count(), 100);
    // The stamps make each line unique, so this text shows that exactly one line went: after the
    // 101st event the line at index 1 must be at index 0.
    const QString formerSecond = list->item(1)->text();
    Fire(8);
    ASSERT_EQ(list->count(), 100);
    EXPECT_EQ(list->item(0)->text(), formerSecond);
    EXPECT_EQ(Events().last(), kLowerTemperature);
    EXPECT_EQ(list->currentRow(), 99);
}

// Calls that arrive before the UI thread wakes reach the page as one batch.
class EventBatch : public EventPageTest {
protected:
    // Makes the calls on one thread without a flush between them, so they wait together for the UI
    // thread. The counters are connected after the calls and before the single flush, so they
    // count just the list changes that this batch causes, not those of earlier Fire calls.
    void FireBatch(const std::vector<uint32_t>& types)
    {
        OstrelCallback callback = fakedev::SystemAlarmCallback();
        ASSERT_NE(callback, nullptr);
        std::thread([&] {
            for (uint32_t type : types)
                callback(type);
        }).join();
        // Starts the count afresh, because the members keep their values between calls of
        // FireBatch.
        inserts = removals = 0;
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [this] { ++inserts; });
        QObject::connect(list->model(), &QAbstractItemModel::rowsRemoved, list, [this] { ++removals; });
        FlushUiThread();
        QObject::disconnect(list->model(), nullptr, list, nullptr);
    }

    int inserts = 0;
    int removals = 0;
};

// The batch alone is ten times the limit, so none of the 40 earlier lines may survive. Call i is
// stamped i milliseconds after :044: call 900 gives :944, and as 900 % 4 is 0 it is "Over
// voltage"; call 999 gives 1,043 ms, which carries into the next second as 03:043.
TEST_F(EventBatch, AThousandEventsLeaveTheNewest100LinesWithTheLastOneTheCaret)
{
    for (int i = 0; i < 40; ++i)
        Fire(1); // 07:05:02:004 to :043
    // 1,000 calls stamped 07:05:02:044 onwards, one event each, cycling through the four.
    std::vector<uint32_t> types;
    for (int i = 0; i < 1000; ++i)
        types.push_back(1u << (i % 4));
    FireBatch(types);

    // A page that added or trimmed line by line would signal hundreds of insertions or removals
    // here.
    EXPECT_EQ(inserts, 1) << "the list changes once per batch";
    EXPECT_EQ(removals, 1);
    ASSERT_EQ(list->count(), 100);
    // Calls 900 to 999 of the batch: 07:05:02:944 to 07:05:03:043.
    EXPECT_EQ(list->item(0)->text(), "2021/03/09 07:05:02:944 ==> Over voltage");
    EXPECT_EQ(list->item(1)->text(), "2021/03/09 07:05:02:945 ==> Lower voltage");
    EXPECT_EQ(list->item(99)->text(), "2021/03/09 07:05:03:043 ==> Lower temperature");
    EXPECT_EQ(list->currentRow(), 99);
    EXPECT_TRUE(list->selectedItems().isEmpty());
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualItemRect(list->item(99)))) << "scrolled into view";
}

// 90 + 28 lines make 118, so 18 must go. The first one left is :004 + 18 = :022, and the 72 old
// lines that stay fill rows 0 to 71. The batch begins at row 72; its second call begins four rows
// later, at row 76.
TEST_F(EventBatch, ASmallBatchPushesOutOnlyWhatTheLimitNeeds)
{
    for (int i = 0; i < 90; ++i)
        Fire(2); // 07:05:02:004 to :093
    // Seven calls with all four bits: 28 lines stamped :094 to :121, one each.
    std::vector<uint32_t> types(7, 15);
    FireBatch(types);

    ASSERT_EQ(list->count(), 100);
    EXPECT_EQ(list->item(0)->text(), "2021/03/09 07:05:02:022 ==> Lower voltage") << "the oldest 18 went";
    EXPECT_EQ(list->item(71)->text(), "2021/03/09 07:05:02:093 ==> Lower voltage");
    EXPECT_EQ(list->item(72)->text(), "2021/03/09 07:05:02:094 ==> Over voltage");
    EXPECT_EQ(list->item(75)->text(), "2021/03/09 07:05:02:097 ==> Lower temperature");
    EXPECT_EQ(list->item(76)->text(), "2021/03/09 07:05:02:098 ==> Over voltage");
    EXPECT_EQ(list->item(99)->text(), "2021/03/09 07:05:02:121 ==> Lower temperature");
    EXPECT_EQ(list->currentRow(), 99);
}

TEST_F(EventBatch, CallsOfOtherSourcesInTheBatchAddNothing)
{
    FireBatch({ 4 });
    // Both values would add lines if the page took them for alarm types: 12 has bits 2 and 3 set,
    // 15 has all four. The source given to Post is what keeps them out of the log.
    fw::CallbackBridge::Post(fw::kDroppedCalls, 12);
    fw::CallbackBridge::Post(pages::kBatteryAlarmCallback, 15);
    FlushUiThread();
    EXPECT_EQ(Events(), QStringList { kOverTemperature });
}

TEST_F(EventPageTest, EventsWhileHiddenAreLogged)
{
    page.ShowWindow(SW_HIDE);
    Fire(3);
    page.ShowWindow(SW_SHOW);
    EXPECT_EQ(Events(), (QStringList { kOverVoltage, kLowerVoltage }));
}

// Each reporting thread stamps its lines with its own hour and a running
// millisecond count, so the lines tell which thread and which reading they came from.
TEST_F(EventPageTest, ConcurrentReportersArriveWholeAndInOrderWithTheCapHeld)
{
    // 4 threads with 30 calls of four lines each make 480 lines, well over the limit of 100, so
    // trimming goes on while the reporters run.
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 30;
    // Each reporter gets its own pair of these, starting at zero. The clock lambda can use them
    // without a capture because they have static-like storage, and it sees the reporter's values
    // only because the bridge reads the clock on the calling thread.
    thread_local int tl_thread = 0;
    thread_local int tl_reading = 0;
    bridge.SetClock([] {
        const int n = tl_reading++;
        // Spreads the count over minutes, seconds and milliseconds, so it would stay valid past
        // 999. The thread number becomes the hour: reading 119 of thread 2 is 02:00:00:119.
        return QDateTime(QDate(2021, 1, 1), QTime(tl_thread, n / 60000 % 60, n / 1000 % 60, n % 1000));
    });

    OstrelCallback callback = fakedev::SystemAlarmCallback();
    std::atomic<int> running { kThreads };
    std::vector<std::thread> reporters;
    for (int t = 0; t < kThreads; ++t) {
        reporters.emplace_back([&, t] {
            tl_thread = t + 1;
            for (int i = 0; i < kCallsPerThread; ++i)
                callback(15);
            // Counted down after the last call, so when the loop below sees zero, all calls have
            // been made.
            running.fetch_sub(1);
        });
    }
    // The UI thread drains while the reporters still report.
    int maxCount = 0;
    while (running.load() > 0) {
        FlushUiThread();
        // Looks at the list after each flush, so a limit that was exceeded for a while and trimmed
        // later would still be caught.
        maxCount = std::max(maxCount, list->count());
        std::this_thread::yield();
    }
    for (std::thread& t : reporters)
        t.join();
    // Calls made after the loop's last flush may still be waiting; without this one the newest
    // lines could be missing from the checks below.
    FlushUiThread();

    ASSERT_EQ(list->count(), 100);
    EXPECT_LE(maxCount, 100);
    static const QRegularExpression kLine(
        QStringLiteral("^2021/01/01 (\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d\\d) ==> (.+)$"));
    const QStringList cycle { kOverVoltage, kLowerVoltage, kOverTemperature, kLowerTemperature };
    // The last reading seen per thread, walking from the oldest line to the newest. A thread whose
    // lines were all pushed out has no entry and is not checked at the end; one that has an entry
    // must end at 30 * 4 - 1 = 119.
    std::map<int, int> lastReading;
    int previousThread = -1;
    int previousReading = -1;
    for (int i = 0; i < list->count(); ++i) {
        const QString line = list->item(i)->text();
        const QRegularExpressionMatch m = kLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int thread = m.captured(1).toInt();
        // Reverses the clock lambda's split to get the thread's running count back. As each call
        // takes four readings, the remainder by 4 is the bit whose event the line must name.
        const int reading = m.captured(2).toInt() * 60000 + m.captured(3).toInt() * 1000 + m.captured(4).toInt();
        // One reading per line, in bit order within each call.
        EXPECT_EQ(m.captured(5), cycle[reading % 4]) << line.toStdString();
        // In order per thread.
        auto it = lastReading.find(thread);
        // The first line found for a thread has nothing to compare with, as its older lines may
        // have been dropped.
        if (it != lastReading.end()) {
            EXPECT_GT(reading, it->second) << line.toStdString();
        }
        lastReading[thread] = reading;
        // The four lines of one call stay together.
        if (reading % 4 != 0 && i > 0) {
            EXPECT_EQ(thread, previousThread) << line.toStdString();
            EXPECT_EQ(reading, previousReading + 1) << line.toStdString();
        }
        previousThread = thread;
        previousReading = reading;
    }
    // The last line of every thread is the newest it reported.
    for (const auto& [thread, reading] : lastReading)
        EXPECT_EQ(reading, kCallsPerThread * 4 - 1) << "thread " << thread;
}

// Creating a second page makes it the one that hears events. One event is queued before it is
// destroyed and one is fired after, and neither may turn up anywhere: the fixture's page does not
// take the role back.
TEST_F(EventPageTest, EventAfterThePageIsGoneReachesNothing)
{
    auto other = std::make_unique<Page>();
    other->SetServices(services);
    ASSERT_TRUE(other->Create(IDD_DIALOG_CONFIG_TAB6, nullptr));
    // Fetched while the page lives, so that the test can still call it afterwards, as a library
    // thread holding the pointer would.
    OstrelCallback callback = fakedev::SystemAlarmCallback();
    FireFromOtherThread(callback, 15); // queued for the page, not yet run
    other.reset();
    EXPECT_EQ(g_pEventPage, nullptr);
    FireFromOtherThread(callback, 15);
    FlushUiThread();
    EXPECT_EQ(list->count(), 0) << "the fixture's page is not the one registered last";
}

// The library keeps reporting from its thread while pages come and go: each
// page hears the events while it lives, none after, and nothing is touched
// twice at once (the sanitizers watch; many rounds give them the chance).
TEST_F(EventPageTest, EventsRacingThePageDestructionAreSafe)
{
    OstrelCallback callback = fakedev::SystemAlarmCallback();
    ASSERT_NE(callback, nullptr);
    std::atomic<bool> stop { false };
    std::thread library([&] {
        while (!stop.load()) {
            callback(15);
            std::this_thread::yield();
        }
    });
    // A failed ASSERT returns from the test early, and destroying a std::thread that is still
    // joinable ends the process. This guard is declared after the flag and the thread, so it is
    // destroyed before them and stops and joins on every way out of the scope.
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner()
        {
            stop = true;
            thread.join();
        }
    } joiner { stop, library };

    for (int round = 0; round < 20; ++round) {
        auto other = std::make_unique<Page>();
        other->SetServices(services);
        ASSERT_TRUE(other->Create(IDD_DIALOG_CONFIG_TAB6, nullptr));
        auto* otherList = ControlAs<QListWidget>(*other, IDC_LIST_EVENT);
        ASSERT_NE(otherList, nullptr);
        // Half a minute per round at most, so a page that hears nothing becomes a failed test
        // instead of an endless loop.
        const QDeadlineTimer limit(30000);
        while (otherList->count() == 0 && !limit.hasExpired()) {
            FlushUiThread();
            std::this_thread::yield();
        }
        ASSERT_GT(otherList->count(), 0) << "round " << round << ": the page heard nothing";
        FlushUiThread();
        other.reset(); // while events keep coming, some already on their way
        EXPECT_EQ(g_pEventPage, nullptr);
        // Runs what was queued for the page just destroyed, before the next round registers a new
        // one.
        FlushUiThread();
    }
    EXPECT_EQ(list->count(), 0) << "the fixture's page is not the one registered last";
}

// What screen readers hear of system events: on the virtual clock, at most
// one announcement a second, the first of a quiet spell at once.
struct Firing {
    // Absolute time on the virtual clock, not a delay since the previous firing, so a case must
    // list its firings in ascending order.
    int64_t atMs;
    uint32_t type;
};

struct AnnouncementCase {
    const char* name;
    std::vector<Firing> firings;
    std::vector<std::pair<int64_t, const char*>> expected; // (when, what)
};

void PrintTo(const AnnouncementCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventAnnouncements : public EventPageTest, public ::testing::WithParamInterface<AnnouncementCase> {
protected:
    AnnouncementRecorder heard { [this] { return clock.Now(); } };
};

TEST_P(EventAnnouncements, AreSpacedAndCounted)
{
    for (const Firing& firing : GetParam().firings) {
        // Advances by the difference between the firing's time and now, so announcements that fall
        // due in between are made, with their own times, before the event is fired.
        clock.Advance(firing.atMs - clock.Now());
        Fire(firing.type);
    }
    // Long enough for a collected announcement to come out at the end of its second, and for any
    // surplus one to show up as well.
    clock.Advance(5000);
    std::vector<std::pair<int64_t, QString>> heardWhen;
    for (const Announced& a : heard.announced)
        heardWhen.emplace_back(a.atMs, a.text);
    std::vector<std::pair<int64_t, QString>> expected;
    for (const auto& [at, text] : GetParam().expected)
        expected.emplace_back(at, QString::fromUtf8(text));
    EXPECT_EQ(heardWhen, expected);
}

// Events are counted per bit, not per call, and the count is left out when it is one. In the
// fourth case 8, 2 and 8 follow the first announcement: three events, two names, and "Lower
// voltage" leads by bit order though it came later. In the last case 16 and 240 hold no known bit,
// so they neither speak nor start the one-second spacing; 0x14 is 16 + 4 and is told at once, as
// one event.
INSTANTIATE_TEST_SUITE_P(Cases, EventAnnouncements,
    ::testing::Values(AnnouncementCase { "OneEventAtOnce", { { 0, 2 } }, { { 0, "Lower voltage" } } },
        AnnouncementCase { "ThoseWithinTheSecondTogetherAtItsEnd", { { 0, 1 }, { 100, 2 }, { 400, 2 }, { 900, 2 } },
            { { 0, "Over voltage" }, { 1000, "Lower voltage; 3 system events" } } },
        AnnouncementCase { "OneCallWithTwoEventsNamesBothInBitOrder", { { 0, 5 } },
            { { 0, "Over voltage, Over temperature; 2 system events" } } },
        AnnouncementCase { "EachKindNamedOnce", { { 0, 8 }, { 300, 8 }, { 500, 2 }, { 600, 8 } },
            { { 0, "Lower temperature" }, { 1000, "Lower voltage, Lower temperature; 3 system events" } } },
        AnnouncementCase { "AfterAQuietSecondTheNextAtOnce", { { 0, 2 }, { 2500, 4 } },
            { { 0, "Lower voltage" }, { 2500, "Over temperature" } } },
        AnnouncementCase {
            "OnlyTheirKnownBitsCount", { { 0, 16 }, { 100, 240 }, { 200, 0x14 } }, { { 200, "Over temperature" } } }),
    [](const auto& info) { return std::string(info.param.name); });

// 200 events 50 ms apart fill 10 seconds. Announcements at 0, 1000 and so on up to 10000 ms make
// 11, the upper bound checked below, and their counts must add up to 200.
TEST_F(EventPageTest, AStormIsToldOnceASecondWithEveryEventCounted)
{
    AnnouncementRecorder heard([this] { return clock.Now(); });
    constexpr int kEvents = 200;
    for (int i = 0; i < kEvents; ++i) {
        Fire(2);
        clock.Advance(50);
    }
    clock.Advance(3000);
    ASSERT_FALSE(heard.announced.empty());
    int64_t told = 0;
    // The count is an optional group. When it is missing, the announcement stands for a single
    // event, which is why an empty capture adds 1 to the sum.
    static const QRegularExpression kCount(QStringLiteral("^Lower voltage(?:; (\\d+) system events)?$"));
    for (size_t i = 0; i < heard.announced.size(); ++i) {
        const QRegularExpressionMatch m = kCount.match(heard.announced[i].text);
        ASSERT_TRUE(m.hasMatch()) << heard.announced[i].text.toStdString();
        told += m.captured(1).isEmpty() ? 1 : m.captured(1).toInt();
        if (i > 0) {
            EXPECT_GE(heard.announced[i].atMs - heard.announced[i - 1].atMs, 1000);
        }
    }
    EXPECT_EQ(told, kEvents);
    EXPECT_LE(heard.announced.size(), 11u);
    // The timer must not go on running once a spacing period has passed with nothing to tell; the
    // 3 seconds above leave time for that.
    EXPECT_FALSE(clock.IsArmed(&page, Page::kTimerAnnouncement)) << "quiet: the spacing ended";
}

// The list's context menu and Ctrl+C.
class EventListCommands : public EventPageTest {
protected:
    // Type 6 is 2 + 4, so the two calls give three lines, the ones held in kLine0 to kLine2.
    void SetUp() override
    {
        EventPageTest::SetUp();
        Fire(1);
        Fire(6);
    }

    QAction* Command(const QString& text) const
    {
        for (QAction* action : list->actions()) {
            if (action->text() == text)
                return action;
        }
        // ASSERT macros need a function that returns void, so a missing command is reported this
        // way.
        ADD_FAILURE() << "no command " << text.toStdString();
        return nullptr;
    }

    // The menu as it pops up, closed again at once.
    std::vector<std::pair<QString, bool>> MenuItems()
    {
        std::vector<std::pair<QString, bool>> items;
        // Set up before the event is sent, because the menu is on screen only while sendEvent
        // handles it. The timer then fires inside the menu's event loop, reads the actions and
        // closes it, which lets sendEvent return with items filled.
        QTimer::singleShot(0, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* action : menu->actions())
                    items.emplace_back(action->text(), action->isEnabled());
                menu->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), list->viewport()->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(list->viewport(), &event);
        return items;
    }

    const QString kLine0 = QStringLiteral("2021/03/09 07:05:02:004 ==> Over voltage");
    const QString kLine1 = QStringLiteral("2021/03/09 07:05:02:005 ==> Lower voltage");
    const QString kLine2 = QStringLiteral("2021/03/09 07:05:02:006 ==> Over temperature");
};

TEST_F(EventListCommands, MenuOffersCopyOnlyWithASelection)
{
    EXPECT_EQ(MenuItems(),
        (std::vector<std::pair<QString, bool>> { { "Copy", false }, { "Copy All", true }, { "Export CSV...", true } }));
    // ClearAndSelect makes row 1 both the caret line and the selection. The caret alone, which the
    // newest line already has, does not enable Copy.
    list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(MenuItems(),
        (std::vector<std::pair<QString, bool>> { { "Copy", true }, { "Copy All", true }, { "Export CSV...", true } }));
    EXPECT_EQ(Command(QStringLiteral("Copy"))->shortcut(), QKeySequence(QKeySequence::Copy));
    EXPECT_TRUE(Command(QStringLiteral("Copy"))->isShortcutVisibleInContextMenu());
}

TEST_F(EventListCommands, CopyTakesTheSelectedLineAndCopyAllEveryLine)
{
    // A known text on the clipboard makes it visible that Copy left it alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    Command(QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before")) << "nothing selected, nothing copied";

    list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    Fire(8); // the caret moves to the new line; the selection stays
    Command(QStringLiteral("Copy"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kLine1);

    Command(QStringLiteral("Copy All"))->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
        QStringList({ kLine0, kLine1, kLine2, QStringLiteral("2021/03/09 07:05:02:007 ==> Lower temperature") })
            .join('\n'));
}

TEST_F(EventListCommands, CtrlCCopiesTheSelectionNotTheCaretLine)
{
    // Key events and shortcuts depend on the active window and the focus, so both are settled
    // before the key is sent.
    list->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(list->window()));
    list->setFocus();
    list->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    Fire(8); // the caret is now the newest line
    // Emptied so that the text checked below can only come from this key press.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kLine0);
}

TEST_F(EventListCommands, ExportWritesTheLinesAsCsvAndSaysSo)
{
    const TempDir tmp("ostrel-events");
    const QString path = QString::fromStdString(tmp / "events.csv");
    // One answer for two exports: the first takes this path, and the second, at the end of the
    // test, finds none left and counts as cancelled.
    files.answers = { path };
    const std::vector<std::string> callsBefore = CallNames();
    Command(QStringLiteral("Export CSV..."))->trigger();

    ASSERT_EQ(files.shown.size(), 1u);
    EXPECT_TRUE(files.shown[0].suggestedName.endsWith(QStringLiteral(".csv")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file ends with a newline, so the split gives an empty fifth element after the header and
    // the three lines.
    const QStringList rows = QString::fromUtf8(file.readAll()).split('\n');
    // Local times as Live Readings writes them; the zone is the test machine's.
    ASSERT_EQ(rows.size(), 5) << "header, three lines, the last newline";
    EXPECT_EQ(rows[0], QStringLiteral("time,event"));
    const char* const expected[] = { "^2021-03-09T07:05:02\\.004[+-]\\d\\d:\\d\\d,Over voltage$",
        "^2021-03-09T07:05:02\\.005[+-]\\d\\d:\\d\\d,Lower voltage$",
        "^2021-03-09T07:05:02\\.006[+-]\\d\\d:\\d\\d,Over temperature$" };
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(QRegularExpression(QString::fromUtf8(expected[i])).match(rows[i + 1]).hasMatch())
            << rows[i + 1].toStdString();
    }
    EXPECT_EQ(rows[4], QString());
    EXPECT_EQ(status.texts, std::vector<QString> { QStringLiteral("Saved events.csv") });
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(CallNames(), callsBefore) << "no device call";

    // Cancelled: nothing written, nothing said.
    Command(QStringLiteral("Export CSV..."))->trigger();
    EXPECT_EQ(files.shown.size(), 2u);
    EXPECT_EQ(status.texts.size(), 1u);
}

TEST_F(EventListCommands, AFileThatCannotBeWrittenGivesAMessageBox)
{
    const TempDir tmp("ostrel-events");
    // The folder in this path is never created, so opening the file fails after the dialog has
    // been answered. The failure must give one warning box and no "Saved" text.
    const QString path = QString::fromStdString(tmp / "no-such-folder/events.csv");
    files.answers = { path };
    Command(QStringLiteral("Export CSV..."))->trigger();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Could not write %1.").arg(path));
    EXPECT_EQ(boxes.shown[0].icon, fw::MessageBoxIcon::Warning);
    EXPECT_TRUE(status.texts.empty());
}

} // namespace
