// Control IDs of the Module page (template 132): one list for the
// template, the page and the tests.
#pragma once

enum : int {
    IDC_EDIT_WWAN = 1001,
    IDC_BUTTON_SET_WWAN = 1002,
    IDC_BUTTON_SET_SIM_CARD = 1003,
    IDC_EDIT_WWAN_WAKEUP = 1004,
    IDC_EDIT_SIM_CARD = 1005,
    IDC_EDIT_WIFI1 = 1006,
    IDC_EDIT_WIFI2 = 1007,
    IDC_EDIT_BT = 1008,
    IDC_COMBO_WWAN = 1009,
    IDC_COMBO_WWAN_WAKEUP = 1010,
    IDC_COMBO_SIM_CARD = 1011,
    IDC_COMBO_WIFI1 = 1012,
    IDC_COMBO_WIFI2 = 1013,
    IDC_COMBO_BT = 1014,
    IDC_EDIT_GPS = 1015,
    IDC_COMBO_GPS = 1016,
    IDC_BUTTON_SET_WIFI = 1019,
    IDC_BUTTON_SET_BT = 1024,
    IDC_BUTTON_SET_GPS = 1025,
};
