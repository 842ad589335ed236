// Control IDs of the System 1 page (template 129): one list for the
// template, the page and the tests.
#pragma once

enum : int {
    IDC_EDIT_BIOS_VERSION = 1001,
    IDC_BUTTON_GET_POWER_TYPE = 1002,
    IDC_BUTTON_SET_STARTUP_SHUTDOWN = 1003,
    IDC_EDIT_MCU_VERSION = 1004,
    IDC_EDIT_IGNITION = 1005,
    IDC_EDIT_INPUT_VOLTAGE = 1006,
    IDC_EDIT_POWER_TYPE = 1007,
    IDC_EDIT_VOLTAGE_LEVEL = 1008,
    IDC_COMBO_VOLTAGE_LEVEL = 1009,
    IDC_EDIT_INPUT_FREQUENCY = 1015,
};
