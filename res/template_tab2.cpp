#include "res/resource.h"
#include "templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;
using namespace pagestyle;

const fw::DialogTemplate& Tab2Template()
{
    static const fw::DialogTemplate tpl = PageTemplate(
        IDD_DIALOG_CONFIG_TAB2,
        {
            {ControlKind::Label, -1, QStringLiteral("Power Off Delay :"), 37, 28, 58, 8, kLabel},
            {ControlKind::Edit, 1001, {}, 99, 24, 40, 14, kEdit},
            {ControlKind::ComboBox, 1009, {}, 144, 24, 48, 150, kCombo},
            {ControlKind::Label, -1, QStringLiteral("Power On Delay :"), 37, 48, 57, 8, kLabel},
            {ControlKind::Edit, 1004, {}, 99, 46, 40, 14, kEdit},
            {ControlKind::ComboBox, 1010, {}, 144, 46, 48, 150, kCombo},
            {ControlKind::Label, -1, QStringLiteral("Delay Off Time :"), 210, 28, 53, 8, kLabel},
            {ControlKind::Edit, 1005, {}, 267, 24, 40, 14, kEdit},
            {ControlKind::ComboBox, 1011, {}, 312, 24, 48, 150, kCombo},
            {ControlKind::Label, -1, QStringLiteral("Delay On Time :"), 210, 48, 52, 8, kLabel},
            {ControlKind::Edit, 1006, {}, 267, 46, 40, 14, kEdit},
            {ControlKind::ComboBox, 1012, {}, 312, 46, 48, 150, kCombo},
            {ControlKind::PushButton, 1002, QStringLiteral("Set"), 377, 31, 50, 20, kButton},
            {ControlKind::Label, -1, QStringLiteral("RTC Wake Up :"), 129, 104, 50, 8, kLabel},
            {ControlKind::Edit, 1007, {}, 183, 101, 40, 14, kEdit},
            {ControlKind::ComboBox, 1013, {}, 228, 101, 48, 150, kCombo},
            {ControlKind::PushButton, 1003, QStringLiteral("Set"), 286, 97, 50, 20, kButton},
            {ControlKind::Label, -1, QStringLiteral("Timer Setting :"), 35, 130, 48, 8, kLabel},
            {ControlKind::Label, -1, QStringLiteral("Hour :"), 91, 130, 21, 8, kLabel},
            {ControlKind::Edit, 1008, {}, 116, 128, 24, 14, kEdit},
            {ControlKind::ComboBox, 1014, {}, 145, 128, 31, 150, kCombo},
            {ControlKind::Label, -1, QStringLiteral("Min :"), 189, 130, 16, 8, kLabel},
            {ControlKind::Edit, 1015, {}, 209, 128, 24, 14, kEdit},
            {ControlKind::ComboBox, 1016, {}, 238, 128, 31, 150, kCombo},
            {ControlKind::Label, -1, QStringLiteral("Sec :"), 286, 130, 17, 8, kLabel},
            {ControlKind::Edit, 1017, {}, 307, 128, 24, 14, kEdit},
            {ControlKind::ComboBox, 1018, {}, 336, 128, 31, 150, kCombo},
            {ControlKind::PushButton, 1019, QStringLiteral("Set"), 379, 124, 50, 20, kButton},
            {ControlKind::Label, -1, QStringLiteral("WDT :"), 146, 181, 21, 8, kLabel},
            {ControlKind::Edit, 1020, {}, 172, 178, 40, 14, kEdit},
            {ControlKind::ComboBox, 1021, {}, 217, 178, 48, 150, kCombo},
            {ControlKind::Label, -1, QStringLiteral("Time interval :"), 121, 207, 46, 8, kLabel},
            {ControlKind::Edit, 1022, {}, 172, 204, 40, 14, kEdit},
            {ControlKind::ComboBox, 1023, {}, 217, 204, 48, 150, kCombo},
            {ControlKind::PushButton, 1024, QStringLiteral("Set WDT"), 273, 174, 70, 20, kButton},
            {ControlKind::PushButton, 1025, QStringLiteral("Set time interval"), 273, 200, 70, 20, kButton},
            {ControlKind::GroupBox, -1, QStringLiteral("Power On/Off Delay Timer (BIOS setup support)"), 7, 7, 452, 69,
             Visible},
            {ControlKind::GroupBox, -1, QStringLiteral("RTC Wake Up Timer (BIOS setup support)"), 7, 83, 452, 74,
             Visible},
            {ControlKind::GroupBox, -1, QStringLiteral("Watchdog Timer"), 7, 162, 452, 66, Visible},
        });
    return tpl;
}

} // namespace res
