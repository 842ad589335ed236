#include "pages/dialogconfigtab5.h"

#include <QColor>

#include "catalogue/events.h"
#include "device/ostrel.h"
#include "framework/accessibility.h"
#include "pages/devicecallbacks.h"
#include "res/ids_tab5.h"
#include "res/resource.h"

CDialogConfigTab5* g_pBatteryPage = nullptr;
int32_t g_bBatteryAlarm = 0;

namespace {

using pages::ValueText;

uint32_t s_nPollCount = 0;

// The page's reads.
const pages::ReadSpec kReadBatteryStatus { pages::CallWithOutValues<GetBackupBatteryStatus>,
    { { IDC_EDIT_BATTERY_STATUS, ValueText::Of(pages::Vocabulary("battery_status")) } } };
const pages::ReadSpec kReadBatteryVoltage { pages::CallWithOutValues<GetBackupBatteryVoltage>,
    { { IDC_EDIT_BATTERY_VOLTAGE, ValueText::Of(pages::Vocabulary("battery_voltage")) } } };
const pages::ReadSpec kReadBatteryTemperature { pages::CallWithOutValues<GetBackupBatteryTemperature>,
    { { IDC_EDIT_BATTERY_TEMPERATURE, ValueText::Of(pages::Vocabulary("battery_temperature")) } } };

// The alarm display's text of a known code; null for any other.
const QString* AlarmDisplayText(uint32_t code)
{
    const catalogue::BatteryAlarm* alarm = catalogue::FindBatteryAlarm(code);
    if (!alarm)
        return nullptr;
    return &pages::WindowTextsOf<catalogue::kBatteryAlarms>()[static_cast<size_t>(
        alarm - catalogue::kBatteryAlarms.data())];
}

} // namespace

void OnBatteryAlarm(uint32_t code)
{
    fw::CallbackBridge::Post(pages::kBatteryAlarmCallback, code);
}

// The staged and the periodic read take the three items in the same order;
// the periodic one starts 500 ms after the last staged item.
const CConfigPage::RefreshSchedule CDialogConfigTab5::kSchedule {
    .staged = { ReadStep(&CDialogConfigTab5::UpdateBatteryStatus), ReadStep(&CDialogConfigTab5::UpdateBatteryVoltage),
        ReadStep(&CDialogConfigTab5::UpdateBatteryTemperature) },
    .nStagedSpacingMs = 100,
    .poll = { ReadStep(&CDialogConfigTab5::UpdateBatteryStatus), ReadStep(&CDialogConfigTab5::UpdateBatteryVoltage),
        ReadStep(&CDialogConfigTab5::UpdateBatteryTemperature) },
    .nPollDelayMs = 500,
    .nPollPeriodMs = 200,
    .pPollCount = &s_nPollCount,
};

CDialogConfigTab5::CDialogConfigTab5(CWnd* pParent)
    : CConfigPage(IDD_DIALOG_CONFIG_TAB5, pParent, kSchedule)
{
    MapClicked(IDC_BUTTON_UPDATE, &CDialogConfigTab5::OnBnClickedUpdate);
    MapClicked(IDC_BUTTON_CLEAR, &CDialogConfigTab5::OnBnClickedClear);
}

CDialogConfigTab5::~CDialogConfigTab5()
{
    if (g_pBatteryPage == this)
        g_pBatteryPage = nullptr;
}

void CDialogConfigTab5::DoDataExchange(CDataExchange* pDX)
{
    CConfigPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_BATTERY_STATUS, m_editBatteryStatus);
    DDX_Control(pDX, IDC_EDIT_BATTERY_VOLTAGE, m_editBatteryVoltage);
    DDX_Control(pDX, IDC_EDIT_BATTERY_TEMPERATURE, m_editBatteryTemperature);
    DDX_Control(pDX, IDC_EDIT_BATTERY_ALARM, m_editBatteryAlarm);
    DDX_Control(pDX, IDC_BUTTON_CLEAR, m_btnClear);
}

bool CDialogConfigTab5::OnInitDialog()
{
    CConfigPage::OnInitDialog();

    g_pBatteryPage = this;
    // Until an alarm names its own.
    m_editBatteryAlarm.SetWindowText(pages::WindowTextsOf<catalogue::kAlarmConditions>()[catalogue::kLowBattery]);
    m_editBatteryAlarm.ShowWindow(SW_HIDE);
    m_btnClear.ShowWindow(SW_HIDE);
    m_editBatteryAlarm.SetTextColor(QColor(255, 0, 0));

    m_callback.RegisterAtBuild();
    return true;
}

void CDialogConfigTab5::RegisterCallbackBeforeBuild()
{
    m_callback.RegisterNow();
}

void CDialogConfigTab5::OnDeviceCallbacks(const fw::CallbackBatch& batch)
{
    // Alarms delivered together: the newest known code names the text, and
    // the display's timer starts once, as after the last of them.
    bool bAlarm = false;
    const QString* pText = nullptr;
    for (auto item = batch.rbegin(); item != batch.rend() && !pText; ++item) {
        if (item->source != pages::kBatteryAlarmCallback)
            continue;
        bAlarm = true;
        // Other codes keep the text of the last one.
        pText = AlarmDisplayText(item->code);
    }
    if (!bAlarm)
        return;
    g_bBatteryAlarm = 1;
    if (pText)
        m_editBatteryAlarm.SetWindowText(*pText);
    SetTimer(kTimerAlarmDisplay, 50);
}

void CDialogConfigTab5::ShowAlarmDisplay()
{
    m_editBatteryAlarm.ShowWindow(SW_SHOW);
    m_editBatteryStatus.ShowWindow(SW_HIDE);
    m_btnClear.ShowWindow(SW_SHOW);
    // Spoken wherever the user is: the page may not even be shown.
    fw::Announce(m_editBatteryAlarm.GetSafeHwnd(), m_editBatteryAlarm.GetWindowText());
}

void CDialogConfigTab5::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == kTimerAlarmDisplay) {
        KillTimer(kTimerAlarmDisplay);
        ShowAlarmDisplay();
    }
    CConfigPage::OnTimer(nIDEvent);
}

void CDialogConfigTab5::OnBnClickedUpdate()
{
    UpdateBatteryInfo();
}

void CDialogConfigTab5::OnBnClickedClear()
{
    g_bBatteryAlarm = 0;
    m_editBatteryAlarm.ShowWindow(SW_HIDE);
    m_editBatteryStatus.ShowWindow(SW_SHOW);
    m_btnClear.ShowWindow(SW_HIDE);
    UpdateBatteryStatus();
}

void CDialogConfigTab5::UpdateBatteryInfo()
{
    UpdateBatteryStatus();
    UpdateBatteryVoltage();
    UpdateBatteryTemperature();
}

void CDialogConfigTab5::UpdateBatteryStatus()
{
    // The alarm text stands in the status field until Clear.
    if (g_bBatteryAlarm == 1)
        return;
    RunRead(kReadBatteryStatus);
}

void CDialogConfigTab5::UpdateBatteryVoltage()
{
    RunRead(kReadBatteryVoltage);
}

void CDialogConfigTab5::UpdateBatteryTemperature()
{
    RunRead(kReadBatteryTemperature);
}
