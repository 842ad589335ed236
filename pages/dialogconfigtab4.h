// The Module page: WWAN modem and its wake-up, SIM slot, the two WiFi
// modules, Bluetooth and GPS.
#pragma once

#include <cstdint>

#include "pages/configpage.h"

class CDialogConfigTab4 : public CConfigPage {
public:
    explicit CDialogConfigTab4(CWnd* pParent = nullptr);
    ~CDialogConfigTab4() override;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;

    void OnBnClickedSetWWAN();
    void OnBnClickedSetSIMCard();
    void OnBnClickedSetWiFi();
    void OnBnClickedSetBT();
    void OnBnClickedSetGPS();

    void UpdateWWANStatus();
    void UpdateWiFiStatus();
    void UpdateBTStatus();
    void UpdateGPSStatus();
    void UpdateSIMCardStatus();

private:
    static const RefreshSchedule kSchedule;

    CEdit m_editWWAN;
    CComboBox m_comboWWAN;
    CEdit m_editWWANWakeup;
    CComboBox m_comboWWANWakeup;
    CEdit m_editSIMCard;
    CComboBox m_comboSIMCard;
    CEdit m_editWiFi1;
    CComboBox m_comboWiFi1;
    CEdit m_editWiFi2;
    CComboBox m_comboWiFi2;
    CEdit m_editBT;
    CComboBox m_comboBT;
    CEdit m_editGPS;
    CComboBox m_comboGPS;
};
