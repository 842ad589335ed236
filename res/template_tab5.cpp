/*
 * Lays out the Battery page: status, voltage and temperature in read-only fields, a button to
 * update them and one to clear the alarm. Nothing is set here, so no list stands beside a field
 * and the accessible names need no "(reported)".
 */
#include "res/ids_tab5.h"
#include "res/resource.h"
#include "res/templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;
using namespace pagestyle;

// The status and alarm fields both carry Visible, so the template itself does not choose between
// them. Labels end at 233 (156 + 77, 153 + 80, 135 + 98), five units before the fields, and the
// rows are 35 units apart.
const fw::DialogTemplate& Tab5Template()
{
    // Edit 1006 lies exactly over edit 1001: the alarm text takes the status field's place.
    static const fw::DialogTemplate tpl = PageTemplate(IDD_DIALOG_CONFIG_TAB5,
        {
            { ControlKind::Label, -1, QStringLiteral("Backup Battery Status :"), 156, 54, 77, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_BATTERY_STATUS, {}, 238, 51, 92, 14, kReadOnlyEdit,
                QStringLiteral("Backup Battery Status") },
            { ControlKind::Label, -1, QStringLiteral("Backup Battery Voltage :"), 153, 89, 80, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_BATTERY_VOLTAGE, {}, 238, 86, 92, 14, kReadOnlyEdit,
                QStringLiteral("Backup Battery Voltage") },
            { ControlKind::Label, -1, QStringLiteral("Backup Battery Temperature :"), 135, 124, 98, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_BATTERY_TEMPERATURE, {}, 238, 121, 92, 14, kReadOnlyEdit,
                QStringLiteral("Backup Battery Temperature") },
            { ControlKind::PushButton, IDC_BUTTON_UPDATE, QStringLiteral("Update"), 207, 151, 50, 32, kButton,
                QStringLiteral("Update battery readings") },
            { ControlKind::PushButton, IDC_BUTTON_CLEAR, QStringLiteral("Clear"), 336, 51, 50, 14, kButton,
                QStringLiteral("Clear battery alarm") },
            { ControlKind::Edit, IDC_EDIT_BATTERY_ALARM, {}, 238, 51, 92, 14, kReadOnlyEdit,
                QStringLiteral("Backup Battery Alarm") },
        });
    return tpl;
}

} // namespace res
