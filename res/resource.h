// Numbers of the program's resources: templates, icon, strings, commands.
#pragma once

// Gives templates, icon, string, commands and main window controls the numbers that the
// registering and layout code share.
enum : int {
    IDD_ABOUTBOX = 100,
    IDS_ABOUTBOX = 101,
    IDD_OSTREL_UTILITY_DIALOG = 102,
    IDR_MAINFRAME = 128,
    IDD_DIALOG_CONFIG_TAB1 = 129,
    IDD_DIALOG_CONFIG_TAB2 = 130,
    IDD_DIALOG_CONFIG_TAB3 = 131,
    IDD_DIALOG_CONFIG_TAB4 = 132,
    IDD_DIALOG_CONFIG_TAB5 = 133,
    IDD_DIALOG_CONFIG_TAB6 = 134,
};

// Steps of 0x10 leave the low four bits clear.
enum : unsigned {
    IDM_ABOUTBOX = 0x0010,
    IDM_LIVEREADINGS = 0x0020,
    IDM_EXPORTPROFILE = 0x0030,
    IDM_IMPORTPROFILE = 0x0040,
    IDM_COMPAREPROFILE = 0x0050,
};

// Main window controls
enum : int {
    // Control numbers count per dialog: 1001 is also IDC_EDIT_BIOS_VERSION on the System 1 page.
    IDC_TAB_CONFIG = 1000,
    IDC_EDIT_STATUS = 1001,
    IDC_BUTTON_LOAD_DEFAULT = 1002,
    IDC_BUTTON_SAVE = 1003,
};
