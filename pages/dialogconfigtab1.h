// The "System 1" page: identity, ignition, supply and the low-battery
// protection level.
#pragma once

#include <cstdint>

#include "pages/configpage.h"

// Timing and the running of reads and Sets come from CConfigPage; this class adds the controls,
// the steps and the click handlers.
class CDialogConfigTab1 : public CConfigPage {
public:
    explicit CDialogConfigTab1(CWnd* pParent = nullptr);
    ~CDialogConfigTab1() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;

    void OnBnClickedGetPowerType();
    void OnBnClickedSetStartupShutdownOption();

    void UpdateMCUVersion();
    void UpdateIgnitionStatus();
    void UpdateSupplyVoltage();
    void UpdateInputFrequency();
    void UpdatePowerType();
    void UpdateStartupShutdownOption();

private:
    // Shared by the page objects of this class, like the poll counter it points to.
    static const RefreshSchedule kSchedule;

    // Written directly by OnInitDialog, with no Update method or schedule step behind it.
    CEdit m_editBIOSVersion;
    CEdit m_editMCUVersion;
    CEdit m_editIgnition;
    CEdit m_editInputVoltage;
    CEdit m_editInputFrequency;
    CEdit m_editPowerType;
    CEdit m_editVoltageLevel;
    CComboBox m_comboVoltageLevel;
};
