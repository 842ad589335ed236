/*
 * Shows and sets the device's power delay timers, RTC wake-up, alarm time and watchdog. Each
 * Update method runs one read spec, and the click handlers run Set specs that take their arguments
 * from the combo boxes and name the read belonging to the same setting. The combos are filled so
 * that a list position is the number the device expects, apart from the watchdog interval, which
 * needs an offset. The alarm button departs from the pattern: it first sets the device clock and
 * goes on to the alarm when that succeeds. There is no periodic poll, so readings come from the
 * staged round and from the reads tied to the Sets.
 */
#include "pages/dialogconfigtab2.h"

#include <array>

#include "device/ostrel.h"
#include "pages/statusline.h"
#include "res/ids_tab2.h"
#include "res/resource.h"

namespace {

using pages::SetArg;
using pages::ValueText;

// The smallest interval the watchdog list offers; the list position is counted from it.
constexpr int kMinWatchdogInterval = 3;

// Read tables: the device's codes as the page shows them.
constexpr std::array<const char16_t*, 8> kDelayOffTimes {
    u"20 sec",
    u"1 Min",
    u"5 Mins",
    u"10 Mins",
    u"30 Mins",
    u"1 Hour",
    u"6 Hours",
    u"18 Hours",
};
// Indexed by device code like the table above, but with other steps: code 2 is "1 Min" here and "5
// Mins" for the off delay, so the two tables can't be merged. With the size fixed at 8, a dropped
// entry would leave a null pointer at the end instead of failing to compile.
constexpr std::array<const char16_t*, 8> kDelayOnTimes {
    u"10 sec",
    u"30 sec",
    u"1 Min",
    u"5 Mins",
    u"10 Mins",
    u"15 Mins",
    u"30 Mins",
    u"1 Hour",
};

// Fills a combo with consecutive integers, both ends included, and selects the first. Position p
// then stands for nFirst + p, which the Set specs rely on.
void FillNumberList(CComboBox& combo, int nFirst, int nLast)
{
    QStringList texts;
    // Inclusive ends need the extra one: 0 to 23 gives 24 items, 3 to 255 gives 253.
    texts.reserve(nLast - nFirst + 1);
    for (int n = nFirst; n <= nLast; ++n)
        texts.append(QString::number(n)); // what "%0d" gives, without parsing a format per item
    // Clearing first keeps a repeated call from appending a second run of numbers, which would
    // break the link between position and value.
    combo.ResetContent();
    combo.InsertStrings(0, texts);
    combo.SetCurSel(0);
}

// The page's reads. The delay times come first, then their switches.
const pages::ReadSpec kReadDelayTimeOption { pages::CallWithOutValues<GetDelayTimeOption>,
    { { IDC_EDIT_DELAY_OFF_TIME, ValueText::Table(kDelayOffTimes) },
        { IDC_EDIT_DELAY_ON_TIME, ValueText::Table(kDelayOnTimes) },
        { IDC_EDIT_POWER_OFF_DELAY, ValueText::Table(pages::kSwitchTexts) },
        { IDC_EDIT_POWER_ON_DELAY, ValueText::Table(pages::kSwitchTexts) } } };
const pages::ReadSpec kReadRTCStatus { pages::CallWithOutValues<GetRTCStatus>,
    { { IDC_EDIT_RTC_WAKE_UP, ValueText::Table(pages::kSwitchTexts) } } };
// Items follow the order in which the call delivers its values: hour, minute, second. Plain "%d"
// adds no leading zero, so seven minutes reads "7".
const pages::ReadSpec kReadAlarmTimer { pages::CallWithOutValues<GetAlarmTimer>,
    { { IDC_EDIT_ALARM_HOUR, ValueText::Format("%d") }, { IDC_EDIT_ALARM_MIN, ValueText::Format("%d") },
        { IDC_EDIT_ALARM_SEC, ValueText::Format("%d") } } };
// One call delivers both the switch and the interval, so both watchdog Sets below point to this
// read.
const pages::ReadSpec kReadWatchdogConfig { pages::CallWithOutValues<GetWatchdogConfig>,
    { { IDC_EDIT_WDT, ValueText::Table(pages::kSwitchTexts) },
        { IDC_EDIT_TIME_INTERVAL, ValueText::Format("%d Sec") } } };

// The page's Set commands: list positions go out unchanged. The delay Set
// sends pairs per direction, where the read delivers both times first.
const pages::SetSpec kSetDelayTimeOption { pages::CallWithArguments<SetDelayTimeOption>,
    { SetArg::Selection(IDC_COMBO_DELAY_OFF_TIME), SetArg::Selection(IDC_COMBO_POWER_OFF_DELAY),
        SetArg::Selection(IDC_COMBO_DELAY_ON_TIME), SetArg::Selection(IDC_COMBO_POWER_ON_DELAY) },
    u"Set Delay Time Option Success.", u"Set Delay Time Option Failed!!!", &kReadDelayTimeOption };
const pages::SetSpec kSetRTCControl { pages::CallWithArguments<SetRTCControl>,
    { SetArg::Selection(IDC_COMBO_RTC_WAKE_UP) }, u"Set RTC Control Success.", u"Set RTC Control Failed!!!",
    &kReadRTCStatus };
// The three lists start at 0, so position and value agree: position 7 in the hour list sends hour
// 7.
const pages::SetSpec kSetAlarmTimer { pages::CallWithArguments<SetAlarmTimer>,
    { SetArg::Selection(IDC_COMBO_ALARM_HOUR), SetArg::Selection(IDC_COMBO_ALARM_MIN),
        SetArg::Selection(IDC_COMBO_ALARM_SEC) },
    u"Set Alarm Timer Success.", u"Set Alarm Timer Failed!!!", &kReadAlarmTimer };
const pages::SetSpec kSetWatchdogControl { pages::CallWithArguments<SetWatchdogControl>,
    { SetArg::Selection(IDC_COMBO_WDT) }, u"Set Watchdog Control success.", u"Set Watchdog Control failed!!!",
    &kReadWatchdogConfig };
// Nothing selected sends -1 + 3 = 2; the library alone judges it.
const pages::SetSpec kSetWatchdogTimer { pages::CallWithArguments<SetWatchdogTimer>,
    { SetArg::Selection(IDC_COMBO_TIME_INTERVAL, kMinWatchdogInterval) }, u"Set Watchdog Timer success.",
    u"Set Watchdog Timer failed!!!", &kReadWatchdogConfig };

} // namespace

// Four groups 50 ms apart, then nothing until the next staged read.
const CConfigPage::RefreshSchedule CDialogConfigTab2::kSchedule {
    .staged = { ReadStep(&CDialogConfigTab2::UpdateDelayTimeOption), ReadStep(&CDialogConfigTab2::UpdateRTCStatus),
        ReadStep(&CDialogConfigTab2::UpdateAlarmTimer), ReadStep(&CDialogConfigTab2::UpdateWatchdogConfig) },
    .nStagedSpacingMs = 50,
};

CDialogConfigTab2::CDialogConfigTab2(CWnd* pParent)
    : CConfigPage(IDD_DIALOG_CONFIG_TAB2, pParent, kSchedule)
{
    MapClicked(IDC_BUTTON_SET_DELAY_TIME, &CDialogConfigTab2::OnBnClickedSetDelayTimeOption);
    MapClicked(IDC_BUTTON_SET_RTC_CONTROL, &CDialogConfigTab2::OnBnClickedSetRTCControl);
    MapClicked(IDC_BUTTON_SET_ALARM_TIMER, &CDialogConfigTab2::OnBnClickedSetAlarmTimer);
    MapClicked(IDC_BUTTON_SET_WDT, &CDialogConfigTab2::OnBnClickedSetWatchdogControl);
    MapClicked(IDC_BUTTON_SET_TIME_INTERVAL, &CDialogConfigTab2::OnBnClickedSetWatchdogTimer);
}

CDialogConfigTab2::~CDialogConfigTab2() = default;

void CDialogConfigTab2::DoDataExchange(CDataExchange* pDX)
{
    // The base exchange runs before this page binds its own controls.
    CConfigPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_POWER_OFF_DELAY, m_editPowerOffDelay);
    DDX_Control(pDX, IDC_COMBO_POWER_OFF_DELAY, m_comboPowerOffDelay);
    DDX_Control(pDX, IDC_EDIT_POWER_ON_DELAY, m_editPowerOnDelay);
    DDX_Control(pDX, IDC_COMBO_POWER_ON_DELAY, m_comboPowerOnDelay);
    DDX_Control(pDX, IDC_EDIT_DELAY_OFF_TIME, m_editDelayOffTime);
    DDX_Control(pDX, IDC_COMBO_DELAY_OFF_TIME, m_comboDelayOffTime);
    DDX_Control(pDX, IDC_EDIT_DELAY_ON_TIME, m_editDelayOnTime);
    DDX_Control(pDX, IDC_COMBO_DELAY_ON_TIME, m_comboDelayOnTime);
    DDX_Control(pDX, IDC_EDIT_RTC_WAKE_UP, m_editRTCWakeUp);
    DDX_Control(pDX, IDC_COMBO_RTC_WAKE_UP, m_comboRTCWakeUp);
    DDX_Control(pDX, IDC_EDIT_ALARM_HOUR, m_editAlarmHour);
    DDX_Control(pDX, IDC_COMBO_ALARM_HOUR, m_comboAlarmHour);
    DDX_Control(pDX, IDC_EDIT_ALARM_MIN, m_editAlarmMin);
    DDX_Control(pDX, IDC_COMBO_ALARM_MIN, m_comboAlarmMin);
    DDX_Control(pDX, IDC_EDIT_ALARM_SEC, m_editAlarmSec);
    DDX_Control(pDX, IDC_COMBO_ALARM_SEC, m_comboAlarmSec);
    DDX_Control(pDX, IDC_EDIT_WDT, m_editWDT);
    DDX_Control(pDX, IDC_COMBO_WDT, m_comboWDT);
    DDX_Control(pDX, IDC_EDIT_TIME_INTERVAL, m_editTimeInterval);
    DDX_Control(pDX, IDC_COMBO_TIME_INTERVAL, m_comboTimeInterval);
}

bool CDialogConfigTab2::OnInitDialog()
{
    CConfigPage::OnInitDialog();

    // The set lists say "Sec" where the read tables say "sec", and the
    // delay-on list writes "1Min" without the blank.
    pages::FillList(m_comboPowerOffDelay, pages::kSwitchTexts);
    // The order must match kDelayOffTimes, since the position is sent as the code: choosing "30
    // Mins" sends 4, and code 4 reads back as "30 Mins". The wording may differ, the order may
    // not.
    pages::FillList(m_comboDelayOffTime,
        { u"20 Sec", u"1 Min", u"5 Mins", u"10 Mins", u"30 Mins", u"1 Hour", u"6 Hours", u"18 Hours" });
    pages::FillList(m_comboPowerOnDelay, pages::kSwitchTexts);
    // Tied in the same way to kDelayOnTimes, where position 4 is "10 Mins".
    pages::FillList(m_comboDelayOnTime,
        { u"10 Sec", u"30 Sec", u"1Min", u"5 Mins", u"10 Mins", u"15 Mins", u"30 Mins", u"1 Hour" });
    pages::FillList(m_comboRTCWakeUp, pages::kSwitchTexts);
    // The ranges cover a 24-hour day, and starting at 0 is what lets kSetAlarmTimer send positions
    // without an offset.
    FillNumberList(m_comboAlarmHour, 0, 23);
    FillNumberList(m_comboAlarmMin, 0, 59);
    FillNumberList(m_comboAlarmSec, 0, 59);
    pages::FillList(m_comboWDT, pages::kSwitchTexts);
    // The first number must be the same constant that kSetWatchdogTimer adds: position 0 sends 3,
    // position 7 sends 10, and the last position, 252, sends 255.
    FillNumberList(m_comboTimeInterval, kMinWatchdogInterval, 255);
    return true;
}

// One read fills four edits, so the delay times and their switches come from the same device call.
void CDialogConfigTab2::UpdateDelayTimeOption()
{
    RunRead(kReadDelayTimeOption);
}

void CDialogConfigTab2::UpdateRTCStatus()
{
    RunRead(kReadRTCStatus);
}

void CDialogConfigTab2::UpdateAlarmTimer()
{
    RunRead(kReadAlarmTimer);
}

void CDialogConfigTab2::UpdateWatchdogConfig()
{
    RunRead(kReadWatchdogConfig);
}

void CDialogConfigTab2::OnBnClickedSetDelayTimeOption()
{
    RunSet(kSetDelayTimeOption);
}

void CDialogConfigTab2::OnBnClickedSetRTCControl()
{
    RunSet(kSetRTCControl);
}

// Sets the clock, then the alarm. The time is taken once into a local, so hour, minute and second
// belong to the same instant; separate calls around 10:59:59 could mix into 10:00:00.
void CDialogConfigTab2::OnBnClickedSetAlarmTimer()
{
    // The device clock takes the computer's time of day first; the date is not sent.
    const QTime sysTime = m_fnLocalTime ? m_fnLocalTime() : QTime::currentTime();
    // Success is exactly 1; another result ends the handler with a status text and the alarm is
    // not sent. If the time source returns an invalid QTime, its parts are -1 and go to the
    // library as they are.
    if (SetRTCTimer(sysTime.hour(), sysTime.minute(), sysTime.second()) != 1) {
        SetMainStatusText(QStringLiteral("Set RTC Timer Failed!!!"));
        return;
    }
    // Comes after the clock because the alarm is a time of day and depends on what the RTC holds.
    RunSet(kSetAlarmTimer);
}

void CDialogConfigTab2::OnBnClickedSetWatchdogControl()
{
    RunSet(kSetWatchdogControl);
}

// Sends the interval alone; the watchdog switch has its own button and command.
void CDialogConfigTab2::OnBnClickedSetWatchdogTimer()
{
    RunSet(kSetWatchdogTimer);
}
