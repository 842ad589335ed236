/*
 * Lays out the System 1 page: a box of readings, a box for the power type with its Get button, and
 * a box where the reported voltage level stands beside the list for a new one. The rows tie each
 * position to a number from res/ids_tab1.h, and PageTemplate puts them into the frame the pages
 * share. RegisterResources fetches the finished template and hands it to the window layer.
 */
#include "res/ids_tab1.h"
#include "res/resource.h"
#include "res/templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;
using namespace pagestyle;

// The template is a const static, so the reference stays good until the program exits and later
// calls build nothing.
const fw::DialogTemplate& Tab1Template()
{
    // Twelve blanks either side of the slash line the heading up with its column.
    static const QString kHeading12V24V = QStringLiteral("12V            /            24V");
    // Each heading is used twice, over the reported field and, 128 units to the right, over the
    // list (99 and 227). Its words repeat because one pair belongs to 12V and the other to 24V.
    static const QString kHeadingStartupShutdown = QStringLiteral("Startup/Shutdown Startup/Shutdown");
    // Labels end five units before their field and sit three units lower: "BIOS Version" ends at
    // 77 + 47 = 124, and its field starts at 129. Keep both when a text or width changes. The
    // Frequency-In pair comes last in the list but lies on the Input Voltage row, so list order
    // does not follow the layout.
    static const fw::DialogTemplate tpl = PageTemplate(IDD_DIALOG_CONFIG_TAB1,
        {
            { ControlKind::Label, -1, QStringLiteral("BIOS Version :"), 77, 24, 47, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_BIOS_VERSION, {}, 129, 21, 46, 14, kEdit, QStringLiteral("BIOS Version") },
            { ControlKind::Label, -1, QStringLiteral("MCU Version :"), 189, 24, 46, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_MCU_VERSION, {}, 240, 21, 46, 14, kEdit, QStringLiteral("MCU Version") },
            { ControlKind::Label, -1, QStringLiteral("Ignition :"), 306, 24, 30, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_IGNITION, {}, 341, 21, 46, 14, kEdit, QStringLiteral("Ignition") },
            { ControlKind::Label, -1, QStringLiteral("Input Voltage :"), 124, 49, 49, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_INPUT_VOLTAGE, {}, 178, 46, 46, 14, kEdit, QStringLiteral("Input Voltage") },
            { ControlKind::Label, -1, QStringLiteral("Power Type :"), 133, 104, 44, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_POWER_TYPE, {}, 182, 101, 78, 14, kEdit | CenterText,
                QStringLiteral("Power Type") },
            { ControlKind::PushButton, IDC_BUTTON_GET_POWER_TYPE, QStringLiteral("Get"), 267, 98, 66, 20, kButton,
                QStringLiteral("Get power type") },
            { ControlKind::Label, -1, kHeading12V24V, 121, 166, 76, 8, kLabel },
            { ControlKind::Label, -1, kHeading12V24V, 249, 166, 76, 8, kLabel },
            { ControlKind::Label, -1, kHeadingStartupShutdown, 99, 178, 120, 8, kLabel },
            { ControlKind::Label, -1, kHeadingStartupShutdown, 227, 178, 120, 8, kLabel },
            { ControlKind::Label, -1, QStringLiteral("Voltage Level :"), 42, 195, 48, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_VOLTAGE_LEVEL, {}, 95, 192, 120, 14, kEdit | CenterText,
                Reported(u"Voltage Level") },
            { ControlKind::ComboBox, IDC_COMBO_VOLTAGE_LEVEL, {}, 231, 192, 124, 150, kCombo, ToSet(u"Voltage Level") },
            { ControlKind::PushButton, IDC_BUTTON_SET_STARTUP_SHUTDOWN, QStringLiteral("Set"), 364, 174, 60, 30,
                kButton, QStringLiteral("Set voltage level") },
            { ControlKind::GroupBox, -1, QStringLiteral("System Information"), 7, 7, 452, 65, Visible },
            { ControlKind::GroupBox, -1, QStringLiteral("Power Type"), 7, 77, 452, 56, Visible },
            { ControlKind::GroupBox, -1, QStringLiteral("Low Battery Voltage Protection (BIOS setup support)"), 7, 140,
                452, 88, Visible },
            { ControlKind::Label, -1, QStringLiteral("Frequency-In :"), 241, 49, 49, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_INPUT_FREQUENCY, {}, 295, 46, 46, 14, kEdit, QStringLiteral("Frequency-In") },
        });
    return tpl;
}

} // namespace res
