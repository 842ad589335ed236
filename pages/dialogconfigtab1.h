// The "System 1" page: identity, ignition, supply and the low-battery
// protection level.
#pragma once

#include <cstdint>

#include "framework/dialog.h"

class CDialogConfigTab1 : public CDialog {
public:
    // Control IDs of template 129.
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

    explicit CDialogConfigTab1(CWnd* pParent = nullptr);
    ~CDialogConfigTab1() override;

    void StartRefresh();
    void ResetRefresh();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnTimer(uint32_t nIDEvent) override;

    void OnBnClickedGetPowerType();
    void OnBnClickedSetStartupShutdownOption();

    void UpdateMCUVersion();
    void UpdateIgnitionStatus();
    void UpdateSupplyVoltage();
    void UpdateInputFrequency();
    void UpdatePowerType();
    void UpdateStartupShutdownOption();

private:
    CEdit m_editBIOSVersion;
    CEdit m_editMCUVersion;
    CEdit m_editIgnition;
    CEdit m_editInputVoltage;
    CEdit m_editInputFrequency;
    CEdit m_editPowerType;
    CEdit m_editVoltageLevel;
    CComboBox m_comboVoltageLevel;
    bool m_bRefreshStarted = false;
    uint32_t m_nRefreshStep;
};
