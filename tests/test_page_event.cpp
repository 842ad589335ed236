// The "Event" page: the time-stamped event log fed by the device library's
// callback on a thread of its own.
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <QAbstractItemModel>
#include <QDeadlineTimer>
#include <QListWidget>
#include <QRegularExpression>

#include "framework/callbackbridge.h"
#include "pages/devicecallbacks.h"
#include "pages/dialogconfigtab6.h"
#include "res/ids_tab6.h"
#include "res/resource.h"
#include "tests/support/testsupport.h"

namespace {

using Page = CDialogConfigTab6;

const QString kOverVoltage = QStringLiteral("Over voltage");
const QString kLowerVoltage = QStringLiteral("Lower voltage");
const QString kOverTemperature = QStringLiteral("Over temperature");
const QString kLowerTemperature = QStringLiteral("Lower temperature");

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

class EventPageTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        // The shell's part: the callbacks reach the pages through a bridge,
        // which stamps each call's lines with their arrival times.
        bridge.Subscribe(&pages::DeliverDeviceCallbacks);
        bridge.SetClock([this] { return (*localClock)(); });
        CreateShown(page, IDD_DIALOG_CONFIG_TAB6);
        list = ControlAs<QListWidget>(page, IDC_LIST_EVENT);
    }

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
        QStringList events;
        for (const QString& line : Lines())
            events << line.section(QStringLiteral(" ==> "), 1);
        return events;
    }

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

INSTANTIATE_TEST_SUITE_P(Values, EventBits,
    ::testing::Values(EventCase { 1, { kOverVoltage } },
        EventCase { 15, { kOverVoltage, kLowerVoltage, kOverTemperature, kLowerTemperature } },
        EventCase { 5, { kOverVoltage, kOverTemperature } },
        EventCase { 21, { kOverVoltage, kOverTemperature } }, // bit 4 ignored
        EventCase { 0, {} }, EventCase { 16, {} }, EventCase { 240, {} },
        EventCase { 257, { kOverVoltage } })); // only the low 8 bits count

TEST_F(EventPageTest, EachLineCarriesItsOwnZeroPaddedTimeStamp)
{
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
    FireFromOtherThread(fakedev::SystemAlarmCallback(), 1);
    localClock = std::make_shared<SteppingClock>(QDateTime(QDate(2030, 1, 1), QTime(0, 0)));
    FlushUiThread();
    EXPECT_EQ(Lines(), QStringList { "2021/03/09 07:05:02:004 ==> Over voltage" });
}

TEST_F(EventPageTest, NewestLineBecomesTheCaretLineWithoutSelection)
{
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
    void FireBatch(const std::vector<uint32_t>& types)
    {
        OstrelCallback callback = fakedev::SystemAlarmCallback();
        ASSERT_NE(callback, nullptr);
        std::thread([&] {
            for (uint32_t type : types)
                callback(type);
        }).join();
        inserts = removals = 0;
        QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [this] { ++inserts; });
        QObject::connect(list->model(), &QAbstractItemModel::rowsRemoved, list, [this] { ++removals; });
        FlushUiThread();
        QObject::disconnect(list->model(), nullptr, list, nullptr);
    }

    int inserts = 0;
    int removals = 0;
};

TEST_F(EventBatch, AThousandEventsLeaveTheNewest100LinesWithTheLastOneTheCaret)
{
    for (int i = 0; i < 40; ++i)
        Fire(1); // 07:05:02:004 to :043
    // 1,000 calls stamped 07:05:02:044 onwards, one event each, cycling through the four.
    std::vector<uint32_t> types;
    for (int i = 0; i < 1000; ++i)
        types.push_back(1u << (i % 4));
    FireBatch(types);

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
    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 30;
    thread_local int tl_thread = 0;
    thread_local int tl_reading = 0;
    bridge.SetClock([] {
        const int n = tl_reading++;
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
            running.fetch_sub(1);
        });
    }
    // The UI thread drains while the reporters still report.
    int maxCount = 0;
    while (running.load() > 0) {
        FlushUiThread();
        maxCount = std::max(maxCount, list->count());
        std::this_thread::yield();
    }
    for (std::thread& t : reporters)
        t.join();
    FlushUiThread();

    ASSERT_EQ(list->count(), 100);
    EXPECT_LE(maxCount, 100);
    static const QRegularExpression kLine(
        QStringLiteral("^2021/01/01 (\\d\\d):(\\d\\d):(\\d\\d):(\\d\\d\\d) ==> (.+)$"));
    const QStringList cycle { kOverVoltage, kLowerVoltage, kOverTemperature, kLowerTemperature };
    std::map<int, int> lastReading;
    int previousThread = -1;
    int previousReading = -1;
    for (int i = 0; i < list->count(); ++i) {
        const QString line = list->item(i)->text();
        const QRegularExpressionMatch m = kLine.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const int thread = m.captured(1).toInt();
        const int reading = m.captured(2).toInt() * 60000 + m.captured(3).toInt() * 1000 + m.captured(4).toInt();
        // One reading per line, in bit order within each call.
        EXPECT_EQ(m.captured(5), cycle[reading % 4]) << line.toStdString();
        // In order per thread.
        auto it = lastReading.find(thread);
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

TEST_F(EventPageTest, EventAfterThePageIsGoneReachesNothing)
{
    auto other = std::make_unique<Page>();
    other->SetServices(services);
    ASSERT_TRUE(other->Create(IDD_DIALOG_CONFIG_TAB6, nullptr));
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
        const QDeadlineTimer limit(30000);
        while (otherList->count() == 0 && !limit.hasExpired()) {
            FlushUiThread();
            std::this_thread::yield();
        }
        ASSERT_GT(otherList->count(), 0) << "round " << round << ": the page heard nothing";
        FlushUiThread();
        other.reset(); // while events keep coming, some already on their way
        EXPECT_EQ(g_pEventPage, nullptr);
        FlushUiThread();
    }
    EXPECT_EQ(list->count(), 0) << "the fixture's page is not the one registered last";
}

} // namespace
