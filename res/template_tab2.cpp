/*
 * Lays out the page for the power delays, the RTC wake up and the watchdog. Its settings follow
 * one pattern: a label, a field for the value the device reports and a list for the value to set.
 * One button can serve several settings: the four delays share a Set button, and so do hour,
 * minute and second, while RTC wake up, WDT and the time interval have one each. The rows are a
 * flat list that PageTemplate wraps in the common page frame.
 */
#include "res/ids_tab2.h"
#include "res/resource.h"
#include "res/templates.h"

namespace res {

using fw::ControlKind;
using namespace fw::style;
using namespace pagestyle;

// Built once, on the first call, and shared by reference afterwards. C++ runs the initialisation
// of a local static only once even if two threads arrive together, so callers need no lock of
// their own here.
const fw::DialogTemplate& Tab2Template()
{
    // Each list starts five units after its field ends: 99 + 40 = 139, then 144. The second delay
    // column repeats the first 168 units to the right (99 to 267, 144 to 312). Group boxes enclose
    // their rows by coordinates alone, so moving a row means checking its box too: the RTC box
    // runs from 83 to 83 + 74 = 157 and takes in the timer fields, which end at 142. A list's
    // height of 150 covers its opened part, as in Windows dialog templates; 204 + 150 would
    // otherwise run past the page's 235.
    static const fw::DialogTemplate tpl = PageTemplate(IDD_DIALOG_CONFIG_TAB2,
        {
            { ControlKind::Label, -1, QStringLiteral("Power Off Delay :"), 37, 28, 58, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_POWER_OFF_DELAY, {}, 99, 24, 40, 14, kEdit, Reported(u"Power Off Delay") },
            { ControlKind::ComboBox, IDC_COMBO_POWER_OFF_DELAY, {}, 144, 24, 48, 150, kCombo,
                ToSet(u"Power Off Delay") },
            { ControlKind::Label, -1, QStringLiteral("Power On Delay :"), 37, 48, 57, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_POWER_ON_DELAY, {}, 99, 46, 40, 14, kEdit, Reported(u"Power On Delay") },
            { ControlKind::ComboBox, IDC_COMBO_POWER_ON_DELAY, {}, 144, 46, 48, 150, kCombo, ToSet(u"Power On Delay") },
            { ControlKind::Label, -1, QStringLiteral("Delay Off Time :"), 210, 28, 53, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_DELAY_OFF_TIME, {}, 267, 24, 40, 14, kEdit, Reported(u"Delay Off Time") },
            { ControlKind::ComboBox, IDC_COMBO_DELAY_OFF_TIME, {}, 312, 24, 48, 150, kCombo, ToSet(u"Delay Off Time") },
            { ControlKind::Label, -1, QStringLiteral("Delay On Time :"), 210, 48, 52, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_DELAY_ON_TIME, {}, 267, 46, 40, 14, kEdit, Reported(u"Delay On Time") },
            { ControlKind::ComboBox, IDC_COMBO_DELAY_ON_TIME, {}, 312, 46, 48, 150, kCombo, ToSet(u"Delay On Time") },
            { ControlKind::PushButton, IDC_BUTTON_SET_DELAY_TIME, QStringLiteral("Set"), 377, 31, 50, 20, kButton,
                QStringLiteral("Set power on/off delays") },
            { ControlKind::Label, -1, QStringLiteral("RTC Wake Up :"), 129, 104, 50, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_RTC_WAKE_UP, {}, 183, 101, 40, 14, kEdit, Reported(u"RTC Wake Up") },
            { ControlKind::ComboBox, IDC_COMBO_RTC_WAKE_UP, {}, 228, 101, 48, 150, kCombo, ToSet(u"RTC Wake Up") },
            { ControlKind::PushButton, IDC_BUTTON_SET_RTC_CONTROL, QStringLiteral("Set"), 286, 97, 50, 20, kButton,
                QStringLiteral("Set RTC wake up") },
            { ControlKind::Label, -1, QStringLiteral("Timer Setting :"), 35, 130, 48, 8, kLabel },
            { ControlKind::Label, -1, QStringLiteral("Hour :"), 91, 130, 21, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_ALARM_HOUR, {}, 116, 128, 24, 14, kEdit, Reported(u"Timer Setting Hour") },
            { ControlKind::ComboBox, IDC_COMBO_ALARM_HOUR, {}, 145, 128, 31, 150, kCombo,
                ToSet(u"Timer Setting Hour") },
            { ControlKind::Label, -1, QStringLiteral("Min :"), 189, 130, 16, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_ALARM_MIN, {}, 209, 128, 24, 14, kEdit, Reported(u"Timer Setting Min") },
            { ControlKind::ComboBox, IDC_COMBO_ALARM_MIN, {}, 238, 128, 31, 150, kCombo, ToSet(u"Timer Setting Min") },
            { ControlKind::Label, -1, QStringLiteral("Sec :"), 286, 130, 17, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_ALARM_SEC, {}, 307, 128, 24, 14, kEdit, Reported(u"Timer Setting Sec") },
            { ControlKind::ComboBox, IDC_COMBO_ALARM_SEC, {}, 336, 128, 31, 150, kCombo, ToSet(u"Timer Setting Sec") },
            { ControlKind::PushButton, IDC_BUTTON_SET_ALARM_TIMER, QStringLiteral("Set"), 379, 124, 50, 20, kButton,
                QStringLiteral("Set RTC wake up time") },
            { ControlKind::Label, -1, QStringLiteral("WDT :"), 146, 181, 21, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_WDT, {}, 172, 178, 40, 14, kEdit, Reported(u"WDT") },
            { ControlKind::ComboBox, IDC_COMBO_WDT, {}, 217, 178, 48, 150, kCombo, ToSet(u"WDT") },
            { ControlKind::Label, -1, QStringLiteral("Time interval :"), 121, 207, 46, 8, kLabel },
            { ControlKind::Edit, IDC_EDIT_TIME_INTERVAL, {}, 172, 204, 40, 14, kEdit, Reported(u"Time interval") },
            { ControlKind::ComboBox, IDC_COMBO_TIME_INTERVAL, {}, 217, 204, 48, 150, kCombo, ToSet(u"Time interval") },
            { ControlKind::PushButton, IDC_BUTTON_SET_WDT, QStringLiteral("Set WDT"), 273, 174, 70, 20, kButton,
                QStringLiteral("Set WDT on/off") },
            { ControlKind::PushButton, IDC_BUTTON_SET_TIME_INTERVAL, QStringLiteral("Set time interval"), 273, 200, 70,
                20, kButton, QStringLiteral("Set watchdog time interval") },
            { ControlKind::GroupBox, -1, QStringLiteral("Power On/Off Delay Timer (BIOS setup support)"), 7, 7, 452, 69,
                Visible },
            { ControlKind::GroupBox, -1, QStringLiteral("RTC Wake Up Timer (BIOS setup support)"), 7, 83, 452, 74,
                Visible },
            { ControlKind::GroupBox, -1, QStringLiteral("Watchdog Timer"), 7, 162, 452, 66, Visible },
        });
    // Field and list share one visible label, so Reported and ToSet keep their accessible names
    // apart. The time parts also carry the row's name, "Timer Setting Hour" rather than a bare
    // "Hour", and the three buttons that read just "Set" are told apart by number and accessible
    // name.
    return tpl;
}

} // namespace res
