// The "Battery" page: backup battery status, voltage and temperature, and the
// battery alarms the device library reports on its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include <QString>

#include "framework/dialog.h"

class CDialogConfigTab5 : public CDialog {
public:
    // Control IDs of template 133.
    enum : int {
        IDC_EDIT_BATTERY_STATUS = 1001,
        IDC_BUTTON_UPDATE = 1002,
        IDC_BUTTON_CLEAR = 1003,
        IDC_EDIT_BATTERY_VOLTAGE = 1004,
        IDC_EDIT_BATTERY_TEMPERATURE = 1005,
        IDC_EDIT_BATTERY_ALARM = 1006,
    };

    explicit CDialogConfigTab5(CWnd* pParent = nullptr);
    ~CDialogConfigTab5() override;

    void StartRefresh();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnTimer(uint32_t nIDEvent) override;

    void OnBnClickedUpdate();
    void OnBnClickedClear();

    void UpdateBatteryInfo();
    void UpdateBatteryStatus();
    void UpdateBatteryVoltage();
    void UpdateBatteryTemperature();
    void UpdateBatteryItem(uint32_t nItem);

private:
    friend void OnBatteryAlarm(uint32_t code);

    // Called by the alarm callback on the library's thread, with the page
    // reference held.
    void RecordAlarm(uint8_t nAlarmCode);
    // UI thread: puts the recorded text into edit 1006 and arms the display.
    void ArmAlarmDisplay();
    void ShowAlarmDisplay();

    CEdit m_editBatteryStatus;
    CEdit m_editBatteryVoltage;
    CEdit m_editBatteryTemperature;
    CEdit m_editBatteryAlarm;
    CButton m_btnClear;
    bool m_bRefreshStarted = false;
    uint32_t m_nRefreshStep;

    std::mutex m_alarmTextLock;
    QString m_strAlarmText; // guarded by m_alarmTextLock
};

// Registered with the device library; may run on any thread.
void OnBatteryAlarm(uint32_t code);

// The page the alarm callback reaches; null while no page exists.
extern CDialogConfigTab5* g_pBatteryPage;
// 1 from an alarm until Clear; the status is not read meanwhile.
extern std::atomic<int32_t> g_bBatteryAlarm;
