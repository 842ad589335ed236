/*
 * Shows and sets digital outputs, Wake-on-LAN, panel brightness, audio volume, automatic backlight
 * and speaker mute, and shows the digital inputs. Readings travel from a device call through a
 * read spec to an edit, while Sets take combo or trackbar positions and name the matching read.
 * Catalogue entries supply the texts for the reads, the choices for the combos and the limits for
 * the trackbars, so one entry governs both directions. A staged round covers the seven readings,
 * after which a poll alternates between outputs and inputs. Trackbar movements are echoed in the
 * edits by OnHScroll without a device call.
 */
#include "pages/dialogconfigtab3.h"

#include "device/ostrel.h"
#include "res/ids_tab3.h"
#include "res/resource.h"

namespace {

using pages::SetArg;
using pages::ValueText;

// Counts the periodic reads made; its parity picks outputs or inputs.
uint32_t s_nPollCount = 0;

// These references come before the specs because initialisation follows the order written. They
// are named, unlike the input entries, since OnInitDialog needs them again for the lists and
// ranges.
const catalogue::Entry& kGPO1 = pages::Vocabulary("gpo1");
const catalogue::Entry& kGPO2 = pages::Vocabulary("gpo2");
const catalogue::Entry& kWakeOnLan = pages::Vocabulary("wake_on_lan");
const catalogue::Entry& kPanelBrightness = pages::Vocabulary("panel_brightness");
const catalogue::Entry& kAudioVolume = pages::Vocabulary("audio_volume");
const catalogue::Entry& kAutoBacklight = pages::Vocabulary("auto_backlight");
const catalogue::Entry& kSpeaker = pages::Vocabulary("speaker");

// The page's reads.
const pages::ReadSpec kReadMDOStatus { pages::CallWithOutValues<GetMDOStatus>,
    { { IDC_EDIT_GPO1, ValueText::Of(kGPO1) }, { IDC_EDIT_GPO2, ValueText::Of(kGPO2) } } };
// The inputs have no named entry and no Set spec, because the page can only read them.
const pages::ReadSpec kReadMDIStatus { pages::CallWithOutValues<GetMDIStatus>,
    { { IDC_EDIT_GPI1, ValueText::Of(pages::Vocabulary("gpi1")) },
        { IDC_EDIT_GPI2, ValueText::Of(pages::Vocabulary("gpi2")) } } };
const pages::ReadSpec kReadWakeOnLanStatus { pages::CallWithOutValues<GetWakeOnLanStatus>,
    { { IDC_EDIT_WAKE_ON_LAN, ValueText::Of(kWakeOnLan) } } };
// This item also names the trackbar, so the one reading is tied to both the edit and the slider.
const pages::ReadSpec kReadPanelBrightness { pages::CallWithOutValues<GetPanelBrightness>,
    { { IDC_EDIT_PANEL_BRIGHTNESS, ValueText::Of(kPanelBrightness), u"?", IDC_SLIDER_PANEL_BRIGHTNESS } } };
const pages::ReadSpec kReadAudioVolume { pages::CallWithOutValues<GetAudioVolume>,
    { { IDC_EDIT_AUDIO_VOLUME, ValueText::Of(kAudioVolume), u"?", IDC_SLIDER_AUDIO_VOLUME } } };
const pages::ReadSpec kReadAudioMuteStatus { pages::CallWithOutValues<GetAudioMuteStatus>,
    { { IDC_EDIT_SPEAKER, ValueText::Of(kSpeaker) } } };
const pages::ReadSpec kReadAutoBacklightStatus { pages::CallWithOutValues<GetAutoBacklightStatus>,
    { { IDC_EDIT_AUTO_BACKLIGHT, ValueText::Of(kAutoBacklight) } } };

// The page's Set commands.
const pages::SetSpec kSetMDO { pages::CallWithArguments<SetMDOControl>,
    { SetArg::Selection(IDC_COMBO_GPO1), SetArg::Selection(IDC_COMBO_GPO2) }, u"Set MDO Success.", u"Set MDO Failed!!!",
    &kReadMDOStatus };
const pages::SetSpec kSetWakeOnLan { pages::CallWithArguments<SetWakeOnLanControl>,
    { SetArg::Selection(IDC_COMBO_WAKE_ON_LAN) }, u"Set Wake On Lan Success.", u"Set Wake On Lan Failed!!!",
    &kReadWakeOnLanStatus };
// Position takes the trackbar's place on its scale, where Selection takes a list position. The
// range set in OnInitDialog therefore bounds what can be sent.
const pages::SetSpec kSetPanelBrightness { pages::CallWithArguments<SetPanelBrightness>,
    { SetArg::Position(IDC_SLIDER_PANEL_BRIGHTNESS) }, u"Set Brightness success.", u"Set Brightness failed!!!",
    &kReadPanelBrightness };
const pages::SetSpec kSetAudioVolume { pages::CallWithArguments<SetAudioVolume>,
    { SetArg::Position(IDC_SLIDER_AUDIO_VOLUME) }, u"Set Volume success.", u"Set Volume failed!!!", &kReadAudioVolume };
const pages::SetSpec kSetAutoBacklight { pages::CallWithArguments<SetAutoBacklightControl>,
    { SetArg::Selection(IDC_COMBO_AUTO_BACKLIGHT) }, u"Set Auto Backlight success.", u"Set Auto Backlight failed!!!",
    &kReadAutoBacklightStatus };
// The commands speak of mute while the texts come from the "speaker" entry. The chosen position
// goes out as the mute argument, so the order of that entry's choices carries the meaning.
const pages::SetSpec kSetAudioMute { pages::CallWithArguments<SetAudioMuteControl>,
    { SetArg::Selection(IDC_COMBO_SPEAKER) }, u"Set Audio Mute success.", u"Set Audio Mute failed!!!",
    &kReadAudioMuteStatus };

} // namespace

// With a period of 200 ms and one group per count, outputs and inputs are each read about every
// 400 ms. The alternation survives the counter's wrap, since 4294967295 is odd and the next value,
// 0, is even. Brightness and volume are left out of the poll, so it does not overwrite the number
// echoed while a trackbar is being dragged.
const CConfigPage::RefreshSchedule CDialogConfigTab3::kSchedule {
    .staged = { ReadStep(&CDialogConfigTab3::UpdateMDOStatus), ReadStep(&CDialogConfigTab3::UpdateMDIStatus),
        ReadStep(&CDialogConfigTab3::UpdateWakeOnLanStatus), ReadStep(&CDialogConfigTab3::UpdatePanelBrightness),
        ReadStep(&CDialogConfigTab3::UpdateAudioVolume), ReadStep(&CDialogConfigTab3::UpdateAudioMuteStatus),
        ReadStep(&CDialogConfigTab3::UpdateAutoBacklightStatus) },
    .nStagedSpacingMs = 100,
    .poll = { ReadStep(&CDialogConfigTab3::UpdateMDOStatus), ReadStep(&CDialogConfigTab3::UpdateMDIStatus) },
    .nPollDelayMs = 100,
    .nPollPeriodMs = 200,
    .pPollCount = &s_nPollCount,
};

CDialogConfigTab3::CDialogConfigTab3(CWnd* pParent)
    : CConfigPage(IDD_DIALOG_CONFIG_TAB3, pParent, kSchedule)
{
    // Outputs get a Set button and inputs a Get button; the other buttons here are Sets.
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
    CConfigPage::DoDataExchange(pDX);
    // The same IDs appear in the specs and, for the trackbars, in OnHScroll, so the three places
    // must agree.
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
    // The lists and ranges below need bound controls, so they wait for the base call.
    CConfigPage::OnInitDialog();

    pages::FillList(m_comboGPO1, catalogue::Choices(kGPO1), 1);
    pages::FillList(m_comboGPO2, catalogue::Choices(kGPO2), 1);
    pages::FillList(m_comboWakeOnLan, catalogue::Choices(kWakeOnLan), 0);
    // The range goes in before the position, so that the position is placed on the entry's own
    // scale. The false asks for no redraw at this point.
    m_sliderPanelBrightness.SetRange(kPanelBrightness.min, kPanelBrightness.max, false);
    // A starting position until a reading arrives; it must lie between the entry's min and max.
    // The volume's 5 below follows the same rule.
    m_sliderPanelBrightness.SetPos(8);
    m_sliderAudioVolume.SetRange(kAudioVolume.min, kAudioVolume.max, false);
    m_sliderAudioVolume.SetPos(5);
    pages::FillList(m_comboAutoBacklight, catalogue::Choices(kAutoBacklight), 0);
    pages::FillList(m_comboSpeaker, catalogue::Choices(kSpeaker), 0);
    return true;
}

// The edits beside the trackbars echo every movement; nothing reaches the
// device until Set.
void CDialogConfigTab3::OnHScroll(uint32_t nSBCode, uint32_t nPos, int nCtrlId)
{
    // The position is fetched from the trackbar itself, not from nPos, which in the Windows scroll
    // message is meaningful only for thumb movements. Arrow keys and page clicks are thus echoed
    // correctly too.
    if (nCtrlId == IDC_SLIDER_PANEL_BRIGHTNESS)
        m_editPanelBrightness.SetWindowText(QString::asprintf("%d", m_sliderPanelBrightness.GetPos()));
    else if (nCtrlId == IDC_SLIDER_AUDIO_VOLUME)
        m_editAudioVolume.SetWindowText(QString::asprintf("%d", m_sliderAudioVolume.GetPos()));
    // Runs for the two trackbars as well, so the base class sees each scroll message whether or
    // not it was echoed.
    CConfigPage::OnHScroll(nSBCode, nPos, nCtrlId);
}

// Reached from the staged round and from the poll; kSetMDO names the same read spec, so the edits
// are filled by one rule whichever path runs.
void CDialogConfigTab3::UpdateMDOStatus()
{
    RunRead(kReadMDOStatus);
}

void CDialogConfigTab3::UpdateMDIStatus()
{
    RunRead(kReadMDIStatus);
}

void CDialogConfigTab3::UpdateWakeOnLanStatus()
{
    RunRead(kReadWakeOnLanStatus);
}

void CDialogConfigTab3::UpdatePanelBrightness()
{
    RunRead(kReadPanelBrightness);
}

void CDialogConfigTab3::UpdateAudioVolume()
{
    RunRead(kReadAudioVolume);
}

void CDialogConfigTab3::UpdateAudioMuteStatus()
{
    RunRead(kReadAudioMuteStatus);
}

void CDialogConfigTab3::UpdateAutoBacklightStatus()
{
    RunRead(kReadAutoBacklightStatus);
}

// Both outputs go in one command. Changing GPO1 also sends whatever the GPO2 combo shows, which
// may differ from the state in its edit, because the read names the edits and not the combos.
void CDialogConfigTab3::OnBnClickedSetMDO()
{
    RunSet(kSetMDO);
}

// Runs the same step as the poll, at once instead of at its next turn.
void CDialogConfigTab3::OnBnClickedGetMDI()
{
    UpdateMDIStatus();
}

void CDialogConfigTab3::OnBnClickedSetWakeOnLan()
{
    RunSet(kSetWakeOnLan);
}

// Sends the trackbar's position at the time of the click; earlier movements have changed just the
// edit.
void CDialogConfigTab3::OnBnClickedSetPanelBrightness()
{
    RunSet(kSetPanelBrightness);
}

void CDialogConfigTab3::OnBnClickedSetAudioVolume()
{
    RunSet(kSetAudioVolume);
}

void CDialogConfigTab3::OnBnClickedSetAutoBacklight()
{
    RunSet(kSetAutoBacklight);
}

void CDialogConfigTab3::OnBnClickedSetAudioMute()
{
    RunSet(kSetAudioMute);
}
