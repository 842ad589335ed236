/*
 * Lays out the page for the digital outputs and inputs, Wake On Lan, panel brightness, audio
 * volume, auto backlight and speaker. On/off style settings pair a reported field with a list, the
 * inputs have plain fields and a Get button, and brightness and volume each have a trackbar with a
 * small value field. The ID names of the first buttons say MDO and MDI where the captions say GPO
 * and GPI. PageTemplate adds the frame the pages share.
 */
#include "res/ids_tab3.h"
#include "res/resource.h"
#include "res/templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;
using namespace pagestyle;

// Returns the same object on every call; the texts and accessible names are put together only on
// the first one.
const fw::DialogTemplate& Tab3Template()
{
    // GPO1 and GPO2 share one Set button and GPI1 and GPI2 one Get button, each placed between its
    // two rows. Six buttons show the same caption "Set", so the accessible name has to say what
    // each one sets; give a new button one as well. In the lower half, brightness and auto
    // backlight share the top edge 122, and volume and speaker share 163, so both halves of a row
    // must move together.
    static const fw::DialogTemplate tpl = PageTemplate(IDD_DIALOG_CONFIG_TAB3,
        {
            { ControlKind::Label, -1, QStringLiteral("GPO1 :"), 46, 19, 24, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_GPO1, {}, 74, 16, 40, 14, kEdit, Reported(u"GPO1") },
            { ControlKind::ComboBox, IDC_COMBO_GPO1, {}, 119, 16, 48, 150, kCombo, ToSet(u"GPO1") },
            { ControlKind::Label, -1, QStringLiteral("GPO2 :"), 46, 37, 24, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_GPO2, {}, 74, 34, 40, 14, kEdit, Reported(u"GPO2") },
            { ControlKind::ComboBox, IDC_COMBO_GPO2, {}, 119, 34, 48, 150, kCombo, ToSet(u"GPO2") },
            { ControlKind::PushButton, IDC_BUTTON_SET_MDO, QStringLiteral("Set"), 173, 24, 50, 14, kButton,
                QStringLiteral("Set GPO1 and GPO2") },
            { ControlKind::Label, -1, QStringLiteral("GPI1 :"), 275, 19, 21, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_GPI1, {}, 301, 16, 40, 14, kEdit, QStringLiteral("GPI1") },
            { ControlKind::Label, -1, QStringLiteral("GPI2 :"), 275, 37, 21, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_GPI2, {}, 301, 34, 40, 14, kEdit, QStringLiteral("GPI2") },
            { ControlKind::PushButton, IDC_BUTTON_GET_MDI, QStringLiteral("Get"), 347, 24, 50, 14, kButton,
                QStringLiteral("Get GPI1 and GPI2") },
            { ControlKind::Label, -1, QStringLiteral("Wake On Lan :"), 21, 77, 48, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_WAKE_ON_LAN, {}, 74, 74, 40, 14, kEdit, Reported(u"Wake On Lan") },
            { ControlKind::ComboBox, IDC_COMBO_WAKE_ON_LAN, {}, 119, 74, 48, 150, kCombo, ToSet(u"Wake On Lan") },
            { ControlKind::PushButton, IDC_BUTTON_SET_WAKE_ON_LAN, QStringLiteral("Set"), 173, 74, 50, 14, kButton,
                QStringLiteral("Set Wake On Lan") },
            { ControlKind::Label, -1, QStringLiteral("Panel Brightness :"), 12, 125, 58, 8, kLabel },
            { ControlKind::Trackbar, IDC_SLIDER_PANEL_BRIGHTNESS, {}, 73, 122, 88, 15, kTrackbar,
                QStringLiteral("Panel Brightness") },
            { ControlKind::Edit, IDC_EDIT_PANEL_BRIGHTNESS, {}, 165, 122, 16, 14, kEdit,
                QStringLiteral("Panel Brightness (value)") },
            { ControlKind::PushButton, IDC_BUTTON_SET_PANEL_BRIGHTNESS, QStringLiteral("Set"), 188, 122, 50, 14,
                kButton, QStringLiteral("Set panel brightness") },
            { ControlKind::Label, -1, QStringLiteral("Audio Volume :"), 22, 166, 48, 8, kLabel },
            { ControlKind::Trackbar, IDC_SLIDER_AUDIO_VOLUME, {}, 73, 163, 88, 15, kTrackbar,
                QStringLiteral("Audio Volume") },
            { ControlKind::Edit, IDC_EDIT_AUDIO_VOLUME, {}, 165, 163, 16, 14, kEdit,
                QStringLiteral("Audio Volume (value)") },
            { ControlKind::PushButton, IDC_BUTTON_SET_AUDIO_VOLUME, QStringLiteral("Set"), 188, 163, 50, 14, kButton,
                QStringLiteral("Set audio volume") },
            { ControlKind::Label, -1, QStringLiteral("Auto Backlight :"), 251, 125, 51, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_AUTO_BACKLIGHT, {}, 307, 122, 40, 14, kEdit, Reported(u"Auto Backlight") },
            { ControlKind::ComboBox, IDC_COMBO_AUTO_BACKLIGHT, {}, 351, 122, 48, 150, kCombo,
                ToSet(u"Auto Backlight") },
            { ControlKind::PushButton, IDC_BUTTON_SET_AUTO_BACKLIGHT, QStringLiteral("Set"), 405, 122, 50, 14, kButton,
                QStringLiteral("Set auto backlight") },
            { ControlKind::Label, -1, QStringLiteral("Speaker :"), 270, 166, 32, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_SPEAKER, {}, 307, 163, 40, 14, kEdit, Reported(u"Speaker") },
            { ControlKind::ComboBox, IDC_COMBO_SPEAKER, {}, 351, 163, 48, 150, kCombo, ToSet(u"Speaker") },
            { ControlKind::PushButton, IDC_BUTTON_SET_AUDIO_MUTE, QStringLiteral("Set"), 405, 163, 50, 14, kButton,
                QStringLiteral("Set speaker mute") },
        });
    // The trackbar rows carry only position and style, no range or start value. Each value field
    // adds "(value)" to its accessible name, because the trackbar beside it already has the plain
    // one; the field starts at 165, four units after the trackbar ends (73 + 88 = 161).
    return tpl;
}

} // namespace res
