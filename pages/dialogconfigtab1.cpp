/*
 * Fills a dialog page with the device's BIOS and MCU versions, ignition, supply and power
 * readings, and lets the user choose a startup/shutdown voltage level. Constant specs pair a
 * device library call with the control IDs that show its values; the Update methods hand them to
 * RunRead, and a click handler hands the Set spec to RunSet. The schedule lists the Update methods
 * for a staged round and for a repeating poll, and the constructor passes it to the base class.
 * The BIOS version stands outside this path and is fetched while the dialog initialises.
 */
#include "pages/dialogconfigtab1.h"

#include "device/ostrel.h"
#include "pages/devicetext.h"
#include "res/ids_tab1.h"
#include "res/resource.h"

namespace {

using pages::ValueText;

// Advanced only by the periodic read, shared by every page object, never reset.
uint32_t s_nPollCount = 0;

// One entry serves both the read's texts and the combo's choices, so the edit and the list keep
// the same wording. It has to stay above the specs, because namespace-scope objects are
// initialised in the order written.
const catalogue::Entry& kVoltageLevel = pages::Vocabulary("startup_shutdown_voltage");

// The page's reads.
const pages::ReadSpec kReadMCUVersion { pages::CallWithOutValues<GetMCUVersion>,
    { { IDC_EDIT_MCU_VERSION, ValueText::Of(pages::Vocabulary("mcu_version")) } } };
const pages::ReadSpec kReadIgnitionStatus { pages::CallWithOutValues<GetIgnitionStatus>,
    { { IDC_EDIT_IGNITION, ValueText::Of(pages::Vocabulary("ignition")) } } };
const pages::ReadSpec kReadSupplyVoltage { pages::CallWithOutValues<GetSupplyVoltage>,
    { { IDC_EDIT_INPUT_VOLTAGE, ValueText::Of(pages::Vocabulary("supply_voltage")) } } };
const pages::ReadSpec kReadInputFrequency { pages::CallWithOutValues<GetInputFrequency>,
    { { IDC_EDIT_INPUT_FREQUENCY, ValueText::Of(pages::Vocabulary("input_frequency")), u"? Hz" } } };
const pages::ReadSpec kReadPowerType { pages::CallWithOutValues<GetPowerType>,
    { { IDC_EDIT_POWER_TYPE, ValueText::Of(pages::Vocabulary("power_type")) } } };
const pages::ReadSpec kReadStartupShutdownOption { pages::CallWithOutValues<GetStartupShutdownOption>,
    { { IDC_EDIT_VOLTAGE_LEVEL, ValueText::Of(kVoltageLevel) } } };

// The page's Set command.
const pages::SetSpec kSetStartupShutdownOption { pages::CallWithArguments<SetStartupShutdownOption>,
    { pages::SetArg::Selection(IDC_COMBO_VOLTAGE_LEVEL) }, u"Set Startup Shutdown Option Success.",
    u"Set Startup Shutdown Option Failed!!!", &kReadStartupShutdownOption };

} // namespace

// The poll repeats three of the six staged steps, so MCU version, power type and voltage option
// are not refreshed by it. Designated initialisers must keep the order in which RefreshSchedule
// declares its fields.
const CConfigPage::RefreshSchedule CDialogConfigTab1::kSchedule {
    .staged = { ReadStep(&CDialogConfigTab1::UpdateMCUVersion), ReadStep(&CDialogConfigTab1::UpdateIgnitionStatus),
        ReadStep(&CDialogConfigTab1::UpdateSupplyVoltage), ReadStep(&CDialogConfigTab1::UpdateInputFrequency),
        ReadStep(&CDialogConfigTab1::UpdatePowerType), ReadStep(&CDialogConfigTab1::UpdateStartupShutdownOption) },
    .nStagedSpacingMs = 100,
    .poll = { ReadStep(&CDialogConfigTab1::UpdateIgnitionStatus), ReadStep(&CDialogConfigTab1::UpdateSupplyVoltage),
        ReadStep(&CDialogConfigTab1::UpdateInputFrequency) },
    .nPollDelayMs = 100,
    .nPollPeriodMs = 200,
    .pPollCount = &s_nPollCount,
};

CDialogConfigTab1::CDialogConfigTab1(CWnd* pParent)
    : CConfigPage(IDD_DIALOG_CONFIG_TAB1, pParent, kSchedule)
{
    MapClicked(IDC_BUTTON_GET_POWER_TYPE, &CDialogConfigTab1::OnBnClickedGetPowerType);
    MapClicked(IDC_BUTTON_SET_STARTUP_SHUTDOWN, &CDialogConfigTab1::OnBnClickedSetStartupShutdownOption);
}

CDialogConfigTab1::~CDialogConfigTab1() = default;

void CDialogConfigTab1::DoDataExchange(CDataExchange* pDX)
{
    CConfigPage::DoDataExchange(pDX);
    // The specs find controls by ID, so an ID changed here must change in the spec that names it
    // too.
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
    // As in MFC, the base call comes first so that the controls are bound before the code below
    // fills them.
    CConfigPage::OnInitDialog();

    // The Set command sends the selected position, so the order of the choices decides which
    // number the device receives.
    pages::FillList(m_comboVoltageLevel, catalogue::Choices(kVoltageLevel));

    constexpr int32_t kBiosCapacity = 32;
    char16_t szBIOS_Ver[kBiosCapacity] = {};
    // Zero means failure and leads to "unknown". The buffer starts zeroed, so four units written
    // without a terminator still give length 4.
    if (Get_BIOS_Version_W(szBIOS_Ver, kBiosCapacity) != 0) {
        // The library may fill every unit without a terminating zero.
        qsizetype length = 0;
        // The bound is tested before the element, so a buffer filled to all 32 units ends the
        // count at 32 without reading past it.
        while (length < kBiosCapacity && szBIOS_Ver[length] != u'\0')
            ++length;
        m_editBIOSVersion.SetWindowText(pages::ShownDeviceText(QStringView(szBIOS_Ver, length)));
    } else {
        m_editBIOSVersion.SetWindowText(QStringLiteral("unknown"));
    }
    return true;
}

// The Update methods are members so that the schedule can hold pointers to them; the work itself
// is described by the spec.
void CDialogConfigTab1::UpdateMCUVersion()
{
    RunRead(kReadMCUVersion);
}

void CDialogConfigTab1::UpdateIgnitionStatus()
{
    RunRead(kReadIgnitionStatus);
}

void CDialogConfigTab1::UpdateSupplyVoltage()
{
    RunRead(kReadSupplyVoltage);
}

void CDialogConfigTab1::UpdateInputFrequency()
{
    RunRead(kReadInputFrequency);
}

void CDialogConfigTab1::UpdatePowerType()
{
    RunRead(kReadPowerType);
}

void CDialogConfigTab1::UpdateStartupShutdownOption()
{
    RunRead(kReadStartupShutdownOption);
}

// Power type is not polled, so this click offers a fresh reading between staged rounds.
void CDialogConfigTab1::OnBnClickedGetPowerType()
{
    UpdatePowerType();
}

void CDialogConfigTab1::OnBnClickedSetStartupShutdownOption()
{
    RunSet(kSetStartupShutdownOption);
}
