/*
 * Lays out the Module page: WWAN with its wakeup and the SIM card on the left, two WiFi slots, BT
 * and GPS on the right. Each setting has a reported field and a list with the value to set. WWAN
 * and its wakeup share one Set button, as do the two WiFi slots; the others have their own. The
 * control numbers start at 1001 as on other pages, so a number identifies a control only together
 * with its page.
 */
#include "res/ids_tab4.h"
#include "res/resource.h"
#include "res/templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;
using namespace pagestyle;

// The first call builds the template; later calls return the same const object.
const fw::DialogTemplate& Tab4Template()
{
    // WIFI1 is the slot labelled CN4 and WIFI2 the one labelled CN2, so do not read the ID's digit
    // as the connector. Labels on the right end at 293 whatever their length (253 + 40, 259 + 34,
    // 275 + 18): a longer text needs a smaller left and a larger width. The SIM list is wider than
    // the WWAN lists but ends at the same 171 (115 + 56, 123 + 48).
    static const fw::DialogTemplate tpl = PageTemplate(IDD_DIALOG_CONFIG_TAB4,
        {
            { ControlKind::Label, -1, QStringLiteral("WWAN :"), 40, 22, 28, 8, kLabel },
            { ControlKind::Label, -1, QStringLiteral("WWAN Wakeup :"), 12, 41, 56, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_WWAN, {}, 78, 19, 40, 14, kEdit, Reported(u"WWAN") },
            { ControlKind::ComboBox, IDC_COMBO_WWAN, {}, 123, 19, 48, 150, kCombo, ToSet(u"WWAN") },
            { ControlKind::Edit, IDC_EDIT_WWAN_WAKEUP, {}, 78, 38, 40, 14, kEdit, Reported(u"WWAN Wakeup") },
            { ControlKind::ComboBox, IDC_COMBO_WWAN_WAKEUP, {}, 123, 38, 48, 150, kCombo, ToSet(u"WWAN Wakeup") },
            { ControlKind::PushButton, IDC_BUTTON_SET_WWAN, QStringLiteral("Set"), 179, 27, 50, 14, kButton,
                QStringLiteral("Set WWAN and WWAN wakeup") },
            // The SIM row carries the modem's name, not "SIM".
            { ControlKind::Label, -1, QStringLiteral("WWAN :"), 27, 143, 28, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_SIM_CARD, {}, 65, 140, 46, 14, kEdit, Reported(u"WWAN SIM card") },
            { ControlKind::ComboBox, IDC_COMBO_SIM_CARD, {}, 115, 140, 56, 150, kCombo, ToSet(u"WWAN SIM card") },
            { ControlKind::PushButton, IDC_BUTTON_SET_SIM_CARD, QStringLiteral("Set"), 179, 140, 50, 14, kButton,
                QStringLiteral("Set WWAN SIM card") },
            { ControlKind::Label, -1, QStringLiteral("WiFi (CN4) :"), 253, 26, 40, 8, kLabel },
            { ControlKind::Label, -1, QStringLiteral("WiFi (CN2) :"), 253, 44, 40, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_WIFI1, {}, 297, 23, 40, 14, kEdit, Reported(u"WiFi (CN4)") },
            { ControlKind::ComboBox, IDC_COMBO_WIFI1, {}, 342, 23, 48, 150, kCombo, ToSet(u"WiFi (CN4)") },
            { ControlKind::Edit, IDC_EDIT_WIFI2, {}, 297, 41, 40, 14, kEdit, Reported(u"WiFi (CN2)") },
            { ControlKind::ComboBox, IDC_COMBO_WIFI2, {}, 342, 41, 48, 150, kCombo, ToSet(u"WiFi (CN2)") },
            { ControlKind::PushButton, IDC_BUTTON_SET_WIFI, QStringLiteral("Set"), 396, 28, 50, 20, kButton,
                QStringLiteral("Set WiFi (CN4) and WiFi (CN2)") },
            { ControlKind::Label, -1, QStringLiteral("BT (CN4) :"), 259, 93, 34, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_BT, {}, 297, 90, 40, 14, kEdit, Reported(u"BT (CN4)") },
            { ControlKind::ComboBox, IDC_COMBO_BT, {}, 342, 90, 48, 150, kCombo, ToSet(u"BT (CN4)") },
            { ControlKind::PushButton, IDC_BUTTON_SET_BT, QStringLiteral("Set"), 396, 86, 50, 20, kButton,
                QStringLiteral("Set BT (CN4)") },
            { ControlKind::Label, -1, QStringLiteral("GPS :"), 275, 139, 18, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_GPS, {}, 297, 136, 40, 14, kEdit, Reported(u"GPS") },
            { ControlKind::ComboBox, IDC_COMBO_GPS, {}, 342, 136, 48, 150, kCombo, ToSet(u"GPS") },
            { ControlKind::PushButton, IDC_BUTTON_SET_GPS, QStringLiteral("Set"), 396, 132, 50, 20, kButton,
                QStringLiteral("Set GPS") },
        });
    // Two rows show the label "WWAN :", so only the accessible name "WWAN SIM card" tells the SIM
    // row's controls from the modem's.
    return tpl;
}

} // namespace res
