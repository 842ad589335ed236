#include "dialogconfigtab4.h"

#include "device/ostrel.h"
#include "res/resource.h"
#include "pages/pagetext.h"
#include "ui/statusline.h"

namespace {

enum : int {
    IDC_EDIT_WWAN = 1001,
    IDC_COMBO_WWAN = 1009,
    IDC_EDIT_WWAN_WAKEUP = 1004,
    IDC_COMBO_WWAN_WAKEUP = 1010,
    IDC_EDIT_SIM_CARD = 1005,
    IDC_COMBO_SIM_CARD = 1011,
    IDC_EDIT_WIFI1 = 1006,
    IDC_COMBO_WIFI1 = 1012,
    IDC_EDIT_WIFI2 = 1007,
    IDC_COMBO_WIFI2 = 1013,
    IDC_EDIT_BT = 1008,
    IDC_COMBO_BT = 1014,
    IDC_EDIT_GPS = 1015,
    IDC_COMBO_GPS = 1016,
    IDC_BUTTON_SET_WWAN = 1002,
    IDC_BUTTON_SET_SIM_CARD = 1003,
    IDC_BUTTON_SET_WIFI = 1019,
    IDC_BUTTON_SET_BT = 1024,
    IDC_BUTTON_SET_GPS = 1025,
};

enum : uint32_t { TIMER_STAGED_READ = 1 };
constexpr uint32_t kStagedReadCount = 5;

// The page offers no choice of WiFi power: both power values always go as 1.
constexpr int32_t kWiFiPower = 1;

constexpr pages::TwoStateTexts kEnable{u"Disable", u"Enable"};
constexpr pages::TwoStateTexts kSIM{u"SIM Card 1", u"SIM Card 2"};

const QString kUnknown = QStringLiteral("?");

using pages::ReportSetResult;

} // namespace

CDialogConfigTab4::CDialogConfigTab4(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB4, pParent)
{
    MapClicked(IDC_BUTTON_SET_WWAN, &CDialogConfigTab4::OnBnClickedSetWWAN);
    MapClicked(IDC_BUTTON_SET_SIM_CARD, &CDialogConfigTab4::OnBnClickedSetSIMCard);
    MapClicked(IDC_BUTTON_SET_WIFI, &CDialogConfigTab4::OnBnClickedSetWiFi);
    MapClicked(IDC_BUTTON_SET_BT, &CDialogConfigTab4::OnBnClickedSetBT);
    MapClicked(IDC_BUTTON_SET_GPS, &CDialogConfigTab4::OnBnClickedSetGPS);
}

CDialogConfigTab4::~CDialogConfigTab4() = default;

void CDialogConfigTab4::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_WWAN, m_editWWAN);
    DDX_Control(pDX, IDC_COMBO_WWAN, m_comboWWAN);
    DDX_Control(pDX, IDC_EDIT_WWAN_WAKEUP, m_editWWANWakeup);
    DDX_Control(pDX, IDC_COMBO_WWAN_WAKEUP, m_comboWWANWakeup);
    DDX_Control(pDX, IDC_EDIT_SIM_CARD, m_editSIMCard);
    DDX_Control(pDX, IDC_COMBO_SIM_CARD, m_comboSIMCard);
    DDX_Control(pDX, IDC_EDIT_WIFI1, m_editWiFi1);
    DDX_Control(pDX, IDC_COMBO_WIFI1, m_comboWiFi1);
    DDX_Control(pDX, IDC_EDIT_WIFI2, m_editWiFi2);
    DDX_Control(pDX, IDC_COMBO_WIFI2, m_comboWiFi2);
    DDX_Control(pDX, IDC_EDIT_BT, m_editBT);
    DDX_Control(pDX, IDC_COMBO_BT, m_comboBT);
    DDX_Control(pDX, IDC_EDIT_GPS, m_editGPS);
    DDX_Control(pDX, IDC_COMBO_GPS, m_comboGPS);
}

bool CDialogConfigTab4::OnInitDialog()
{
    CDialog::OnInitDialog();

    pages::FillList(m_comboWWAN, kEnable, 1);
    pages::FillList(m_comboWWANWakeup, kEnable, 0);
    pages::FillList(m_comboWiFi1, kEnable, 1);
    pages::FillList(m_comboWiFi2, kEnable, 1);
    pages::FillList(m_comboBT, kEnable, 1);
    pages::FillList(m_comboGPS, kEnable, 1);
    pages::FillList(m_comboSIMCard, kSIM, 0);
    return true;
}

void CDialogConfigTab4::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(TIMER_STAGED_READ, 0);
    }
}

void CDialogConfigTab4::ResetRefresh()
{
    m_bRefreshStarted = false;
}

void CDialogConfigTab4::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == TIMER_STAGED_READ) {
        KillTimer(TIMER_STAGED_READ);
        // One device call per tick keeps the page responsive.
        if (m_nRefreshStep < kStagedReadCount) {
            switch (m_nRefreshStep) {
            case 0:
                UpdateWWANStatus();
                break;
            case 1:
                UpdateWiFiStatus();
                break;
            case 2:
                UpdateBTStatus();
                break;
            case 3:
                UpdateGPSStatus();
                break;
            case 4:
                UpdateSIMCardStatus();
                break;
            }
            ++m_nRefreshStep;
        }
        if (m_nRefreshStep < kStagedReadCount)
            SetTimer(TIMER_STAGED_READ, 100);
    }
    CDialog::OnTimer(nIDEvent);
}

// Out-values start at 0 so that nothing indeterminate is ever shown.

void CDialogConfigTab4::UpdateWWANStatus()
{
    int32_t nWWAN_Enable = 0;
    int32_t nWWAN_Wakeup_Enable = 0;
    if (::GetWWANStatus(&nWWAN_Enable, &nWWAN_Wakeup_Enable) == 1) {
        m_editWWAN.SetWindowText(pages::TableText(kEnable, nWWAN_Enable));
        m_editWWANWakeup.SetWindowText(pages::TableText(kEnable, nWWAN_Wakeup_Enable));
    } else {
        m_editWWAN.SetWindowText(kUnknown);
        m_editWWANWakeup.SetWindowText(kUnknown);
    }
}

void CDialogConfigTab4::UpdateWiFiStatus()
{
    int32_t nWiFi_En1 = 0;
    int32_t nWiFi_En2 = 0;
    // Delivered by the device but not shown.
    int32_t nWiFi_Pw1 = 0;
    int32_t nWiFi_Pw2 = 0;
    if (::GetWiFiStatus(&nWiFi_En1, &nWiFi_En2, &nWiFi_Pw1, &nWiFi_Pw2) == 1) {
        m_editWiFi1.SetWindowText(pages::TableText(kEnable, nWiFi_En1));
        m_editWiFi2.SetWindowText(pages::TableText(kEnable, nWiFi_En2));
    } else {
        m_editWiFi1.SetWindowText(kUnknown);
        m_editWiFi2.SetWindowText(kUnknown);
    }
}

void CDialogConfigTab4::UpdateBTStatus()
{
    int32_t nBTStatus = 0;
    if (::GetBTStatus(&nBTStatus) == 1)
        m_editBT.SetWindowText(pages::TableText(kEnable, nBTStatus));
    else
        m_editBT.SetWindowText(kUnknown);
}

void CDialogConfigTab4::UpdateGPSStatus()
{
    int32_t nGPSStatus = 0;
    if (::GetGPSStatus(&nGPSStatus) == 1)
        m_editGPS.SetWindowText(pages::TableText(kEnable, nGPSStatus));
    else
        m_editGPS.SetWindowText(kUnknown);
}

void CDialogConfigTab4::UpdateSIMCardStatus()
{
    int32_t nSIM = 0;
    if (::GetSIMCardStatus(&nSIM) == 1)
        m_editSIMCard.SetWindowText(pages::TableText(kSIM, nSIM));
    else
        m_editSIMCard.SetWindowText(kUnknown);
}

void CDialogConfigTab4::OnBnClickedSetWWAN()
{
    const int32_t nWWAN_Enable = m_comboWWAN.GetCurSel();
    const int32_t nWWAN_Wakeup_Enable = m_comboWWANWakeup.GetCurSel();
    if (ReportSetResult(::SetWWANControl(nWWAN_Enable, nWWAN_Wakeup_Enable),
            QStringLiteral("Set WWAN Control Success."), QStringLiteral("Set WWAN Control Failed!!!")))
        UpdateWWANStatus();
}

void CDialogConfigTab4::OnBnClickedSetSIMCard()
{
    const int32_t nSIM = m_comboSIMCard.GetCurSel();
    if (ReportSetResult(::SetSIMCardSelect(nSIM), QStringLiteral("Set SIM Card Select Success."),
            QStringLiteral("Set SIM Card Select Failed!!!")))
        UpdateSIMCardStatus();
}

void CDialogConfigTab4::OnBnClickedSetWiFi()
{
    const int32_t nWiFi_En1 = m_comboWiFi1.GetCurSel();
    const int32_t nWiFi_En2 = m_comboWiFi2.GetCurSel();
    if (ReportSetResult(::SetWiFiControl(nWiFi_En1, nWiFi_En2, kWiFiPower, kWiFiPower),
            QStringLiteral("Set WiFi Control Success."), QStringLiteral("Set WiFi Control Failed!!!")))
        UpdateWiFiStatus();
}

void CDialogConfigTab4::OnBnClickedSetBT()
{
    const int32_t nBTStatus = m_comboBT.GetCurSel();
    if (ReportSetResult(::SetBTControl(nBTStatus), QStringLiteral("Set BT Control Success."),
            QStringLiteral("Set BT Control Failed!!!")))
        UpdateBTStatus();
}

void CDialogConfigTab4::OnBnClickedSetGPS()
{
    const int32_t nGPSStatus = m_comboGPS.GetCurSel();
    if (ReportSetResult(::SetGPSControl(nGPSStatus), QStringLiteral("Set GPS Control Success."),
            QStringLiteral("Set GPS Control Failed!!!")))
        UpdateGPSStatus();
}
