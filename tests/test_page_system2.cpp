// The System 2 page: delay timers, RTC wake-up and watchdog; their lists,
// read tables, the staged read and the five Set commands.
#include <QComboBox>
#include <QLineEdit>

#include "framework/dialogtemplate.h"
#include "pages/dialogconfigtab2.h"
#include "res/ids_tab2.h"
#include "res/resource.h"
#include "tests/support/testsupport.h"

namespace {

using Page = CDialogConfigTab2;
using Calls = std::vector<std::string>;
using Args = std::vector<int32_t>;

// Both ends are included, and a last below first gives an empty list. Numbers(3, 255) has 253
// items with "3" at position 0, which is why the interval's Set adds 3 to the position.
QStringList Numbers(int first, int last)
{
    QStringList items;
    for (int n = first; n <= last; ++n)
        items << QString::number(n);
    return items;
}

// Offsets in milliseconds from StartRefresh, one entry per group. The four calls fill ten fields
// between them: four, one, three and two.
const std::vector<std::pair<int64_t, std::string>> kStagedRead { { 0, "GetDelayTimeOption" }, { 50, "GetRTCStatus" },
    { 100, "GetAlarmTimer" }, { 150, "GetWatchdogConfig" } };

// Keeps only time and name of each recorded call, so order, count and spacing are checked in one
// comparison. The times are absolute, so a refresh that starts late needs its start added to the
// expected list.
std::vector<std::pair<int64_t, std::string>> TimedCalls()
{
    std::vector<std::pair<int64_t, std::string>> calls;
    for (const fakedev::Call& call : fakedev::Calls())
        calls.emplace_back(call.timeMs, call.name);
    return calls;
}

// The edits in the order their groups are read.
const std::vector<int> kAllEdits { IDC_EDIT_DELAY_OFF_TIME, IDC_EDIT_DELAY_ON_TIME, IDC_EDIT_POWER_OFF_DELAY,
    IDC_EDIT_POWER_ON_DELAY, IDC_EDIT_RTC_WAKE_UP, IDC_EDIT_ALARM_HOUR, IDC_EDIT_ALARM_MIN, IDC_EDIT_ALARM_SEC,
    IDC_EDIT_WDT, IDC_EDIT_TIME_INTERVAL };

// Open fixes the time of day and leaves an empty call record. Replies may be set before or after
// it, since this page reads nothing until StartRefresh or a button click.
class System2Test : public DeviceTest {
protected:
    void Open()
    {
        // A fixed time makes the arguments of SetRTCTimer predictable. Hour, minute and second all
        // differ, so a swapped order would show.
        page.SetLocalTimeSource([] { return QTime(14, 5, 9); });
        CreateShown(page, IDD_DIALOG_CONFIG_TAB2);
        fakedev::ClearCalls();
    }
    // Puts the same marker into all ten fields, so that a test can tell a field that was left
    // alone from one that was written.
    void FillEdits(const QString& text)
    {
        for (int id : kAllEdits)
            ControlAs<QLineEdit>(page, id)->setText(text);
    }

    Page page;
};

// A combo box and its complete list, in order. For the lists of named choices the position is the
// code sent to the device, so a moved item changes the meaning of a Set.
struct ListCase {
    int comboId;
    QStringList items;
};

class System2Lists : public System2Test, public ::testing::WithParamInterface<ListCase> { };

TEST_P(System2Lists, StartFilledAtTheirFirstItem)
{
    const ListCase& c = GetParam();
    Open();
    EXPECT_EQ(ComboItems(page, c.comboId), c.items);
    EXPECT_EQ(ControlAs<QComboBox>(page, c.comboId)->currentIndex(), 0);
    // The visible text is checked as well as the index, because an editable combo box can show
    // something other than its current item.
    EXPECT_EQ(Text(page, c.comboId), c.items.front());
}

// The position is the switch code: 0 for "Disable", 1 for "Enable".
const QStringList kSwitch { "Disable", "Enable" };

// Hours, minutes and seconds start at 0, so position and value agree. The interval list starts at
// 3, so there they do not.
INSTANTIATE_TEST_SUITE_P(Cases, System2Lists,
    ::testing::Values(ListCase { IDC_COMBO_POWER_OFF_DELAY, kSwitch }, ListCase { IDC_COMBO_POWER_ON_DELAY, kSwitch },
        ListCase { IDC_COMBO_RTC_WAKE_UP, kSwitch }, ListCase { IDC_COMBO_WDT, kSwitch },
        ListCase { IDC_COMBO_DELAY_OFF_TIME,
            { "20 Sec", "1 Min", "5 Mins", "10 Mins", "30 Mins", "1 Hour", "6 Hours", "18 Hours" } },
        // "1Min" without the blank, unlike the delay-off list.
        ListCase { IDC_COMBO_DELAY_ON_TIME,
            { "10 Sec", "30 Sec", "1Min", "5 Mins", "10 Mins", "15 Mins", "30 Mins", "1 Hour" } },
        ListCase { IDC_COMBO_ALARM_HOUR, Numbers(0, 23) }, ListCase { IDC_COMBO_ALARM_MIN, Numbers(0, 59) },
        ListCase { IDC_COMBO_ALARM_SEC, Numbers(0, 59) }, ListCase { IDC_COMBO_TIME_INTERVAL, Numbers(3, 255) }));

TEST_F(System2Test, CreatedPageReadsNothing)
{
    // Calls CreateShown directly because Open clears the call record and would hide a read made
    // during creation.
    CreateShown(page, IDD_DIALOG_CONFIG_TAB2);
    EXPECT_TRUE(CallNames().empty());
    for (int id : kAllEdits)
        EXPECT_EQ(Text(page, id), "") << id;
    EXPECT_FALSE(clock.IsArmed(&page, 1));
}

TEST_F(System2Test, StagedReadTakesFourTicksFiftyMillisecondsApartThenStops)
{
    Open();
    page.StartRefresh();
    // StartRefresh only arms timer 1; even the read at offset 0 waits for the next clock advance.
    EXPECT_TRUE(CallNames().empty()) << "the first read waits for the timer";
    clock.Advance(150);
    EXPECT_EQ(TimedCalls(), kStagedRead);
    EXPECT_FALSE(clock.IsArmed(&page, 1));
    // A long wait after the last group, with the record not cleared: any poll would add to it and
    // break the comparison.
    clock.Advance(5000);
    EXPECT_EQ(TimedCalls(), kStagedRead) << "the page never polls";
}

TEST_F(System2Test, StagedReadGoesOnWhileHidden)
{
    // Scripted for the last group, which is read after the page is hidden, so "30 Sec" proves that
    // a hidden page also updates its fields.
    fakedev::SetReply("GetWatchdogConfig", { 1, { 1, 30 } });
    Open();
    page.StartRefresh();
    // At 60 the groups due at 0 and 50 are done, and those at 100 and 150 are still to come when
    // the page is hidden.
    clock.Advance(60);
    page.ShowWindow(SW_HIDE);
    clock.Advance(1000);
    EXPECT_EQ(TimedCalls(), kStagedRead);
    EXPECT_EQ(Text(page, IDC_EDIT_TIME_INTERVAL), "30 Sec");
}

TEST_F(System2Test, StartRefreshTwiceArmsOnce)
{
    Open();
    page.StartRefresh();
    // The second start falls between the ticks at 50 and 100, where arming again or going back to
    // the first group would change the recorded sequence.
    clock.Advance(60);
    page.StartRefresh();
    clock.Advance(1000);
    // This start comes long after the sequence has finished and is ignored too: it takes
    // ResetRefresh to allow another read.
    page.StartRefresh();
    clock.Advance(1000);
    EXPECT_EQ(TimedCalls(), kStagedRead);
}

TEST_F(System2Test, ResetAndStartReadEverythingAgain)
{
    Open();
    page.StartRefresh();
    clock.Advance(1000);
    fakedev::ClearCalls();
    page.ResetRefresh();
    clock.Advance(1000);
    EXPECT_TRUE(CallNames().empty()) << "ResetRefresh alone reads nothing";
    page.StartRefresh();
    clock.Advance(150);
    auto expected = kStagedRead;
    // 1000 ms for the first read and 1000 ms after the reset have passed, so the second sequence
    // starts at 2000.
    for (auto& [time, name] : expected)
        time += 2000;
    EXPECT_EQ(TimedCalls(), expected);
}

TEST_F(System2Test, RestartDuringTheStagedReadBeginsAtTheFirstGroup)
{
    Open();
    page.StartRefresh();
    // The ticks at 0 and 50 have run. A read that carried on instead of starting over would
    // continue with "GetAlarmTimer".
    clock.Advance(50); // two groups read
    page.ResetRefresh();
    page.StartRefresh();
    // Removes the two reads made before the restart, so the expected list covers the new sequence
    // alone.
    fakedev::ClearCalls();
    clock.Advance(1000);
    const Calls expected { "GetDelayTimeOption", "GetRTCStatus", "GetAlarmTimer", "GetWatchdogConfig" };
    EXPECT_EQ(CallNames(), expected);
}

struct ReadCase {
    std::string fn;
    fakedev::Reply reply;
    std::vector<std::pair<int, QString>> shown; // edit and text; the rest keep "old"
};

// GoogleTest picks this overload up through the namespace of ReadCase and prints it for a case
// instead of the struct's raw bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.fn << " result " << c.reply.result;
}

class System2Read : public System2Test, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(System2Read, StagedReadShowsTableOrFormat)
{
    const ReadCase& c = GetParam();
    // Every other group fails, so it is clear which fields this read wrote.
    for (const char* fn : { "GetDelayTimeOption", "GetRTCStatus", "GetAlarmTimer", "GetWatchdogConfig" })
        fakedev::Fail(fn);
    // Must follow the loop, since it replaces the failure just set for the function under test.
    fakedev::SetReply(c.fn, c.reply);
    Open();
    page.StartRefresh();
    clock.Advance(150);
    // Compares only the fields the case lists; the fields of the other groups are not checked
    // here.
    for (const auto& [id, text] : c.shown)
        EXPECT_EQ(Text(page, id), text) << id;
    // The out-values start from 0.
    for (const fakedev::Call& call : fakedev::CallsTo(c.fn))
        EXPECT_EQ(call.outBefore, Args(call.outBefore.size(), 0));
}

// Takes a list because one read can deliver several values, up to four for the delay options. The
// order in the list is the order of the out-values.
fakedev::Reply Ok(std::vector<int32_t> outs)
{
    return { 1, std::move(outs) };
}
const fakedev::Reply kFailed { 0, {} };

// The two delay tables differ: off code 5 and on code 7 both read "1 Hour", so mixing them up
// would show. Each table is tried just past its end, 8 for times and 2 for switches, and at -1;
// all must give "Undefined". Alarm values are shown as they come, even 25 or 61, with no range
// check. The interval gets " Sec" after any number, but a failed read shows "?" without the unit.
// Result 2 counts as failure even with values delivered.
INSTANTIATE_TEST_SUITE_P(Cases, System2Read,
    ::testing::Values(
        // Delivered as off time, on time, off switch, on switch.
        ReadCase { "GetDelayTimeOption", Ok({ 5, 7, 1, 0 }),
            { { IDC_EDIT_DELAY_OFF_TIME, "1 Hour" }, { IDC_EDIT_DELAY_ON_TIME, "1 Hour" },
                { IDC_EDIT_POWER_OFF_DELAY, "Enable" }, { IDC_EDIT_POWER_ON_DELAY, "Disable" } } },
        ReadCase { "GetDelayTimeOption", Ok({ 0, 0, 0, 1 }),
            { { IDC_EDIT_DELAY_OFF_TIME, "20 sec" }, { IDC_EDIT_DELAY_ON_TIME, "10 sec" },
                { IDC_EDIT_POWER_OFF_DELAY, "Disable" }, { IDC_EDIT_POWER_ON_DELAY, "Enable" } } },
        ReadCase { "GetDelayTimeOption", Ok({ 8, 8, 2, 2 }),
            { { IDC_EDIT_DELAY_OFF_TIME, "Undefined" }, { IDC_EDIT_DELAY_ON_TIME, "Undefined" },
                { IDC_EDIT_POWER_OFF_DELAY, "Undefined" }, { IDC_EDIT_POWER_ON_DELAY, "Undefined" } } },
        ReadCase { "GetDelayTimeOption", Ok({ -1, -1, -1, -1 }),
            { { IDC_EDIT_DELAY_OFF_TIME, "Undefined" }, { IDC_EDIT_DELAY_ON_TIME, "Undefined" },
                { IDC_EDIT_POWER_OFF_DELAY, "Undefined" }, { IDC_EDIT_POWER_ON_DELAY, "Undefined" } } },
        ReadCase { "GetDelayTimeOption", { 2, { 1, 1, 1, 1 } },
            { { IDC_EDIT_DELAY_OFF_TIME, "?" }, { IDC_EDIT_DELAY_ON_TIME, "?" }, { IDC_EDIT_POWER_OFF_DELAY, "?" },
                { IDC_EDIT_POWER_ON_DELAY, "?" } } },
        ReadCase { "GetRTCStatus", Ok({ 0 }), { { IDC_EDIT_RTC_WAKE_UP, "Disable" } } },
        ReadCase { "GetRTCStatus", Ok({ 1 }), { { IDC_EDIT_RTC_WAKE_UP, "Enable" } } },
        ReadCase { "GetRTCStatus", Ok({ 2 }), { { IDC_EDIT_RTC_WAKE_UP, "Undefined" } } },
        ReadCase { "GetRTCStatus", kFailed, { { IDC_EDIT_RTC_WAKE_UP, "?" } } },
        ReadCase { "GetAlarmTimer", Ok({ 6, 30, 0 }),
            { { IDC_EDIT_ALARM_HOUR, "6" }, { IDC_EDIT_ALARM_MIN, "30" }, { IDC_EDIT_ALARM_SEC, "0" } } },
        ReadCase { "GetAlarmTimer", Ok({ 25, 61, 61 }),
            { { IDC_EDIT_ALARM_HOUR, "25" }, { IDC_EDIT_ALARM_MIN, "61" }, { IDC_EDIT_ALARM_SEC, "61" } } },
        ReadCase { "GetAlarmTimer", Ok({ -1, 0, 0 }),
            { { IDC_EDIT_ALARM_HOUR, "-1" }, { IDC_EDIT_ALARM_MIN, "0" }, { IDC_EDIT_ALARM_SEC, "0" } } },
        ReadCase {
            "GetWatchdogConfig", Ok({ 1, 0 }), { { IDC_EDIT_WDT, "Enable" }, { IDC_EDIT_TIME_INTERVAL, "0 Sec" } } },
        ReadCase { "GetWatchdogConfig", Ok({ 0, 255 }),
            { { IDC_EDIT_WDT, "Disable" }, { IDC_EDIT_TIME_INTERVAL, "255 Sec" } } },
        ReadCase { "GetWatchdogConfig", Ok({ -1, 1000 }),
            { { IDC_EDIT_WDT, "Undefined" }, { IDC_EDIT_TIME_INTERVAL, "1000 Sec" } } },
        ReadCase { "GetWatchdogConfig", kFailed, { { IDC_EDIT_WDT, "?" }, { IDC_EDIT_TIME_INTERVAL, "?" } } }));

TEST_F(System2Test, FailedAlarmReadTouchesOnlyItsOwnFields)
{
    // The alarm is the third group, so the watchdog texts checked below also prove that the
    // sequence goes on after a failed read.
    fakedev::Fail("GetAlarmTimer");
    // Off code 1 and on code 2 both mean "1 Min", because the on list has an extra entry, "30
    // sec", before it.
    fakedev::SetReply("GetDelayTimeOption", Ok({ 1, 2, 1, 1 }));
    fakedev::SetReply("GetRTCStatus", Ok({ 1 }));
    fakedev::SetReply("GetWatchdogConfig", Ok({ 0, 10 }));
    Open();
    page.StartRefresh();
    clock.Advance(150);
    EXPECT_EQ(Text(page, IDC_EDIT_ALARM_HOUR), "?");
    EXPECT_EQ(Text(page, IDC_EDIT_ALARM_MIN), "?");
    EXPECT_EQ(Text(page, IDC_EDIT_ALARM_SEC), "?");
    EXPECT_EQ(Text(page, IDC_EDIT_DELAY_OFF_TIME), "1 Min");
    EXPECT_EQ(Text(page, IDC_EDIT_DELAY_ON_TIME), "1 Min");
    EXPECT_EQ(Text(page, IDC_EDIT_RTC_WAKE_UP), "Enable");
    EXPECT_EQ(Text(page, IDC_EDIT_WDT), "Disable");
    EXPECT_EQ(Text(page, IDC_EDIT_TIME_INTERVAL), "10 Sec");
}

TEST_F(System2Test, DelayTablesCoverEveryCode)
{
    // These are the texts shown after a read. They are not the combo box lists: a read shows "20
    // sec" and "1 Min" where the lists offer "20 Sec" and, for the on delay, "1Min".
    const QStringList off { "20 sec", "1 Min", "5 Mins", "10 Mins", "30 Mins", "1 Hour", "6 Hours", "18 Hours" };
    const QStringList on { "10 sec", "30 sec", "1 Min", "5 Mins", "10 Mins", "15 Mins", "30 Mins", "1 Hour" };
    Open();
    // Both tables have eight entries, so the codes run from 0 to 7. Code 2, for example, must show
    // "5 Mins" for off and "1 Min" for on.
    for (int32_t code = 0; code < 8; ++code) {
        // Queued before the click, because the read-back that uses it happens inside the click.
        // The same code goes to both times, and the switches stay at 0.
        fakedev::QueueReply("GetDelayTimeOption", Ok({ code, code, 0, 0 }));
        Click(page, IDC_BUTTON_SET_DELAY_TIME); // a successful Set reads back
        EXPECT_EQ(Text(page, IDC_EDIT_DELAY_OFF_TIME), off[code]) << code;
        EXPECT_EQ(Text(page, IDC_EDIT_DELAY_ON_TIME), on[code]) << code;
    }
}

// Records each status text with the number of device calls made before it.
class OrderedStatus final : public CWnd, public CStatusLineOwner {
public:
    // Storing the call count along with the text shows when it was written: a count of 1 lies
    // between the Set and its read-back.
    void SetStatusLineText(const QString& text) override { writes.emplace_back(text, fakedev::Calls().size()); }
    std::vector<std::pair<QString, size_t>> writes;
};

// One button press: what is picked beforehand, the arguments the device must receive and what
// follows. A combo box missing from choices stays at item 0 and is sent as such.
struct SetCase {
    int button;
    std::vector<std::pair<int, int>> choices; // combo and item; item -1 types text matching none
    std::string setFn;
    Args sent;
    int32_t result;
    QString statusText;
    std::string readBack; // empty on failure
};

// Gives GoogleTest a readable name for the case, the Set function and its result, in place of a
// byte dump.
void PrintTo(const SetCase& c, std::ostream* os)
{
    *os << c.setFn << " result " << c.result;
}

class System2Set : public System2Test, public ::testing::WithParamInterface<SetCase> { };

TEST_P(System2Set, SendsPositionsAndReportsOnce)
{
    const SetCase& c = GetParam();
    OrderedStatus recorder;
    app.m_pMainWnd = &recorder;
    Open();
    // Open fills the combo boxes but not the fields, so this marker stays until a read-back
    // overwrites it.
    FillEdits("old");
    for (const auto& [combo, item] : c.choices) {
        if (item >= 0)
            Choose(page, combo, item);
        else
            TypeIntoCombo(page, combo, "typed");
    }
    fakedev::SetReply(c.setFn, { c.result, {} });

    // Everything happens inside the click: the Set, the status text and, on success, the
    // read-back. The clock does not have to move.
    Click(page, c.button);

    const auto calls = fakedev::Calls();
    ASSERT_GE(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, c.setFn);
    EXPECT_EQ(calls[0].in, c.sent);
    // The text goes out before the read-back.
    EXPECT_EQ(recorder.writes, (std::vector<std::pair<QString, size_t>> { { c.statusText, 1u } }));
    // A failed Set must not read back, so all ten fields still hold the marker, not just those of
    // the group that was set.
    if (c.readBack.empty()) {
        EXPECT_EQ(calls.size(), 1u);
        for (int id : kAllEdits)
            EXPECT_EQ(Text(page, id), "old") << id;
    } else {
        EXPECT_EQ(CallNames(), (Calls { c.setFn, c.readBack }));
    }
    for (const auto& [combo, item] : c.choices) {
        // A typed text has no item to compare with, so only real picks are checked.
        if (item >= 0) {
            EXPECT_EQ(ControlAs<QComboBox>(page, combo)->currentIndex(), item) << "the choice stays";
        }
    }
}

// The delay Set takes off time, off switch, on time, on switch, while the matching read delivers
// both times first and then both switches. The third delay case picks only two boxes, and the
// other two go out as 0. The interval sends position plus 3: 252 gives 255, 57 gives 60 and 0
// gives 3. Status texts are compared exactly, and the watchdog ones write "success" and "failed"
// in small letters, unlike the rest.
INSTANTIATE_TEST_SUITE_P(Cases, System2Set,
    ::testing::Values(
        // "1 Hour", "Enable", "1Min", "Disable": sent as off time, off switch, on time, on switch.
        SetCase { IDC_BUTTON_SET_DELAY_TIME,
            { { IDC_COMBO_DELAY_OFF_TIME, 5 }, { IDC_COMBO_POWER_OFF_DELAY, 1 }, { IDC_COMBO_DELAY_ON_TIME, 2 },
                { IDC_COMBO_POWER_ON_DELAY, 0 } },
            "SetDelayTimeOption", { 5, 1, 2, 0 }, 1, "Set Delay Time Option Success.", "GetDelayTimeOption" },
        SetCase { IDC_BUTTON_SET_DELAY_TIME,
            { { IDC_COMBO_DELAY_OFF_TIME, 7 }, { IDC_COMBO_POWER_OFF_DELAY, 0 }, { IDC_COMBO_DELAY_ON_TIME, 0 },
                { IDC_COMBO_POWER_ON_DELAY, 1 } },
            "SetDelayTimeOption", { 7, 0, 0, 1 }, 0, "Set Delay Time Option Failed!!!", "" },
        SetCase { IDC_BUTTON_SET_DELAY_TIME, { { IDC_COMBO_DELAY_OFF_TIME, -1 }, { IDC_COMBO_DELAY_ON_TIME, 3 } },
            "SetDelayTimeOption", { -1, 0, 3, 0 }, 0, "Set Delay Time Option Failed!!!", "" },
        SetCase { IDC_BUTTON_SET_RTC_CONTROL, { { IDC_COMBO_RTC_WAKE_UP, 1 } }, "SetRTCControl", { 1 }, 1,
            "Set RTC Control Success.", "GetRTCStatus" },
        SetCase { IDC_BUTTON_SET_RTC_CONTROL, { { IDC_COMBO_RTC_WAKE_UP, 0 } }, "SetRTCControl", { 0 }, 2,
            "Set RTC Control Failed!!!", "" },
        SetCase { IDC_BUTTON_SET_RTC_CONTROL, { { IDC_COMBO_RTC_WAKE_UP, -1 } }, "SetRTCControl", { -1 }, 0,
            "Set RTC Control Failed!!!", "" },
        SetCase { IDC_BUTTON_SET_WDT, { { IDC_COMBO_WDT, 1 } }, "SetWatchdogControl", { 1 }, 1,
            "Set Watchdog Control success.", "GetWatchdogConfig" },
        SetCase { IDC_BUTTON_SET_WDT, { { IDC_COMBO_WDT, 0 } }, "SetWatchdogControl", { 0 }, 0,
            "Set Watchdog Control failed!!!", "" },
        SetCase { IDC_BUTTON_SET_TIME_INTERVAL, { { IDC_COMBO_TIME_INTERVAL, 252 } }, "SetWatchdogTimer", { 255 }, 1,
            "Set Watchdog Timer success.", "GetWatchdogConfig" },
        SetCase { IDC_BUTTON_SET_TIME_INTERVAL, { { IDC_COMBO_TIME_INTERVAL, 0 } }, "SetWatchdogTimer", { 3 }, 1,
            "Set Watchdog Timer success.", "GetWatchdogConfig" },
        SetCase { IDC_BUTTON_SET_TIME_INTERVAL, { { IDC_COMBO_TIME_INTERVAL, 57 } }, "SetWatchdogTimer", { 60 }, 0,
            "Set Watchdog Timer failed!!!", "" },
        // Nothing selected is -1, plus 3.
        SetCase { IDC_BUTTON_SET_TIME_INTERVAL, { { IDC_COMBO_TIME_INTERVAL, -1 } }, "SetWatchdogTimer", { 2 }, 0,
            "Set Watchdog Timer failed!!!", "" }));

TEST_F(System2Test, AlarmSetSendsTheTimeOfDayThenTheAlarm)
{
    fakedev::SetReply("GetAlarmTimer", Ok({ 6, 30, 0 }));
    Open();
    Choose(page, IDC_COMBO_ALARM_HOUR, 6);
    Choose(page, IDC_COMBO_ALARM_MIN, 30);
    Choose(page, IDC_COMBO_ALARM_SEC, 0);
    Click(page, IDC_BUTTON_SET_ALARM_TIMER);
    const auto calls = fakedev::Calls();
    // One click makes three calls: the device clock is set first, then the alarm, and the alarm is
    // read back last.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "SetRTCTimer");
    // The time that Open installed, 14:05:09, and not the alarm picked in the boxes.
    EXPECT_EQ(calls[0].in, (Args { 14, 5, 9 }));
    EXPECT_EQ(calls[1].name, "SetAlarmTimer");
    EXPECT_EQ(calls[1].in, (Args { 6, 30, 0 }));
    EXPECT_EQ(calls[2].name, "GetAlarmTimer");
    // The step that sets the clock is not reported when it succeeds, so two Sets leave one text.
    EXPECT_EQ(status.texts, (std::vector<QString> { "Set Alarm Timer Success." }));
    EXPECT_EQ(Text(page, IDC_EDIT_ALARM_HOUR), "6");
    EXPECT_EQ(Text(page, IDC_EDIT_ALARM_MIN), "30");
}

// The results of the two steps behind the alarm button, with the calls that must have been made
// and the single text that must be shown.
struct AlarmFailureCase {
    int32_t rtcResult;
    int32_t alarmResult;
    Calls calls;
    QString statusText;
};

void PrintTo(const AlarmFailureCase& c, std::ostream* os)
{
    *os << "SetRTCTimer " << c.rtcResult << ", SetAlarmTimer " << c.alarmResult;
}

class System2AlarmFailure : public System2Test, public ::testing::WithParamInterface<AlarmFailureCase> { };

TEST_P(System2AlarmFailure, ReportsTheFailedStepAndReadsNothing)
{
    const AlarmFailureCase& c = GetParam();
    fakedev::SetReply("SetRTCTimer", { c.rtcResult, {} });
    fakedev::SetReply("SetAlarmTimer", { c.alarmResult, {} });
    Open();
    // Neither failure leads to a read-back, so the hour must still hold the marker after the
    // click.
    FillEdits("old");
    Click(page, IDC_BUTTON_SET_ALARM_TIMER);
    EXPECT_EQ(CallNames(), c.calls);
    EXPECT_EQ(status.texts, (std::vector<QString> { c.statusText }));
    EXPECT_EQ(Text(page, IDC_EDIT_ALARM_HOUR), "old");
}

// When the clock cannot be set the alarm is not sent at all, although its scripted result of 1
// would succeed. When only the alarm fails, both calls are on record and the text names the alarm.
INSTANTIATE_TEST_SUITE_P(Cases, System2AlarmFailure,
    ::testing::Values(AlarmFailureCase { 0, 1, { "SetRTCTimer" }, "Set RTC Timer Failed!!!" },
        AlarmFailureCase { 2, 1, { "SetRTCTimer" }, "Set RTC Timer Failed!!!" },
        AlarmFailureCase { 1, 0, { "SetRTCTimer", "SetAlarmTimer" }, "Set Alarm Timer Failed!!!" }));

TEST_F(System2Test, AlarmSetPassesATypedFieldAsNothingSelected)
{
    Open();
    Choose(page, IDC_COMBO_ALARM_HOUR, 23);
    // The minute list ends at 59, so "75" matches no item and the selection is empty. The page
    // sends the position, -1, and does not read the typed number.
    TypeIntoCombo(page, IDC_COMBO_ALARM_MIN, "75");
    Choose(page, IDC_COMBO_ALARM_SEC, 59);
    Click(page, IDC_BUTTON_SET_ALARM_TIMER);
    const auto sets = fakedev::CallsTo("SetAlarmTimer");
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].in, (Args { 23, -1, 59 }));
}

TEST_F(System2Test, AlarmSetTakesTheClockAtTheClick)
{
    Open();
    int calls = 0;
    // Set after Open, which installs its own fixed time. The counter gives midnight to the first
    // request and 23:59:58 to later ones. A time kept from the first click would show up in the
    // second Set, and a page asking separately for hour, minute and second would send 0, 59, 58 on
    // the first.
    page.SetLocalTimeSource([&calls] { return ++calls == 1 ? QTime(0, 0, 0) : QTime(23, 59, 58); });
    Click(page, IDC_BUTTON_SET_ALARM_TIMER);
    Click(page, IDC_BUTTON_SET_ALARM_TIMER);
    const auto rtc = fakedev::CallsTo("SetRTCTimer");
    ASSERT_EQ(rtc.size(), 2u);
    EXPECT_EQ(rtc[0].in, (Args { 0, 0, 0 }));
    EXPECT_EQ(rtc[1].in, (Args { 23, 59, 58 }));
}

TEST_F(System2Test, SetsWithoutMainWindowStillReadBack)
{
    // With no main window the status texts have nowhere to go, but each Set must still run in full
    // and read back.
    app.m_pMainWnd = nullptr;
    fakedev::SetReply("GetRTCStatus", Ok({ 1 }));
    Open();
    Click(page, IDC_BUTTON_SET_DELAY_TIME);
    Click(page, IDC_BUTTON_SET_RTC_CONTROL);
    Click(page, IDC_BUTTON_SET_ALARM_TIMER);
    Click(page, IDC_BUTTON_SET_WDT);
    Click(page, IDC_BUTTON_SET_TIME_INTERVAL);
    // Five clicks make eleven calls: a Set and a read-back each, plus the extra clock Set that
    // comes before the alarm. Both watchdog buttons read back the same function.
    const Calls expected { "SetDelayTimeOption", "GetDelayTimeOption", "SetRTCControl", "GetRTCStatus", "SetRTCTimer",
        "SetAlarmTimer", "GetAlarmTimer", "SetWatchdogControl", "GetWatchdogConfig", "SetWatchdogTimer",
        "GetWatchdogConfig" };
    EXPECT_EQ(CallNames(), expected);
    // Shows that the read-back reached the field and was not merely called.
    EXPECT_EQ(Text(page, IDC_EDIT_RTC_WAKE_UP), "Enable");
    EXPECT_TRUE(status.texts.empty());
}

} // namespace
