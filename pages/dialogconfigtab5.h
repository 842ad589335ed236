// The "Battery" page: backup battery status, voltage and temperature, and the
// battery alarms the device library reports on its own thread.
#pragma once

#include <cstdint>

#include "framework/callbackbridge.h"
#include "pages/configpage.h"
#include "pages/devicecallbacks.h"

// Registered with the device library; may run on any thread. Posts the alarm
// to the callback bridge and returns.
void OnBatteryAlarm(uint32_t code);

class CDialogConfigTab5 : public CConfigPage {
public:
    explicit CDialogConfigTab5(CWnd* pParent = nullptr);
    ~CDialogConfigTab5() override;

    // The Battery page is never reset.
    void ResetRefresh() = delete;

    // UI thread: the alarms among the batch, in arrival order.
    void OnDeviceCallbacks(const fw::CallbackBatch& batch);

    // Registers the alarm callback with the device library now, for a page
    // built later: its building then leaves the registration out.
    void RegisterCallbackBeforeBuild();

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

private:
    static const RefreshSchedule kSchedule;
    enum : uint32_t { kTimerAlarmDisplay = 3 };

    void ShowAlarmDisplay();

    CEdit m_editBatteryStatus;
    CEdit m_editBatteryVoltage;
    CEdit m_editBatteryTemperature;
    CEdit m_editBatteryAlarm;
    CButton m_btnClear;
    pages::CallbackRegistration<RegisterBatteryCallBackFunction, OnBatteryAlarm> m_callback;
};

// The page the alarms reach; null while no page exists. UI thread only.
extern CDialogConfigTab5* g_pBatteryPage;
// 1 from an alarm until Clear; the status is not read meanwhile. UI thread only.
extern int32_t g_bBatteryAlarm;
