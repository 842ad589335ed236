#include "dialogconfigtab5.h"

#include <QColor>

#include "device/ostrel.h"
#include "res/resource.h"

CDialogConfigTab5* g_pBatteryPage = nullptr;
std::atomic<int32_t> g_bBatteryAlarm { 0 };

namespace {

// Held by the callback for as long as it uses g_pBatteryPage, and by the page
// while it sets or clears it, so a callback never reaches a page being destroyed.
std::mutex g_batteryPageLock;

uint32_t s_nPollCount = 0;

QString BatteryStatusText(int32_t nBatteryStatus)
{
    switch (static_cast<uint32_t>(nBatteryStatus)) {
    case 0:
        return QStringLiteral("N/A");
    case 1:
        return QStringLiteral("Charge Finish.");
    case 2:
        return QStringLiteral("Charge Now.");
    case 3:
        return QStringLiteral("Discharge Now.");
    case 4:
        return QStringLiteral("Charge Stop.");
    default:
        return QStringLiteral("Undefined");
    }
}

const QString kNoValue = QStringLiteral("?");

} // namespace

void OnBatteryAlarm(uint32_t code)
{
    std::lock_guard lock(g_batteryPageLock);
    if (g_pBatteryPage)
        g_pBatteryPage->RecordAlarm(static_cast<uint8_t>(code & 0xFF));
}

CDialogConfigTab5::CDialogConfigTab5(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB5, pParent)
{
    MapClicked(IDC_BUTTON_UPDATE, &CDialogConfigTab5::OnBnClickedUpdate);
    MapClicked(IDC_BUTTON_CLEAR, &CDialogConfigTab5::OnBnClickedClear);
}

CDialogConfigTab5::~CDialogConfigTab5()
{
    std::lock_guard lock(g_batteryPageLock);
    if (g_pBatteryPage == this)
        g_pBatteryPage = nullptr;
}

void CDialogConfigTab5::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_BATTERY_STATUS, m_editBatteryStatus);
    DDX_Control(pDX, IDC_EDIT_BATTERY_VOLTAGE, m_editBatteryVoltage);
    DDX_Control(pDX, IDC_EDIT_BATTERY_TEMPERATURE, m_editBatteryTemperature);
    DDX_Control(pDX, IDC_EDIT_BATTERY_ALARM, m_editBatteryAlarm);
    DDX_Control(pDX, IDC_BUTTON_CLEAR, m_btnClear);
}

bool CDialogConfigTab5::OnInitDialog()
{
    CDialog::OnInitDialog();

    {
        std::lock_guard lock(g_batteryPageLock);
        g_pBatteryPage = this;
    }

    const QString strDefaultAlarm = QStringLiteral("Low battery");
    {
        std::lock_guard lock(m_alarmTextLock);
        m_strAlarmText = strDefaultAlarm;
    }
    m_editBatteryAlarm.SetWindowText(strDefaultAlarm);
    m_editBatteryAlarm.ShowWindow(SW_HIDE);
    m_btnClear.ShowWindow(SW_HIDE);
    m_editBatteryAlarm.SetTextColor(QColor(255, 0, 0));

    RegisterBatteryCallBackFunction(&OnBatteryAlarm);
    return true;
}

void CDialogConfigTab5::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(1, 0);
    }
}

void CDialogConfigTab5::RecordAlarm(uint8_t nAlarmCode)
{
    g_bBatteryAlarm.store(1);
    {
        std::lock_guard lock(m_alarmTextLock);
        switch (nAlarmCode) {
        case 1:
            m_strAlarmText = QStringLiteral("Low battery");
            break;
        case 2:
            m_strAlarmText = QStringLiteral("Over Temperature");
            break;
        case 3:
            m_strAlarmText = QStringLiteral("Low battery & Over Temperature");
            break;
        default:
            break; // other codes keep the text of the last one
        }
    }
    // Widgets and timers belong to the UI thread.
    PostToUiThread([this] { ArmAlarmDisplay(); });
}

void CDialogConfigTab5::ArmAlarmDisplay()
{
    QString strAlarm;
    {
        std::lock_guard lock(m_alarmTextLock);
        strAlarm = m_strAlarmText;
    }
    m_editBatteryAlarm.SetWindowText(strAlarm);
    SetTimer(3, 50);
}

void CDialogConfigTab5::ShowAlarmDisplay()
{
    m_editBatteryAlarm.ShowWindow(SW_SHOW);
    m_editBatteryStatus.ShowWindow(SW_HIDE);
    m_btnClear.ShowWindow(SW_SHOW);
}

// The staged and the periodic read take the three items in the same order.
void CDialogConfigTab5::UpdateBatteryItem(uint32_t nItem)
{
    switch (nItem) {
    case 0:
        UpdateBatteryStatus();
        break;
    case 1:
        UpdateBatteryVoltage();
        break;
    case 2:
        UpdateBatteryTemperature();
        break;
    default:
        break;
    }
}

void CDialogConfigTab5::OnTimer(uint32_t nIDEvent)
{
    switch (nIDEvent) {
    case 1:
        KillTimer(1);
        if (m_nRefreshStep < 3) {
            UpdateBatteryItem(m_nRefreshStep);
            ++m_nRefreshStep;
        }
        if (m_nRefreshStep < 3)
            SetTimer(1, 100);
        else
            SetTimer(2, 500);
        break;
    case 2:
        KillTimer(2);
        if (IsWindowVisible()) {
            UpdateBatteryItem(s_nPollCount % 3);
            ++s_nPollCount;
        }
        SetTimer(2, 200);
        break;
    case 3:
        KillTimer(3);
        ShowAlarmDisplay();
        break;
    default:
        break;
    }
    CDialog::OnTimer(nIDEvent);
}

void CDialogConfigTab5::OnBnClickedUpdate()
{
    UpdateBatteryInfo();
}

void CDialogConfigTab5::OnBnClickedClear()
{
    g_bBatteryAlarm.store(0);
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
    if (g_bBatteryAlarm.load() == 1)
        return;
    int32_t nBatteryStatus = 0;
    if (GetBackupBatteryStatus(&nBatteryStatus) == 1)
        m_editBatteryStatus.SetWindowText(BatteryStatusText(nBatteryStatus));
    else
        m_editBatteryStatus.SetWindowText(kNoValue);
}

void CDialogConfigTab5::UpdateBatteryVoltage()
{
    int32_t nBatteryVoltage = 0;
    if (GetBackupBatteryVoltage(&nBatteryVoltage) == 1)
        m_editBatteryVoltage.SetWindowText(QString::asprintf("%2.1f V", nBatteryVoltage / 1000.0));
    else
        m_editBatteryVoltage.SetWindowText(kNoValue);
}

void CDialogConfigTab5::UpdateBatteryTemperature()
{
    int32_t nBatteryTemperature = 0;
    if (GetBackupBatteryTemperature(&nBatteryTemperature) == 1) {
        const QString szBatteryTemperature = QString::asprintf("%d\u00B0C", nBatteryTemperature);
        m_editBatteryTemperature.SetWindowText(szBatteryTemperature);
    } else {
        m_editBatteryTemperature.SetWindowText(kNoValue);
    }
}
