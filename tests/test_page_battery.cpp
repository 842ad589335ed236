// The "Battery" page: readings, refresh schedule and alarms delivered on the
// device library's own thread.
#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPalette>
#include <QTest>
#include <QToolTip>

#include "framework/callbackbridge.h"
#include "pages/devicecallbacks.h"
#include "pages/dialogconfigtab5.h"
#include "pages/dialogconfigtab6.h"
#include "res/ids_tab5.h"
#include "res/resource.h"
#include "tests/support/announcements.h"
#include "tests/support/testsupport.h"
#include "tests/support/userlocale.h"

namespace {

using Page = CDialogConfigTab5;

const char* const kStatus = "GetBackupBatteryStatus";
const char* const kVoltage = "GetBackupBatteryVoltage";
const char* const kTemperature = "GetBackupBatteryTemperature";

// Shown on the page itself, whatever the page's own visibility.
bool Shown(const CWnd& page, int id)
{
    const QWidget* control = Control(page, id);
    return control && !control->isHidden();
}

// The library delivers alarms on a thread of its own.
void FireFromOtherThread(OstrelCallback callback, uint32_t code)
{
    ASSERT_NE(callback, nullptr);
    std::thread([callback, code] { callback(code); }).join();
}

class BatteryPageTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        g_bBatteryAlarm = 0; // program-wide: left over by an earlier test
        // The shell's part: the callbacks reach the pages through a bridge.
        bridge.Subscribe(&pages::DeliverDeviceCallbacks);
        CreateShown(page, IDD_DIALOG_CONFIG_TAB5);
    }

    void FireAlarm(uint32_t code)
    {
        FireFromOtherThread(fakedev::BatteryCallback(), code);
        FlushUiThread();
    }

    // Runs the staged read to its end: the periodic phase is armed after.
    void RunStagedRead()
    {
        page.StartRefresh();
        clock.Advance(200);
    }

    fw::CallbackBridge bridge;
    Page page;
};

TEST_F(BatteryPageTest, InitialisationRegistersTheAlarmAndHidesTheAlarmDisplay)
{
    EXPECT_EQ(g_pBatteryPage, &page);
    EXPECT_EQ(fakedev::BatteryCallback(), &OnBatteryAlarm);
    EXPECT_EQ(CallNames(), std::vector<std::string> { "RegisterBatteryCallBackFunction" }) << "reads nothing";
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_ALARM), "Low battery");
    EXPECT_FALSE(Shown(page, IDC_EDIT_BATTERY_ALARM));
    EXPECT_FALSE(Shown(page, IDC_BUTTON_CLEAR));
    EXPECT_TRUE(Shown(page, IDC_EDIT_BATTERY_STATUS));
    for (int id : { IDC_EDIT_BATTERY_STATUS, IDC_EDIT_BATTERY_VOLTAGE, IDC_EDIT_BATTERY_TEMPERATURE })
        EXPECT_EQ(Text(page, id), "") << id;
}

// The alarm text takes the status field's place, with Clear to its right.
TEST_F(BatteryPageTest, AlarmFieldCoversTheStatusFieldExactly)
{
    const QRect status = Control(page, IDC_EDIT_BATTERY_STATUS)->geometry();
    EXPECT_EQ(Control(page, IDC_EDIT_BATTERY_ALARM)->geometry(), status);
    const QRect clear = Control(page, IDC_BUTTON_CLEAR)->geometry();
    EXPECT_GT(clear.left(), status.right());
    EXPECT_EQ(clear.top(), status.top());
}

TEST_F(BatteryPageTest, OnlyTheAlarmTextIsRed)
{
    const QColor red(255, 0, 0);
    EXPECT_EQ(ControlAs<QLineEdit>(page, IDC_EDIT_BATTERY_ALARM)->palette().color(QPalette::Text), red);
    EXPECT_NE(ControlAs<QLineEdit>(page, IDC_EDIT_BATTERY_STATUS)->palette().color(QPalette::Text), red);
}

// ---- Readings --------------------------------------------------------------

struct ReadingCase {
    const char* fn;
    int32_t value;
    int editId;
    const char* expected; // UTF-8
    const char* userLocale = nullptr; // the C library's locale while the page reads, if not C
};

void PrintTo(const ReadingCase& c, std::ostream* os)
{
    *os << c.fn << "(" << c.value << ")";
    if (c.userLocale)
        *os << " under " << c.userLocale;
}

class BatteryReading : public BatteryPageTest, public ::testing::WithParamInterface<ReadingCase> { };

TEST_P(BatteryReading, ShowsTheDeliveredValueAsText)
{
    const ReadingCase& c = GetParam();
    std::optional<UserLocale> locale;
    if (c.userLocale) {
        ASSERT_TRUE(locale.emplace(c.userLocale).Active()) << c.userLocale;
    }
    fakedev::SetReply(c.fn, { 1, { c.value } });
    Click(page, IDC_BUTTON_UPDATE);
    EXPECT_EQ(Text(page, c.editId), QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(Status, BatteryReading,
    ::testing::Values(ReadingCase { kStatus, 0, IDC_EDIT_BATTERY_STATUS, "N/A" },
        ReadingCase { kStatus, 1, IDC_EDIT_BATTERY_STATUS, "Charge Finish." },
        ReadingCase { kStatus, 2, IDC_EDIT_BATTERY_STATUS, "Charge Now." },
        ReadingCase { kStatus, 3, IDC_EDIT_BATTERY_STATUS, "Discharge Now." },
        ReadingCase { kStatus, 4, IDC_EDIT_BATTERY_STATUS, "Charge Stop." },
        ReadingCase { kStatus, 5, IDC_EDIT_BATTERY_STATUS, "Undefined" },
        ReadingCase { kStatus, -1, IDC_EDIT_BATTERY_STATUS, "Undefined" }));

INSTANTIATE_TEST_SUITE_P(Voltage, BatteryReading,
    ::testing::Values(ReadingCase { kVoltage, 3600, IDC_EDIT_BATTERY_VOLTAGE, "3.6 V" },
        ReadingCase { kVoltage, 12300, IDC_EDIT_BATTERY_VOLTAGE, "12.3 V" },
        ReadingCase { kVoltage, 0, IDC_EDIT_BATTERY_VOLTAGE, "0.0 V" },
        ReadingCase { kVoltage, -500, IDC_EDIT_BATTERY_VOLTAGE, "-0.5 V" },
        ReadingCase { kVoltage, 3250, IDC_EDIT_BATTERY_VOLTAGE, "3.2 V" },
        ReadingCase { kVoltage, 3600, IDC_EDIT_BATTERY_VOLTAGE, "3.6 V", "de_DE.UTF-8" }));

INSTANTIATE_TEST_SUITE_P(Temperature, BatteryReading,
    ::testing::Values(ReadingCase { kTemperature, 45, IDC_EDIT_BATTERY_TEMPERATURE, "45\u00B0C" },
        ReadingCase { kTemperature, -5, IDC_EDIT_BATTERY_TEMPERATURE, "-5\u00B0C" }));

TEST_F(BatteryPageTest, FailedReadsShowAQuestionMark)
{
    fakedev::SetReply(kStatus, { 1, { 2 } });
    fakedev::SetReply(kVoltage, { 1, { 3600 } });
    fakedev::SetReply(kTemperature, { 1, { 45 } });
    Click(page, IDC_BUTTON_UPDATE);
    // Any result other than exactly 1 is a failure, and the out-value is not used.
    fakedev::SetReply(kStatus, { 0, { 1 } });
    fakedev::SetReply(kVoltage, { 2, { 1 } });
    fakedev::SetReply(kTemperature, { -1, { 1 } });
    Click(page, IDC_BUTTON_UPDATE);
    for (int id : { IDC_EDIT_BATTERY_STATUS, IDC_EDIT_BATTERY_VOLTAGE, IDC_EDIT_BATTERY_TEMPERATURE })
        EXPECT_EQ(Text(page, id), "?") << id;
    EXPECT_TRUE(status.texts.empty()) << "the page writes no status line";
}

TEST_F(BatteryPageTest, UpdateReadsAllThreeInOrder)
{
    Click(page, IDC_BUTTON_UPDATE);
    EXPECT_EQ(
        CallNames(), (std::vector<std::string> { "RegisterBatteryCallBackFunction", kStatus, kVoltage, kTemperature }));
}

// ---- Refresh schedule ------------------------------------------------------

struct TimedCall {
    int64_t timeMs;
    std::string name;
    bool operator==(const TimedCall&) const = default;
};

std::vector<TimedCall> ReadsSince(int64_t fromMs)
{
    std::vector<TimedCall> reads;
    for (const fakedev::Call& call : fakedev::Calls()) {
        if (call.timeMs >= fromMs && call.name.rfind("GetBackupBattery", 0) == 0)
            reads.push_back({ call.timeMs, call.name });
    }
    return reads;
}

// The periodic turn continues a cycle status, voltage, temperature from
// wherever the page's counter stands.
bool FollowsTheCycle(const std::vector<TimedCall>& reads, const std::vector<std::string>& cycle)
{
    if (reads.empty())
        return true;
    const auto start = std::find(cycle.begin(), cycle.end(), reads.front().name);
    if (start == cycle.end())
        return false;
    size_t k = static_cast<size_t>(start - cycle.begin());
    for (const TimedCall& r : reads) {
        if (r.name != cycle[k % cycle.size()])
            return false;
        ++k;
    }
    return true;
}

TEST_F(BatteryPageTest, StagedReadThenOneItemEvery200MsWhileShown)
{
    page.StartRefresh();
    clock.Advance(1100);
    const std::vector<TimedCall> reads = ReadsSince(0);
    ASSERT_EQ(reads.size(), 6u);
    EXPECT_EQ((std::vector<TimedCall>(reads.begin(), reads.begin() + 3)),
        (std::vector<TimedCall> { { 0, kStatus }, { 100, kVoltage }, { 200, kTemperature } }));
    EXPECT_EQ(reads[3].timeMs, 700) << "500 ms after the third staged read";
    EXPECT_EQ(reads[4].timeMs, 900);
    EXPECT_EQ(reads[5].timeMs, 1100);
    const std::vector<std::string> cycle { kStatus, kVoltage, kTemperature };
    const std::vector<TimedCall> periodic(reads.begin() + 3, reads.end());
    EXPECT_TRUE(FollowsTheCycle(periodic, cycle));
    EXPECT_FALSE(clock.IsArmed(&page, 1));

    // Hidden: the timer keeps running but reads nothing.
    page.ShowWindow(SW_HIDE);
    clock.Advance(1000);
    EXPECT_TRUE(ReadsSince(1101).empty());
    EXPECT_TRUE(clock.IsArmed(&page, 2));

    // Shown again: the cycle resumes where it stopped; StartRefresh starts nothing new.
    page.ShowWindow(SW_SHOW);
    page.StartRefresh();
    clock.Advance(600);
    std::vector<TimedCall> resumed = ReadsSince(1101);
    ASSERT_EQ(resumed.size(), 3u);
    EXPECT_EQ(resumed[0].timeMs, 2300);
    std::vector<TimedCall> all = periodic;
    all.insert(all.end(), resumed.begin(), resumed.end());
    EXPECT_TRUE(FollowsTheCycle(all, cycle));
}

TEST_F(BatteryPageTest, StagedReadIgnoresVisibility)
{
    page.ShowWindow(SW_HIDE);
    RunStagedRead();
    EXPECT_EQ(ReadsSince(0), (std::vector<TimedCall> { { 0, kStatus }, { 100, kVoltage }, { 200, kTemperature } }));
}

TEST_F(BatteryPageTest, PeriodicStatusTurnReadsNothingDuringAnAlarm)
{
    RunStagedRead();
    FireAlarm(1);
    clock.Advance(2100); // nine turns: three of them status turns
    const std::vector<TimedCall> reads = ReadsSince(201);
    ASSERT_EQ(reads.size(), 6u);
    // The counter still advances on the skipped turn: voltage and temperature
    // alternate with a gap where the status would be.
    EXPECT_TRUE(FollowsTheCycle(reads, { kVoltage, kTemperature }));
    for (size_t i = 1; i < reads.size(); ++i) {
        const int64_t gap = reads[i].timeMs - reads[i - 1].timeMs;
        EXPECT_EQ(gap, reads[i].name == kVoltage ? 400 : 200) << i;
    }
}

// ---- Alarms ----------------------------------------------------------------

struct AlarmCase {
    uint32_t code;
    const char* text;
};

void PrintTo(const AlarmCase& c, std::ostream* os)
{
    *os << "code " << c.code;
}

class BatteryAlarm : public BatteryPageTest, public ::testing::WithParamInterface<AlarmCase> { };

TEST_P(BatteryAlarm, ShowsItsTextInRedAfter50Ms)
{
    const AlarmCase& c = GetParam();
    FireAlarm(c.code);
    EXPECT_EQ(g_bBatteryAlarm, 1);
    clock.Advance(49);
    EXPECT_FALSE(Shown(page, IDC_EDIT_BATTERY_ALARM)) << "pending for 50 ms";
    EXPECT_TRUE(Shown(page, IDC_EDIT_BATTERY_STATUS));
    EXPECT_FALSE(Shown(page, IDC_BUTTON_CLEAR));
    clock.Advance(1);
    EXPECT_TRUE(Shown(page, IDC_EDIT_BATTERY_ALARM));
    EXPECT_FALSE(Shown(page, IDC_EDIT_BATTERY_STATUS));
    EXPECT_TRUE(Shown(page, IDC_BUTTON_CLEAR));
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_ALARM), c.text);
    EXPECT_FALSE(clock.IsArmed(&page, 3)) << "shown once";
}

INSTANTIATE_TEST_SUITE_P(Codes, BatteryAlarm,
    ::testing::Values(AlarmCase { 1, "Low battery" }, AlarmCase { 2, "Over Temperature" },
        AlarmCase { 3, "Low battery & Over Temperature" },
        // Outside the table: the text stays, the display still shows.
        AlarmCase { 0, "Low battery" }, AlarmCase { 4, "Low battery" }, AlarmCase { 200, "Low battery" },
        AlarmCase { 255, "Low battery" },
        // Only the low 8 bits count.
        AlarmCase { 0x102, "Over Temperature" }));

TEST_F(BatteryPageTest, LaterAlarmsReplaceTheTextOnlyForKnownCodes)
{
    FireAlarm(2);
    clock.Advance(50);
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_ALARM), "Over Temperature");
    FireAlarm(3);
    clock.Advance(50);
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_ALARM), "Low battery & Over Temperature");
    FireAlarm(7);
    clock.Advance(50);
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_ALARM), "Low battery & Over Temperature");
    EXPECT_TRUE(Shown(page, IDC_EDIT_BATTERY_ALARM));
}

// Many alarms delivered in one batch end where the last of them one by one would.
TEST_F(BatteryPageTest, ABatchOfAlarmsShowsTheNewestKnownOne)
{
    OstrelCallback callback = fakedev::BatteryCallback();
    ASSERT_NE(callback, nullptr);
    std::thread([callback] {
        for (int i = 0; i <= 1000; ++i)
            callback(static_cast<uint32_t>(i % 3 + 1)); // the last, 1000 % 3 + 1, is code 2
        callback(9); // unknown: keeps the text
    }).join();
    FlushUiThread();
    EXPECT_EQ(g_bBatteryAlarm, 1);
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_ALARM), "Over Temperature");
    clock.Advance(49);
    EXPECT_FALSE(Shown(page, IDC_EDIT_BATTERY_ALARM)) << "50 ms after the batch, as after its last alarm";
    clock.Advance(1);
    EXPECT_TRUE(Shown(page, IDC_EDIT_BATTERY_ALARM));
    EXPECT_TRUE(Shown(page, IDC_BUTTON_CLEAR));
}

// The window is busy (a slow device call holds the UI thread) while the
// library reports an alarm and then more system events than the bridge holds:
// the events overflow and are counted, the alarm is still shown.
TEST_F(BatteryPageTest, AnAlarmSurvivesAFloodOfEventsThatOverflowsTheQueue)
{
    bridge.SetClock([] { return QDateTime(QDate(2024, 5, 6), QTime(8, 0)); });
    uint64_t nDropped = 0;
    bridge.Subscribe([&nDropped](const fw::CallbackBatch& batch) {
        for (const fw::CallbackItem& item : batch)
            nDropped += item.source == fw::kDroppedCalls ? item.code : 0;
    });
    OstrelCallback alarm = fakedev::BatteryCallback();
    ASSERT_NE(alarm, nullptr);
    constexpr size_t kEvents = fw::CallbackBridge::kDefaultMaxPending + 10;
    std::thread([alarm] {
        alarm(2);
        for (size_t i = 0; i < kEvents; ++i)
            OnSystemAlarm(1);
    }).join();
    FlushUiThread();

    EXPECT_EQ(nDropped, 10u) << "the events beyond the bound";
    clock.Advance(50);
    EXPECT_TRUE(Shown(page, IDC_EDIT_BATTERY_ALARM));
    EXPECT_TRUE(Shown(page, IDC_BUTTON_CLEAR));
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_ALARM), "Over Temperature");
}

TEST_F(BatteryPageTest, ClearHidesTheAlarmAndReadsTheStatusAtOnce)
{
    fakedev::SetReply(kStatus, { 1, { 3 } });
    FireAlarm(1);
    clock.Advance(50);
    fakedev::ClearCalls();
    Click(page, IDC_BUTTON_CLEAR);
    EXPECT_EQ(g_bBatteryAlarm, 0);
    EXPECT_FALSE(Shown(page, IDC_EDIT_BATTERY_ALARM));
    EXPECT_FALSE(Shown(page, IDC_BUTTON_CLEAR));
    EXPECT_TRUE(Shown(page, IDC_EDIT_BATTERY_STATUS));
    EXPECT_EQ(CallNames(), std::vector<std::string> { kStatus });
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_STATUS), "Discharge Now.");

    fakedev::Fail(kStatus);
    FireAlarm(1);
    clock.Advance(50);
    Click(page, IDC_BUTTON_CLEAR);
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_STATUS), "?");
}

// Clear hides itself: the focus goes to what takes its place, which is read;
// the page announces nothing on top. The alarm display itself is announced.
TEST_F(BatteryPageTest, TheAlarmIsAnnouncedAndClearAddsNothing)
{
    AnnouncementRecorder heard;
    fakedev::SetReply(kStatus, { 1, { 3 } });
    FireAlarm(1);
    clock.Advance(50);
    EXPECT_EQ(heard.Texts(), std::vector<QString> { QStringLiteral("Low battery") });
    Click(page, IDC_BUTTON_CLEAR);
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_STATUS), "Discharge Now.");
    EXPECT_EQ(heard.Texts(), std::vector<QString> { QStringLiteral("Low battery") });
}

// Where the focus is when the alarm display comes or Clear goes, and where it
// must be after: with the control that takes the place of the hidden one, or
// the nearest one on the page; never out of the page.
struct FocusCase {
    const char* name;
    int focusAtAlarm; // where the focus is when the alarm display comes
    int focusAtClear; // where it is when Clear is pressed; 0: not pressed
    int focusAfter;
};
void PrintTo(const FocusCase& c, std::ostream* os)
{
    *os << c.name;
}

class BatteryPageFocus : public BatteryPageTest, public ::testing::WithParamInterface<FocusCase> { };

TEST_P(BatteryPageFocus, StaysWhereTheUserIs)
{
    const FocusCase& c = GetParam();
    QWidget* window = page.GetSafeHwnd();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Control(page, c.focusAtAlarm)->setFocus();
    ASSERT_TRUE(Control(page, c.focusAtAlarm)->hasFocus());
    FireAlarm(1);
    clock.Advance(50);
    ASSERT_TRUE(Shown(page, IDC_EDIT_BATTERY_ALARM));
    if (c.focusAtClear) {
        Control(page, c.focusAtClear)->setFocus();
        Click(page, IDC_BUTTON_CLEAR);
        ASSERT_FALSE(Shown(page, IDC_BUTTON_CLEAR));
    }
    EXPECT_EQ(QApplication::focusWidget(), Control(page, c.focusAfter));
}

INSTANTIATE_TEST_SUITE_P(Moves, BatteryPageFocus,
    ::testing::Values(FocusCase { "StatusToAlarm", IDC_EDIT_BATTERY_STATUS, 0, IDC_EDIT_BATTERY_ALARM },
        FocusCase { "ClearToStatus", IDC_EDIT_BATTERY_STATUS, IDC_BUTTON_CLEAR, IDC_EDIT_BATTERY_STATUS },
        FocusCase { "AlarmToStatus", IDC_EDIT_BATTERY_STATUS, IDC_EDIT_BATTERY_ALARM, IDC_EDIT_BATTERY_STATUS },
        FocusCase { "VoltageStays", IDC_EDIT_BATTERY_VOLTAGE, 0, IDC_EDIT_BATTERY_VOLTAGE },
        FocusCase { "UpdateStaysThroughClear", IDC_BUTTON_UPDATE, IDC_BUTTON_UPDATE, IDC_BUTTON_UPDATE }),
    [](const ::testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

// The alarm display is too narrow for both conditions: the whole text is its
// tooltip and its accessible value, its own text and size unchanged.
TEST_F(BatteryPageTest, TheAlarmTextThatDoesNotFitIsItsTooltip)
{
    auto* alarm = qobject_cast<QLineEdit*>(Control(page, IDC_EDIT_BATTERY_ALARM));
    ASSERT_NE(alarm, nullptr);
    const QSize size = alarm->size();
    FireAlarm(3);
    clock.Advance(50);
    const QPoint at = alarm->rect().center();
    QHelpEvent hover(QEvent::ToolTip, at, alarm->mapToGlobal(at));
    QCoreApplication::sendEvent(alarm, &hover);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), "Low battery & Over Temperature");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(alarm)->text(QAccessible::Value), "Low battery & Over Temperature");
    EXPECT_EQ(alarm->text(), "Low battery & Over Temperature");
    EXPECT_EQ(alarm->size(), size);
    QToolTip::hideText();
}

TEST_F(BatteryPageTest, UpdateDuringAnAlarmReadsOnlyVoltageAndTemperature)
{
    FireAlarm(1);
    fakedev::ClearCalls();
    Click(page, IDC_BUTTON_UPDATE);
    EXPECT_EQ(CallNames(), (std::vector<std::string> { kVoltage, kTemperature }));
    clock.Advance(50);
    Click(page, IDC_BUTTON_UPDATE);
    EXPECT_EQ(CallNames(), (std::vector<std::string> { kVoltage, kTemperature, kVoltage, kTemperature }));
}

TEST_F(BatteryPageTest, AlarmBeforeTheTabWasOpenedSkipsTheStagedStatusRead)
{
    page.ShowWindow(SW_HIDE); // another tab is current
    FireAlarm(2);
    clock.Advance(50);
    fakedev::ClearCalls();

    // The tab is opened: the display is already in place.
    page.ShowWindow(SW_SHOW);
    EXPECT_TRUE(Control(page, IDC_EDIT_BATTERY_ALARM)->isVisible());
    EXPECT_FALSE(Control(page, IDC_EDIT_BATTERY_STATUS)->isVisible());
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_ALARM), "Over Temperature");
    RunStagedRead();
    EXPECT_EQ(CallNames(), (std::vector<std::string> { kVoltage, kTemperature }));
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_STATUS), "") << "stays empty behind the alarm";

    fakedev::SetReply(kStatus, { 1, { 1 } });
    Click(page, IDC_BUTTON_CLEAR);
    EXPECT_EQ(Text(page, IDC_EDIT_BATTERY_STATUS), "Charge Finish.");
}

// ---- Callbacks against the page's lifetime ---------------------------------

TEST_F(BatteryPageTest, AlarmAfterThePageIsGoneReachesNothing)
{
    auto other = std::make_unique<Page>();
    other->SetServices(services);
    ASSERT_TRUE(other->Create(IDD_DIALOG_CONFIG_TAB5, nullptr));
    OstrelCallback callback = fakedev::BatteryCallback();
    FireFromOtherThread(callback, 1); // queued for the page, not yet run
    other.reset();
    EXPECT_EQ(g_pBatteryPage, nullptr);
    g_bBatteryAlarm = 0;
    FireFromOtherThread(callback, 3);
    FlushUiThread();
    clock.Advance(100);
    EXPECT_EQ(g_bBatteryAlarm, 0);
}

// The library keeps raising alarms from its thread while pages come and go:
// each page shows them while it lives, none after, and nothing is touched
// twice at once (the sanitizers watch; many rounds give them the chance).
TEST_F(BatteryPageTest, AlarmsRacingThePageDestructionAreSafe)
{
    OstrelCallback callback = fakedev::BatteryCallback();
    ASSERT_NE(callback, nullptr);
    std::atomic<bool> stop { false };
    std::thread library([&] {
        for (uint32_t code = 0; !stop.load(); ++code) {
            callback(code % 4);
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
        g_bBatteryAlarm = 0;
        auto other = std::make_unique<Page>();
        other->SetServices(services);
        ASSERT_TRUE(other->Create(IDD_DIALOG_CONFIG_TAB5, nullptr));
        const QDeadlineTimer limit(30000);
        while (!Shown(*other, IDC_EDIT_BATTERY_ALARM) && !limit.hasExpired()) {
            FlushUiThread();
            clock.Advance(50);
            std::this_thread::yield();
        }
        ASSERT_TRUE(Shown(*other, IDC_EDIT_BATTERY_ALARM)) << "round " << round << ": the page showed no alarm";
        FlushUiThread();
        other.reset(); // while alarms keep coming, some already on their way
        EXPECT_EQ(g_pBatteryPage, nullptr);
        FlushUiThread();
        clock.Advance(100);
    }
    EXPECT_FALSE(Shown(page, IDC_EDIT_BATTERY_ALARM)) << "the fixture's page is not the one registered last";
}

} // namespace
