#include "pages/dialogconfigtab2.h"

#include "device/ostrel.h"
#include "pages/statusline.h"
#include "res/ids_tab2.h"
#include "res/resource.h"

namespace {

using pages::SetArg;
using pages::ValueText;

const catalogue::Entry& kPowerOffDelay = pages::Vocabulary("power_off_delay");
const catalogue::Entry& kDelayOffTime = pages::Vocabulary("delay_off_time");
const catalogue::Entry& kPowerOnDelay = pages::Vocabulary("power_on_delay");
const catalogue::Entry& kDelayOnTime = pages::Vocabulary("delay_on_time");
const catalogue::Entry& kRTCWakeUp = pages::Vocabulary("rtc_wakeup");
const catalogue::Entry& kAlarmHour = pages::Vocabulary("alarm_hour");
const catalogue::Entry& kAlarmMinute = pages::Vocabulary("alarm_minute");
const catalogue::Entry& kAlarmSecond = pages::Vocabulary("alarm_second");
const catalogue::Entry& kWatchdog = pages::Vocabulary("watchdog");
const catalogue::Entry& kWatchdogInterval = pages::Vocabulary("watchdog_interval");

// The page's reads. The delay times come first, then their switches.
const pages::ReadSpec kReadDelayTimeOption { pages::CallWithOutValues<GetDelayTimeOption>,
    { { IDC_EDIT_DELAY_OFF_TIME, ValueText::Of(kDelayOffTime) },
        { IDC_EDIT_DELAY_ON_TIME, ValueText::Of(kDelayOnTime) },
        { IDC_EDIT_POWER_OFF_DELAY, ValueText::Of(kPowerOffDelay) },
        { IDC_EDIT_POWER_ON_DELAY, ValueText::Of(kPowerOnDelay) } } };
const pages::ReadSpec kReadRTCStatus { pages::CallWithOutValues<GetRTCStatus>,
    { { IDC_EDIT_RTC_WAKE_UP, ValueText::Of(kRTCWakeUp) } } };
const pages::ReadSpec kReadAlarmTimer { pages::CallWithOutValues<GetAlarmTimer>,
    { { IDC_EDIT_ALARM_HOUR, ValueText::Of(kAlarmHour) }, { IDC_EDIT_ALARM_MIN, ValueText::Of(kAlarmMinute) },
        { IDC_EDIT_ALARM_SEC, ValueText::Of(kAlarmSecond) } } };
const pages::ReadSpec kReadWatchdogConfig { pages::CallWithOutValues<GetWatchdogConfig>,
    { { IDC_EDIT_WDT, ValueText::Of(kWatchdog) }, { IDC_EDIT_TIME_INTERVAL, ValueText::Of(kWatchdogInterval) } } };

// The page's Set commands: list positions go out unchanged. The delay Set
// sends pairs per direction, where the read delivers both times first.
const pages::SetSpec kSetDelayTimeOption { pages::CallWithArguments<SetDelayTimeOption>,
    { SetArg::Selection(IDC_COMBO_DELAY_OFF_TIME), SetArg::Selection(IDC_COMBO_POWER_OFF_DELAY),
        SetArg::Selection(IDC_COMBO_DELAY_ON_TIME), SetArg::Selection(IDC_COMBO_POWER_ON_DELAY) },
    u"Set Delay Time Option Success.", u"Set Delay Time Option Failed!!!", &kReadDelayTimeOption };
const pages::SetSpec kSetRTCControl { pages::CallWithArguments<SetRTCControl>,
    { SetArg::Selection(IDC_COMBO_RTC_WAKE_UP) }, u"Set RTC Control Success.", u"Set RTC Control Failed!!!",
    &kReadRTCStatus };
const pages::SetSpec kSetAlarmTimer { pages::CallWithArguments<SetAlarmTimer>,
    { SetArg::Selection(IDC_COMBO_ALARM_HOUR), SetArg::Selection(IDC_COMBO_ALARM_MIN),
        SetArg::Selection(IDC_COMBO_ALARM_SEC) },
    u"Set Alarm Timer Success.", u"Set Alarm Timer Failed!!!", &kReadAlarmTimer };
const pages::SetSpec kSetWatchdogControl { pages::CallWithArguments<SetWatchdogControl>,
    { SetArg::Selection(IDC_COMBO_WDT) }, u"Set Watchdog Control success.", u"Set Watchdog Control failed!!!",
    &kReadWatchdogConfig };
// The list starts at the smallest interval, so its position counts from
// there. Nothing selected sends -1 + 3 = 2; the library alone judges it.
const pages::SetSpec kSetWatchdogTimer { pages::CallWithArguments<SetWatchdogTimer>,
    { SetArg::Selection(IDC_COMBO_TIME_INTERVAL, kWatchdogInterval.min) }, u"Set Watchdog Timer success.",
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

    // The delay lists offer their own words, not the read texts.
    pages::FillList(m_comboPowerOffDelay, catalogue::Choices(kPowerOffDelay));
    pages::FillList(m_comboDelayOffTime, catalogue::Choices(kDelayOffTime));
    pages::FillList(m_comboPowerOnDelay, catalogue::Choices(kPowerOnDelay));
    pages::FillList(m_comboDelayOnTime, catalogue::Choices(kDelayOnTime));
    pages::FillList(m_comboRTCWakeUp, catalogue::Choices(kRTCWakeUp));
    pages::FillNumberList(m_comboAlarmHour, kAlarmHour);
    pages::FillNumberList(m_comboAlarmMin, kAlarmMinute);
    pages::FillNumberList(m_comboAlarmSec, kAlarmSecond);
    pages::FillList(m_comboWDT, catalogue::Choices(kWatchdog));
    pages::FillNumberList(m_comboTimeInterval, kWatchdogInterval);
    return true;
}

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

void CDialogConfigTab2::OnBnClickedSetAlarmTimer()
{
    // The device clock takes the computer's time of day first; the date is not sent.
    const QTime sysTime = m_fnLocalTime ? m_fnLocalTime() : QTime::currentTime();
    if (SetRTCTimer(sysTime.hour(), sysTime.minute(), sysTime.second()) != 1) {
        SetMainStatusText(QStringLiteral("Set RTC Timer Failed!!!"));
        return;
    }
    RunSet(kSetAlarmTimer);
}

void CDialogConfigTab2::OnBnClickedSetWatchdogControl()
{
    RunSet(kSetWatchdogControl);
}

void CDialogConfigTab2::OnBnClickedSetWatchdogTimer()
{
    RunSet(kSetWatchdogTimer);
}
