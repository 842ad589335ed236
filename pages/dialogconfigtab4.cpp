/*
 * Shows and sets the radio functions of the device: WWAN with its wake-up, two WiFi slots,
 * Bluetooth, GPS and the choice of SIM card. Catalogue entries give the texts for both the reads
 * and the combos, and the specs tie those to device calls and control IDs. The schedule's staged
 * round runs the five Update methods, and each click handler runs one Set spec that names the read
 * for the same function. Without a poll, a state that changes on the device by itself stays unseen
 * until the next read.
 */
#include "pages/dialogconfigtab4.h"

#include "device/ostrel.h"
#include "res/ids_tab4.h"
#include "res/resource.h"

namespace {

using pages::SetArg;
using pages::ValueText;

// The page offers no choice of WiFi power: both power values always go as 1.
constexpr int32_t kWiFiPower = 1;

// Each entry is used twice, as texts for an edit and as choices for a combo, so adding or
// reordering choices affects the reading and the number sent together.
const catalogue::Entry& kWWAN = pages::Vocabulary("wwan");
const catalogue::Entry& kWWANWakeup = pages::Vocabulary("wwan_wakeup");
// The numbering does not follow the keys: the first WiFi is "wifi_cn4" and the second "wifi_cn2".
// Swapping them would put the wrong texts on each control.
const catalogue::Entry& kWiFi1 = pages::Vocabulary("wifi_cn4");
const catalogue::Entry& kWiFi2 = pages::Vocabulary("wifi_cn2");
const catalogue::Entry& kBT = pages::Vocabulary("bluetooth");
const catalogue::Entry& kGPS = pages::Vocabulary("gps");
const catalogue::Entry& kSIMCard = pages::Vocabulary("sim_card");

// The page's reads. The WiFi power values are delivered but not shown.
const pages::ReadSpec kReadWWANStatus { pages::CallWithOutValues<GetWWANStatus>,
    { { IDC_EDIT_WWAN, ValueText::Of(kWWAN) }, { IDC_EDIT_WWAN_WAKEUP, ValueText::Of(kWWANWakeup) } } };
// Two items are enough although the call delivers more values; the edits take the WiFi states and
// the power values have no control.
const pages::ReadSpec kReadWiFiStatus { pages::CallWithOutValues<GetWiFiStatus>,
    { { IDC_EDIT_WIFI1, ValueText::Of(kWiFi1) }, { IDC_EDIT_WIFI2, ValueText::Of(kWiFi2) } } };
const pages::ReadSpec kReadBTStatus { pages::CallWithOutValues<GetBTStatus>, { { IDC_EDIT_BT, ValueText::Of(kBT) } } };
const pages::ReadSpec kReadGPSStatus { pages::CallWithOutValues<GetGPSStatus>,
    { { IDC_EDIT_GPS, ValueText::Of(kGPS) } } };
const pages::ReadSpec kReadSIMCardStatus { pages::CallWithOutValues<GetSIMCardStatus>,
    { { IDC_EDIT_SIM_CARD, ValueText::Of(kSIMCard) } } };

// The page's Set commands.
const pages::SetSpec kSetWWAN { pages::CallWithArguments<SetWWANControl>,
    { SetArg::Selection(IDC_COMBO_WWAN), SetArg::Selection(IDC_COMBO_WWAN_WAKEUP) }, u"Set WWAN Control Success.",
    u"Set WWAN Control Failed!!!", &kReadWWANStatus };
// The list position is sent directly as the card choice, so it counts from 0.
const pages::SetSpec kSetSIMCard { pages::CallWithArguments<SetSIMCardSelect>,
    { SetArg::Selection(IDC_COMBO_SIM_CARD) }, u"Set SIM Card Select Success.", u"Set SIM Card Select Failed!!!",
    &kReadSIMCardStatus };
// The argument order is both states, then both power values. With the first combo at position 1
// and the second at 0, the call gets 1, 0, 1, 1.
const pages::SetSpec kSetWiFi { pages::CallWithArguments<SetWiFiControl>,
    { SetArg::Selection(IDC_COMBO_WIFI1), SetArg::Selection(IDC_COMBO_WIFI2), SetArg::Constant(kWiFiPower),
        SetArg::Constant(kWiFiPower) },
    u"Set WiFi Control Success.", u"Set WiFi Control Failed!!!", &kReadWiFiStatus };
const pages::SetSpec kSetBT { pages::CallWithArguments<SetBTControl>, { SetArg::Selection(IDC_COMBO_BT) },
    u"Set BT Control Success.", u"Set BT Control Failed!!!", &kReadBTStatus };
const pages::SetSpec kSetGPS { pages::CallWithArguments<SetGPSControl>, { SetArg::Selection(IDC_COMBO_GPS) },
    u"Set GPS Control Success.", u"Set GPS Control Failed!!!", &kReadGPSStatus };

} // namespace

// Five items once per arming; no periodic read.
const CConfigPage::RefreshSchedule CDialogConfigTab4::kSchedule {
    .staged = { ReadStep(&CDialogConfigTab4::UpdateWWANStatus), ReadStep(&CDialogConfigTab4::UpdateWiFiStatus),
        ReadStep(&CDialogConfigTab4::UpdateBTStatus), ReadStep(&CDialogConfigTab4::UpdateGPSStatus),
        ReadStep(&CDialogConfigTab4::UpdateSIMCardStatus) },
    .nStagedSpacingMs = 100,
};

// Hands the static schedule to the base and connects each Set button to its handler. This page has
// no Get button.
CDialogConfigTab4::CDialogConfigTab4(CWnd* pParent)
    : CConfigPage(IDD_DIALOG_CONFIG_TAB4, pParent, kSchedule)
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
    CConfigPage::DoDataExchange(pDX);
    // The edits show what was read and the combos hold what will be sent; each pair shares a
    // catalogue entry but has its own ID.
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
    // Comes before the lists are filled, because the combos must be bound by then.
    CConfigPage::OnInitDialog();

    // From here on the Sets depend on the lists: a combo without a selection would send -1 instead
    // of a valid position.
    pages::FillList(m_comboWWAN, catalogue::Choices(kWWAN), 1);
    pages::FillList(m_comboWWANWakeup, catalogue::Choices(kWWANWakeup), 0);
    pages::FillList(m_comboWiFi1, catalogue::Choices(kWiFi1), 1);
    pages::FillList(m_comboWiFi2, catalogue::Choices(kWiFi2), 1);
    pages::FillList(m_comboBT, catalogue::Choices(kBT), 1);
    pages::FillList(m_comboGPS, catalogue::Choices(kGPS), 1);
    pages::FillList(m_comboSIMCard, catalogue::Choices(kSIMCard), 0);
    return true;
}

// Fills the state and the wake-up edit from a single call, so the two belong to the same moment.
void CDialogConfigTab4::UpdateWWANStatus()
{
    RunRead(kReadWWANStatus);
}

void CDialogConfigTab4::UpdateWiFiStatus()
{
    RunRead(kReadWiFiStatus);
}

void CDialogConfigTab4::UpdateBTStatus()
{
    RunRead(kReadBTStatus);
}

void CDialogConfigTab4::UpdateGPSStatus()
{
    RunRead(kReadGPSStatus);
}

// Last of the staged steps, so its edit is the last to be filled in a round.
void CDialogConfigTab4::UpdateSIMCardStatus()
{
    RunRead(kReadSIMCardStatus);
}

// State and wake-up go out together. To change one and keep the other, the other combo must first
// be set to the value its edit shows, since the reads do not name the combos.
void CDialogConfigTab4::OnBnClickedSetWWAN()
{
    RunSet(kSetWWAN);
}

void CDialogConfigTab4::OnBnClickedSetSIMCard()
{
    RunSet(kSetSIMCard);
}

// Covers both slots in one command, so the combo of the slot left alone is sent as well.
void CDialogConfigTab4::OnBnClickedSetWiFi()
{
    RunSet(kSetWiFi);
}

void CDialogConfigTab4::OnBnClickedSetBT()
{
    RunSet(kSetBT);
}

void CDialogConfigTab4::OnBnClickedSetGPS()
{
    RunSet(kSetGPS);
}
