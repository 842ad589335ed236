#include "dialogconfigtab2.h"

#include <array>
#include <initializer_list>

#include "device/ostrel.h"
#include "pages/pagetext.h"
#include "res/resource.h"
#include "ui/statusline.h"

namespace {

enum : uint32_t { kTimerStaged = 1 };
constexpr uint32_t kStagedItems = 4;

// The smallest interval the watchdog list offers; the list position is counted from it.
constexpr int kMinWatchdogInterval = 3;

const std::array<const char16_t*, 2> kSwitchTexts { u"Disable", u"Enable" };

// Read tables: the device's codes as the page shows them.
const std::array<const char16_t*, 8> kDelayOffTimes {
    u"20 sec",
    u"1 Min",
    u"5 Mins",
    u"10 Mins",
    u"30 Mins",
    u"1 Hour",
    u"6 Hours",
    u"18 Hours",
};
const std::array<const char16_t*, 8> kDelayOnTimes {
    u"10 sec",
    u"30 sec",
    u"1 Min",
    u"5 Mins",
    u"10 Mins",
    u"15 Mins",
    u"30 Mins",
    u"1 Hour",
};

void FillNumberList(CComboBox& combo, int nFirst, int nLast)
{
    combo.ResetContent();
    for (int n = nFirst; n <= nLast; ++n)
        combo.InsertString(n - nFirst, QString::asprintf("%0d", n));
    combo.SetCurSel(0);
}

const QString kUnknown = QStringLiteral("?");

} // namespace

CDialogConfigTab2::CDialogConfigTab2(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB2, pParent)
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
    CDialog::DoDataExchange(pDX);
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
    CDialog::OnInitDialog();

    // The set lists say "Sec" where the read tables say "sec", and the
    // delay-on list writes "1Min" without the blank.
    pages::FillList(m_comboPowerOffDelay, { u"Disable", u"Enable" });
    pages::FillList(m_comboDelayOffTime,
        { u"20 Sec", u"1 Min", u"5 Mins", u"10 Mins", u"30 Mins", u"1 Hour", u"6 Hours", u"18 Hours" });
    pages::FillList(m_comboPowerOnDelay, { u"Disable", u"Enable" });
    pages::FillList(m_comboDelayOnTime,
        { u"10 Sec", u"30 Sec", u"1Min", u"5 Mins", u"10 Mins", u"15 Mins", u"30 Mins", u"1 Hour" });
    pages::FillList(m_comboRTCWakeUp, { u"Disable", u"Enable" });
    FillNumberList(m_comboAlarmHour, 0, 23);
    FillNumberList(m_comboAlarmMin, 0, 59);
    FillNumberList(m_comboAlarmSec, 0, 59);
    pages::FillList(m_comboWDT, { u"Disable", u"Enable" });
    FillNumberList(m_comboTimeInterval, kMinWatchdogInterval, 255);
    return true;
}

void CDialogConfigTab2::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(kTimerStaged, 0);
    }
}

void CDialogConfigTab2::ResetRefresh()
{
    m_bRefreshStarted = false;
}

void CDialogConfigTab2::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == kTimerStaged) {
        KillTimer(kTimerStaged);
        if (m_nRefreshStep < kStagedItems) {
            switch (m_nRefreshStep) {
            case 0:
                UpdateDelayTimeOption();
                break;
            case 1:
                UpdateRTCStatus();
                break;
            case 2:
                UpdateAlarmTimer();
                break;
            case 3:
                UpdateWatchdogConfig();
                break;
            }
            ++m_nRefreshStep;
        }
        if (m_nRefreshStep < kStagedItems)
            SetTimer(kTimerStaged, 50);
    }
    CDialog::OnTimer(nIDEvent);
}

void CDialogConfigTab2::UpdateDelayTimeOption()
{
    int32_t nPowerOff = 0;
    int32_t nPowerOn = 0;
    int32_t nDelayOffEnable = 0;
    int32_t nDelayOnEnable = 0;
    if (GetDelayTimeOption(&nPowerOff, &nPowerOn, &nDelayOffEnable, &nDelayOnEnable) == 1) {
        m_editDelayOffTime.SetWindowText(pages::TableText(kDelayOffTimes, nPowerOff));
        m_editDelayOnTime.SetWindowText(pages::TableText(kDelayOnTimes, nPowerOn));
        m_editPowerOffDelay.SetWindowText(pages::TableText(kSwitchTexts, nDelayOffEnable));
        m_editPowerOnDelay.SetWindowText(pages::TableText(kSwitchTexts, nDelayOnEnable));
    } else {
        m_editDelayOffTime.SetWindowText(kUnknown);
        m_editDelayOnTime.SetWindowText(kUnknown);
        m_editPowerOffDelay.SetWindowText(kUnknown);
        m_editPowerOnDelay.SetWindowText(kUnknown);
    }
}

void CDialogConfigTab2::UpdateRTCStatus()
{
    // Preset so that a library reporting success without writing leaves a defined value.
    int32_t nRTCStatus = 0;
    if (GetRTCStatus(&nRTCStatus) == 1)
        m_editRTCWakeUp.SetWindowText(pages::TableText(kSwitchTexts, nRTCStatus));
    else
        m_editRTCWakeUp.SetWindowText(kUnknown);
}

void CDialogConfigTab2::UpdateAlarmTimer()
{
    int32_t nHour = 0;
    int32_t nMin = 0;
    int32_t nSec = 0;
    if (GetAlarmTimer(&nHour, &nMin, &nSec) == 1) {
        m_editAlarmHour.SetWindowText(QString::asprintf("%d", nHour));
        m_editAlarmMin.SetWindowText(QString::asprintf("%d", nMin));
        m_editAlarmSec.SetWindowText(QString::asprintf("%d", nSec));
    } else {
        m_editAlarmHour.SetWindowText(kUnknown);
        m_editAlarmMin.SetWindowText(kUnknown);
        m_editAlarmSec.SetWindowText(kUnknown);
    }
}

void CDialogConfigTab2::UpdateWatchdogConfig()
{
    int32_t nWDT_Enable = 0;
    int32_t nTimeInterval = 0;
    if (GetWatchdogConfig(&nWDT_Enable, &nTimeInterval) == 1) {
        m_editWDT.SetWindowText(pages::TableText(kSwitchTexts, nWDT_Enable));
        m_editTimeInterval.SetWindowText(QString::asprintf("%d Sec", nTimeInterval));
    } else {
        m_editWDT.SetWindowText(kUnknown);
        m_editTimeInterval.SetWindowText(kUnknown);
    }
}

// The Set handlers pass list positions unchanged: -1 when the user typed
// text that matches no item.

void CDialogConfigTab2::OnBnClickedSetDelayTimeOption()
{
    // Pairs per direction here, where the read delivers both times first.
    if (pages::ReportSetResult(SetDelayTimeOption(m_comboDelayOffTime.GetCurSel(), m_comboPowerOffDelay.GetCurSel(),
                                   m_comboDelayOnTime.GetCurSel(), m_comboPowerOnDelay.GetCurSel()),
            QStringLiteral("Set Delay Time Option Success."), QStringLiteral("Set Delay Time Option Failed!!!")))
        UpdateDelayTimeOption();
}

void CDialogConfigTab2::OnBnClickedSetRTCControl()
{
    if (pages::ReportSetResult(SetRTCControl(m_comboRTCWakeUp.GetCurSel()), QStringLiteral("Set RTC Control Success."),
            QStringLiteral("Set RTC Control Failed!!!")))
        UpdateRTCStatus();
}

void CDialogConfigTab2::OnBnClickedSetAlarmTimer()
{
    // The device clock takes the computer's time of day first; the date is not sent.
    const QTime sysTime = m_fnLocalTime ? m_fnLocalTime() : QTime::currentTime();
    if (SetRTCTimer(sysTime.hour(), sysTime.minute(), sysTime.second()) != 1) {
        SetMainStatusText(QStringLiteral("Set RTC Timer Failed!!!"));
        return;
    }
    if (pages::ReportSetResult(
            SetAlarmTimer(m_comboAlarmHour.GetCurSel(), m_comboAlarmMin.GetCurSel(), m_comboAlarmSec.GetCurSel()),
            QStringLiteral("Set Alarm Timer Success."), QStringLiteral("Set Alarm Timer Failed!!!")))
        UpdateAlarmTimer();
}

void CDialogConfigTab2::OnBnClickedSetWatchdogControl()
{
    if (pages::ReportSetResult(SetWatchdogControl(m_comboWDT.GetCurSel()),
            QStringLiteral("Set Watchdog Control success."), QStringLiteral("Set Watchdog Control failed!!!")))
        UpdateWatchdogConfig();
}

void CDialogConfigTab2::OnBnClickedSetWatchdogTimer()
{
    // Nothing selected sends -1 + 3 = 2; the library alone judges it.
    if (pages::ReportSetResult(SetWatchdogTimer(m_comboTimeInterval.GetCurSel() + kMinWatchdogInterval),
            QStringLiteral("Set Watchdog Timer success."), QStringLiteral("Set Watchdog Timer failed!!!")))
        UpdateWatchdogConfig();
}
