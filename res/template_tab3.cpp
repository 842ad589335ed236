#include "res/resource.h"
#include "templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;
using namespace pagestyle;

const fw::DialogTemplate& Tab3Template()
{
    static const fw::DialogTemplate tpl = PageTemplate(
        IDD_DIALOG_CONFIG_TAB3,
        {
            {ControlKind::Label, -1, QStringLiteral("GPO1 :"), 46, 19, 24, 8, kLabel},
            {ControlKind::Edit, 1008, {}, 74, 16, 40, 14, kEdit},
            {ControlKind::ComboBox, 1012, {}, 119, 16, 48, 150, kCombo},
            {ControlKind::Label, -1, QStringLiteral("GPO2 :"), 46, 37, 24, 8, kLabel},
            {ControlKind::Edit, 1015, {}, 74, 34, 40, 14, kEdit},
            {ControlKind::ComboBox, 1013, {}, 119, 34, 48, 150, kCombo},
            {ControlKind::PushButton, 1024, QStringLiteral("Set"), 173, 24, 50, 14, kButton},
            {ControlKind::Label, -1, QStringLiteral("GPI1 :"), 275, 19, 21, 8, kLabel},
            {ControlKind::Edit, 1017, {}, 301, 16, 40, 14, kEdit},
            {ControlKind::Label, -1, QStringLiteral("GPI2 :"), 275, 37, 21, 8, kLabel},
            {ControlKind::Edit, 1020, {}, 301, 34, 40, 14, kEdit},
            {ControlKind::PushButton, 1025, QStringLiteral("Get"), 347, 24, 50, 14, kButton},
            {ControlKind::Label, -1, QStringLiteral("Wake On Lan :"), 21, 77, 48, 8, kLabel},
            {ControlKind::Edit, 1022, {}, 74, 74, 40, 14, kEdit},
            {ControlKind::ComboBox, 1014, {}, 119, 74, 48, 150, kCombo},
            {ControlKind::PushButton, 1026, QStringLiteral("Set"), 173, 74, 50, 14, kButton},
            {ControlKind::Label, -1, QStringLiteral("Panel Brightness :"), 12, 125, 58, 8, kLabel},
            {ControlKind::Trackbar, 1027, {}, 73, 122, 88, 15, kTrackbar},
            {ControlKind::Edit, 1028, {}, 165, 122, 16, 14, kEdit},
            {ControlKind::PushButton, 1029, QStringLiteral("Set"), 188, 122, 50, 14, kButton},
            {ControlKind::Label, -1, QStringLiteral("Audio Volume :"), 22, 166, 48, 8, kLabel},
            {ControlKind::Trackbar, 1030, {}, 73, 163, 88, 15, kTrackbar},
            {ControlKind::Edit, 1031, {}, 165, 163, 16, 14, kEdit},
            {ControlKind::PushButton, 1032, QStringLiteral("Set"), 188, 163, 50, 14, kButton},
            {ControlKind::Label, -1, QStringLiteral("Auto Backlight :"), 251, 125, 51, 8, kLabel},
            {ControlKind::Edit, 1033, {}, 307, 122, 40, 14, kEdit},
            {ControlKind::ComboBox, 1016, {}, 351, 122, 48, 150, kCombo},
            {ControlKind::PushButton, 1034, QStringLiteral("Set"), 405, 122, 50, 14, kButton},
            {ControlKind::Label, -1, QStringLiteral("Speaker :"), 270, 166, 32, 8, kLabel},
            {ControlKind::Edit, 1035, {}, 307, 163, 40, 14, kEdit},
            {ControlKind::ComboBox, 1018, {}, 351, 163, 48, 150, kCombo},
            {ControlKind::PushButton, 1036, QStringLiteral("Set"), 405, 163, 50, 14, kButton},
        });
    return tpl;
}

} // namespace res
