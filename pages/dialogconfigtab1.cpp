#include "dialogconfigtab1.h"

#include <array>

#include "device/ostrel.h"
#include "pages/pagetext.h"
#include "res/resource.h"
#include "ui/statusline.h"

namespace {

// Advanced only by the periodic read, shared by every page object, never reset.
uint32_t s_nPollCount = 0;

enum : uint32_t { kTimerStaged = 1, kTimerPoll = 2 };
constexpr uint32_t kStagedItems = 6;

// Index = level sent to the device and read back.
const std::array<const char16_t*, 4> kVoltageLevels {
    u"11.5V / 10.5V       23.0V / 21.0V",
    u"12.0V / 11.0V       24.0V / 22.0V",
    u"12.5V / 11.0V       25.0V / 22.0V",
    u"12.5V / 11.5V       25.0V / 23.0V",
};

const std::array<const char16_t*, 4> kPowerTypes {
    u"Reserved(9~48V)",
    u"9~48V",
    u"24V",
    u"12V",
};

} // namespace

CDialogConfigTab1::CDialogConfigTab1(CWnd* pParent)
    : CDialog(IDD_DIALOG_CONFIG_TAB1, pParent)
{
    MapClicked(IDC_BUTTON_GET_POWER_TYPE, &CDialogConfigTab1::OnBnClickedGetPowerType);
    MapClicked(IDC_BUTTON_SET_STARTUP_SHUTDOWN, &CDialogConfigTab1::OnBnClickedSetStartupShutdownOption);
}

CDialogConfigTab1::~CDialogConfigTab1() = default;

void CDialogConfigTab1::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_EDIT_BIOS_VERSION, m_editBIOSVersion);
    DDX_Control(pDX, IDC_EDIT_MCU_VERSION, m_editMCUVersion);
    DDX_Control(pDX, IDC_EDIT_IGNITION, m_editIgnition);
    DDX_Control(pDX, IDC_EDIT_INPUT_VOLTAGE, m_editInputVoltage);
    DDX_Control(pDX, IDC_EDIT_INPUT_FREQUENCY, m_editInputFrequency);
    DDX_Control(pDX, IDC_EDIT_POWER_TYPE, m_editPowerType);
    DDX_Control(pDX, IDC_EDIT_VOLTAGE_LEVEL, m_editVoltageLevel);
    DDX_Control(pDX, IDC_COMBO_VOLTAGE_LEVEL, m_comboVoltageLevel);
}

bool CDialogConfigTab1::OnInitDialog()
{
    CDialog::OnInitDialog();

    pages::FillList(m_comboVoltageLevel, kVoltageLevels);

    constexpr int32_t kBiosCapacity = 32;
    char16_t szBIOS_Ver[kBiosCapacity] = {};
    if (Get_BIOS_Version_W(szBIOS_Ver, kBiosCapacity) != 0) {
        // The library may fill every unit without a terminating zero.
        qsizetype length = 0;
        while (length < kBiosCapacity && szBIOS_Ver[length] != u'\0')
            ++length;
        m_editBIOSVersion.SetWindowText(QString::fromUtf16(szBIOS_Ver, length));
    } else {
        m_editBIOSVersion.SetWindowText(QStringLiteral("unknown"));
    }
    return true;
}

void CDialogConfigTab1::StartRefresh()
{
    if (!m_bRefreshStarted) {
        m_bRefreshStarted = true;
        m_nRefreshStep = 0;
        SetTimer(kTimerStaged, 0);
    }
}

void CDialogConfigTab1::ResetRefresh()
{
    m_bRefreshStarted = false;
}

void CDialogConfigTab1::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == kTimerStaged) {
        KillTimer(kTimerStaged);
        if (m_nRefreshStep < kStagedItems) {
            switch (m_nRefreshStep) {
            case 0:
                UpdateMCUVersion();
                break;
            case 1:
                UpdateIgnitionStatus();
                break;
            case 2:
                UpdateSupplyVoltage();
                break;
            case 3:
                UpdateInputFrequency();
                break;
            case 4:
                UpdatePowerType();
                break;
            case 5:
                UpdateStartupShutdownOption();
                break;
            }
            ++m_nRefreshStep;
        }
        if (m_nRefreshStep < kStagedItems)
            SetTimer(kTimerStaged, 100);
        else
            SetTimer(kTimerPoll, 100);
    }
    if (nIDEvent == kTimerPoll) {
        KillTimer(kTimerPoll);
        // A hidden page reads nothing; the rotation resumes where it stopped.
        if (IsWindowVisible()) {
            switch (s_nPollCount % 3) {
            case 0:
                UpdateIgnitionStatus();
                break;
            case 1:
                UpdateSupplyVoltage();
                break;
            case 2:
                UpdateInputFrequency();
                break;
            }
            ++s_nPollCount;
        }
        SetTimer(kTimerPoll, 200);
    }
    CDialog::OnTimer(nIDEvent);
}

void CDialogConfigTab1::UpdateMCUVersion()
{
    int32_t nMCUVersion = 0;
    if (GetMCUVersion(&nMCUVersion) == 1)
        m_editMCUVersion.SetWindowText(QString::asprintf("ZR417R%02d", nMCUVersion));
    else
        m_editMCUVersion.SetWindowText(QStringLiteral("?"));
}

void CDialogConfigTab1::UpdateIgnitionStatus()
{
    int32_t nIgnitionStatus = 0;
    if (GetIgnitionStatus(&nIgnitionStatus) != 1) {
        m_editIgnition.SetWindowText(QStringLiteral("?"));
        return;
    }
    QString strIgnition;
    switch (nIgnitionStatus) {
    case 0:
        strIgnition = QStringLiteral("OFF");
        break;
    case 1:
        strIgnition = QStringLiteral("ON");
        break;
    default:
        strIgnition = QStringLiteral("Undefined");
        break;
    }
    m_editIgnition.SetWindowText(strIgnition);
}

void CDialogConfigTab1::UpdateSupplyVoltage()
{
    int32_t nSupplyVoltage = 0;
    if (GetSupplyVoltage(&nSupplyVoltage) == 1)
        m_editInputVoltage.SetWindowText(QString::asprintf("%2.1f V", static_cast<double>(nSupplyVoltage) / 1000.0));
    else
        m_editInputVoltage.SetWindowText(QStringLiteral("?"));
}

void CDialogConfigTab1::UpdateInputFrequency()
{
    // Preset so that a library reporting success without writing leaves a defined value.
    int32_t nInputFrequency = 0;
    if (GetInputFrequency(&nInputFrequency) == 1)
        m_editInputFrequency.SetWindowText(QString::asprintf("%d Hz", nInputFrequency));
    else
        m_editInputFrequency.SetWindowText(QStringLiteral("? Hz"));
}

void CDialogConfigTab1::UpdatePowerType()
{
    int32_t nPowerType = 0;
    if (GetPowerType(&nPowerType) == 1)
        m_editPowerType.SetWindowText(pages::TableText(kPowerTypes, nPowerType));
    else
        m_editPowerType.SetWindowText(QStringLiteral("?"));
}

void CDialogConfigTab1::UpdateStartupShutdownOption()
{
    int32_t nStartupShutdownOption = 0;
    if (GetStartupShutdownOption(&nStartupShutdownOption) == 1)
        m_editVoltageLevel.SetWindowText(pages::TableText(kVoltageLevels, nStartupShutdownOption));
    else
        m_editVoltageLevel.SetWindowText(QStringLiteral("?"));
}

void CDialogConfigTab1::OnBnClickedGetPowerType()
{
    UpdatePowerType();
}

void CDialogConfigTab1::OnBnClickedSetStartupShutdownOption()
{
    // -1 (nothing selected) goes to the library as it is.
    const int nLevel = m_comboVoltageLevel.GetCurSel();
    if (pages::ReportSetResult(SetStartupShutdownOption(nLevel), QStringLiteral("Set Startup Shutdown Option Success."),
            QStringLiteral("Set Startup Shutdown Option Failed!!!")))
        UpdateStartupShutdownOption();
}
