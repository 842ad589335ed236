// Control IDs of the Battery page (template 133): one list for the
// template, the page and the tests.
#pragma once

enum : int {
    IDC_EDIT_BATTERY_STATUS = 1001,
    IDC_BUTTON_UPDATE = 1002,
    IDC_BUTTON_CLEAR = 1003,
    IDC_EDIT_BATTERY_VOLTAGE = 1004,
    IDC_EDIT_BATTERY_TEMPERATURE = 1005,
    IDC_EDIT_BATTERY_ALARM = 1006,
};
