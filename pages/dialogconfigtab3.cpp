#include "dialogconfigtab3.h"

#include "device/ostrel.h"
#include "res/resource.h"
#include "pages/pagetext.h"
#include "ui/statusline.h"

namespace {

enum : int {
    IDC_EDIT_GPO1 = 1008,
    IDC_COMBO_GPO1 = 1012,
    IDC_EDIT_GPO2 = 1015,
    IDC_COMBO_GPO2 = 1013,
    IDC_EDIT_GPI1 = 1017,
    IDC_EDIT_GPI2 = 1020,
    IDC_EDIT_WAKE_ON_LAN = 1022,
    IDC_COMBO_WAKE_ON_LAN = 1014,
    IDC_SLIDER_PANEL_BRIGHTNESS = 1027,
    IDC_EDIT_PANEL_BRIGHTNESS = 1028,
    IDC_SLIDER_AUDIO_VOLUME = 1030,
    IDC_EDIT_AUDIO_VOLUME = 1031,
    IDC_EDIT_AUTO_BACKLIGHT = 1033,
    IDC_COMBO_AUTO_BACKLIGHT = 1016,
    IDC_EDIT_SPEAKER = 1035,
    IDC_COMBO_SPEAKER = 1018,
    IDC_BUTTON_SET_MDO = 1024,
    IDC_BUTTON_GET_MDI = 1025,
    IDC_BUTTON_SET_WAKE_ON_LAN = 1026,
    IDC_BUTTON_SET_PANEL_BRIGHTNESS = 1029,
    IDC_BUTTON_SET_AUDIO_VOLUME = 1032,
    IDC_BUTTON_SET_AUTO_BACKLIGHT = 1034,
    IDC_BUTTON_SET_AUDIO_MUTE = 1036,
};

enum : uint32_t { TIMER_STAGED_READ = 1, TIMER_POLL = 2 };
constexpr uint32_t kStagedReadCount = 7;

// Counts the periodic reads made; its parity picks outputs or inputs.
uint32_t s_nPollCount = 0;

constexpr pages::TwoStateTexts kLevel{u"Low", u"High"};
constexpr pages::TwoStateTexts kSwitch{u"Disable", u"Enable"};
constexpr pages::TwoStateTexts kMute{u"Unmute", u"Mute"};

const QString kUnknown = QStringLiteral("?");

using pages::ReportSetResult;

} // namespace

CDialogConfigTab3::CDialogConfigTab3(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB3, pParent)
{
    MapClicked(IDC_BUTTON_SET_MDO, &CDialogConfigTab3::OnBnClickedSetMDO);
    MapClicked(IDC_BUTTON_GET_MDI, &CDialogConfigTab3::OnBnClickedGetMDI);
    MapClicked(IDC_BUTTON_SET_WAKE_ON_LAN, &CDialogConfigTab3::OnBnClickedSetWakeOnLan);
    MapClicked(IDC_BUTTON_SET_PANEL_BRIGHTNESS, &CDialogConfigTab3::OnBnClickedSetPanelBrightness);
    MapClicked(IDC_BUTTON_SET_AUTO_BACKLIGHT, &CDialogConfigTab3::OnBnClickedSetAutoBacklight);
    MapClicked(IDC_BUTTON_SET_AUDIO_VOLUME, &CDialogConfigTab3::OnBnClickedSetAudioVolume);
    MapClicked(IDC_BUTTON_SET_AUDIO_MUTE, &CDialogConfigTab3::OnBnClickedSetAudioMute);
}

CDialogConfigTab3::~CDialogConfigTab3() = default;

void CDialogConfigTab3::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_GPO1, m_editGPO1);
    DDX_Control(pDX, IDC_COMBO_GPO1, m_comboGPO1);
    DDX_Control(pDX, IDC_EDIT_GPO2, m_editGPO2);
    DDX_Control(pDX, IDC_COMBO_GPO2, m_comboGPO2);
    DDX_Control(pDX, IDC_EDIT_GPI1, m_editGPI1);
    DDX_Control(pDX, IDC_EDIT_GPI2, m_editGPI2);
    DDX_Control(pDX, IDC_EDIT_WAKE_ON_LAN, m_editWakeOnLan);
    DDX_Control(pDX, IDC_COMBO_WAKE_ON_LAN, m_comboWakeOnLan);
    DDX_Control(pDX, IDC_SLIDER_PANEL_BRIGHTNESS, m_sliderPanelBrightness);
    DDX_Control(pDX, IDC_EDIT_PANEL_BRIGHTNESS, m_editPanelBrightness);
    DDX_Control(pDX, IDC_SLIDER_AUDIO_VOLUME, m_sliderAudioVolume);
    DDX_Control(pDX, IDC_EDIT_AUDIO_VOLUME, m_editAudioVolume);
    DDX_Control(pDX, IDC_EDIT_AUTO_BACKLIGHT, m_editAutoBacklight);
    DDX_Control(pDX, IDC_COMBO_AUTO_BACKLIGHT, m_comboAutoBacklight);
    DDX_Control(pDX, IDC_EDIT_SPEAKER, m_editSpeaker);
    DDX_Control(pDX, IDC_COMBO_SPEAKER, m_comboSpeaker);
}

bool CDialogConfigTab3::OnInitDialog()
{
    CDialog::OnInitDialog();

    pages::FillList(m_comboGPO1, kLevel, 1);
    pages::FillList(m_comboGPO2, kLevel, 1);
    pages::FillList(m_comboWakeOnLan, kSwitch, 0);
    m_sliderPanelBrightness.SetRange(0, 10, false);
    m_sliderPanelBrightness.SetPos(8);
    m_sliderAudioVolume.SetRange(0, 10, false);
    m_sliderAudioVolume.SetPos(5);
    pages::FillList(m_comboAutoBacklight, kSwitch, 0);
    pages::FillList(m_comboSpeaker, kMute, 0);
    return true;
}

void CDialogConfigTab3::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(TIMER_STAGED_READ, 0);
    }
}

void CDialogConfigTab3::ResetRefresh()
{
    m_bRefreshStarted = false;
}

void CDialogConfigTab3::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == TIMER_STAGED_READ) {
        KillTimer(TIMER_STAGED_READ);
        // One device call per tick keeps the page responsive.
        if (m_nRefreshStep < kStagedReadCount) {
            switch (m_nRefreshStep) {
            case 0:
                UpdateMDOStatus();
                break;
            case 1:
                UpdateMDIStatus();
                break;
            case 2:
                UpdateWakeOnLanStatus();
                break;
            case 3:
                UpdatePanelBrightness();
                break;
            case 4:
                UpdateAudioVolume();
                break;
            case 5:
                UpdateAudioMuteStatus();
                break;
            case 6:
                UpdateAutoBacklightStatus();
                break;
            }
            ++m_nRefreshStep;
        }
        if (m_nRefreshStep < kStagedReadCount)
            SetTimer(TIMER_STAGED_READ, 100);
        else
            SetTimer(TIMER_POLL, 100);
    } else if (nIDEvent == TIMER_POLL) {
        KillTimer(TIMER_POLL);
        // A hidden page keeps its timer but spares the device.
        if (IsWindowVisible()) {
            if (s_nPollCount % 2 == 0)
                UpdateMDOStatus();
            else
                UpdateMDIStatus();
            ++s_nPollCount;
        }
        SetTimer(TIMER_POLL, 200);
    }
    CDialog::OnTimer(nIDEvent);
}

void CDialogConfigTab3::OnHScroll(uint32_t nSBCode, uint32_t nPos, int nCtrlId)
{
    if (nCtrlId == IDC_SLIDER_PANEL_BRIGHTNESS)
        m_editPanelBrightness.SetWindowText(QString::asprintf("%d", m_sliderPanelBrightness.GetPos()));
    else if (nCtrlId == IDC_SLIDER_AUDIO_VOLUME)
        m_editAudioVolume.SetWindowText(QString::asprintf("%d", m_sliderAudioVolume.GetPos()));
    CDialog::OnHScroll(nSBCode, nPos, nCtrlId);
}

// Out-values start at 0 so that nothing indeterminate is ever shown.

void CDialogConfigTab3::UpdateMDOStatus()
{
    int32_t nMDO1 = 0;
    int32_t nMDO2 = 0;
    if (::GetMDOStatus(&nMDO1, &nMDO2) == 1) {
        m_editGPO1.SetWindowText(pages::TableText(kLevel, nMDO1));
        m_editGPO2.SetWindowText(pages::TableText(kLevel, nMDO2));
    } else {
        m_editGPO1.SetWindowText(kUnknown);
        m_editGPO2.SetWindowText(kUnknown);
    }
}

void CDialogConfigTab3::UpdateMDIStatus()
{
    int32_t nMDI1 = 0;
    int32_t nMDI2 = 0;
    if (::GetMDIStatus(&nMDI1, &nMDI2) == 1) {
        m_editGPI1.SetWindowText(pages::TableText(kLevel, nMDI1));
        m_editGPI2.SetWindowText(pages::TableText(kLevel, nMDI2));
    } else {
        m_editGPI1.SetWindowText(kUnknown);
        m_editGPI2.SetWindowText(kUnknown);
    }
}

void CDialogConfigTab3::UpdateWakeOnLanStatus()
{
    int32_t nWakeOnLanStatus = 0;
    if (::GetWakeOnLanStatus(&nWakeOnLanStatus) == 1)
        m_editWakeOnLan.SetWindowText(pages::TableText(kSwitch, nWakeOnLanStatus));
    else
        m_editWakeOnLan.SetWindowText(kUnknown);
}

void CDialogConfigTab3::UpdatePanelBrightness()
{
    int32_t nPanelBrightness = 0;
    if (::GetPanelBrightness(&nPanelBrightness) == 1) {
        // The edit shows the raw value; the trackbar clamps it to its range.
        m_editPanelBrightness.SetWindowText(QString::asprintf("%d", nPanelBrightness));
        m_sliderPanelBrightness.SetPos(nPanelBrightness);
    } else {
        m_editPanelBrightness.SetWindowText(kUnknown);
    }
}

void CDialogConfigTab3::UpdateAudioVolume()
{
    int32_t nAudioVolume = 0;
    if (::GetAudioVolume(&nAudioVolume) == 1) {
        m_editAudioVolume.SetWindowText(QString::asprintf("%d", nAudioVolume));
        m_sliderAudioVolume.SetPos(nAudioVolume);
    } else {
        m_editAudioVolume.SetWindowText(kUnknown);
    }
}

void CDialogConfigTab3::UpdateAudioMuteStatus()
{
    int32_t nAudioMuteStatus = 0;
    if (::GetAudioMuteStatus(&nAudioMuteStatus) == 1)
        m_editSpeaker.SetWindowText(pages::TableText(kMute, nAudioMuteStatus));
    else
        m_editSpeaker.SetWindowText(kUnknown);
}

void CDialogConfigTab3::UpdateAutoBacklightStatus()
{
    int32_t nAutoBacklightStatus = 0;
    if (::GetAutoBacklightStatus(&nAutoBacklightStatus) == 1)
        m_editAutoBacklight.SetWindowText(pages::TableText(kSwitch, nAutoBacklightStatus));
    else
        m_editAutoBacklight.SetWindowText(kUnknown);
}

void CDialogConfigTab3::OnBnClickedSetMDO()
{
    const int32_t nMDO1 = m_comboGPO1.GetCurSel();
    const int32_t nMDO2 = m_comboGPO2.GetCurSel();
    if (ReportSetResult(
            ::SetMDOControl(nMDO1, nMDO2), QStringLiteral("Set MDO Success."), QStringLiteral("Set MDO Failed!!!")))
        UpdateMDOStatus();
}

void CDialogConfigTab3::OnBnClickedGetMDI()
{
    UpdateMDIStatus();
}

void CDialogConfigTab3::OnBnClickedSetWakeOnLan()
{
    const int32_t nWakeOnLan = m_comboWakeOnLan.GetCurSel();
    if (ReportSetResult(::SetWakeOnLanControl(nWakeOnLan), QStringLiteral("Set Wake On Lan Success."),
            QStringLiteral("Set Wake On Lan Failed!!!")))
        UpdateWakeOnLanStatus();
}

void CDialogConfigTab3::OnBnClickedSetPanelBrightness()
{
    const int32_t nPanelBrightness = m_sliderPanelBrightness.GetPos();
    if (ReportSetResult(::SetPanelBrightness(nPanelBrightness), QStringLiteral("Set Brightness success."),
            QStringLiteral("Set Brightness failed!!!")))
        UpdatePanelBrightness();
}

void CDialogConfigTab3::OnBnClickedSetAudioVolume()
{
    const int32_t nAudioVolume = m_sliderAudioVolume.GetPos();
    if (ReportSetResult(::SetAudioVolume(nAudioVolume), QStringLiteral("Set Volume success."),
            QStringLiteral("Set Volume failed!!!")))
        UpdateAudioVolume();
}

void CDialogConfigTab3::OnBnClickedSetAutoBacklight()
{
    const int32_t nAutoBacklight = m_comboAutoBacklight.GetCurSel();
    if (ReportSetResult(::SetAutoBacklightControl(nAutoBacklight), QStringLiteral("Set Auto Backlight success."),
            QStringLiteral("Set Auto Backlight failed!!!")))
        UpdateAutoBacklightStatus();
}

void CDialogConfigTab3::OnBnClickedSetAudioMute()
{
    const int32_t nAudioMute = m_comboSpeaker.GetCurSel();
    if (ReportSetResult(::SetAudioMuteControl(nAudioMute), QStringLiteral("Set Audio Mute success."),
            QStringLiteral("Set Audio Mute failed!!!")))
        UpdateAudioMuteStatus();
}
