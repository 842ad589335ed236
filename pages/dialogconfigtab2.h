// The "System 2" page: power-on/off delay timers, RTC wake-up and watchdog.
#pragma once

#include <cstdint>
#include <functional>

#include <QTime>

#include "framework/dialog.h"

class CDialogConfigTab2 : public CDialog {
public:
    // Control IDs of template 130.
    enum : int {
        IDC_EDIT_POWER_OFF_DELAY = 1001,
        IDC_BUTTON_SET_DELAY_TIME = 1002,
        IDC_BUTTON_SET_RTC_CONTROL = 1003,
        IDC_EDIT_POWER_ON_DELAY = 1004,
        IDC_EDIT_DELAY_OFF_TIME = 1005,
        IDC_EDIT_DELAY_ON_TIME = 1006,
        IDC_EDIT_RTC_WAKE_UP = 1007,
        IDC_EDIT_ALARM_HOUR = 1008,
        IDC_COMBO_POWER_OFF_DELAY = 1009,
        IDC_COMBO_POWER_ON_DELAY = 1010,
        IDC_COMBO_DELAY_OFF_TIME = 1011,
        IDC_COMBO_DELAY_ON_TIME = 1012,
        IDC_COMBO_RTC_WAKE_UP = 1013,
        IDC_COMBO_ALARM_HOUR = 1014,
        IDC_EDIT_ALARM_MIN = 1015,
        IDC_COMBO_ALARM_MIN = 1016,
        IDC_EDIT_ALARM_SEC = 1017,
        IDC_COMBO_ALARM_SEC = 1018,
        IDC_BUTTON_SET_ALARM_TIMER = 1019,
        IDC_EDIT_WDT = 1020,
        IDC_COMBO_WDT = 1021,
        IDC_EDIT_TIME_INTERVAL = 1022,
        IDC_COMBO_TIME_INTERVAL = 1023,
        IDC_BUTTON_SET_WDT = 1024,
        IDC_BUTTON_SET_TIME_INTERVAL = 1025,
    };

    explicit CDialogConfigTab2(CWnd* pParent = nullptr);
    ~CDialogConfigTab2() override;

    void StartRefresh();
    void ResetRefresh();

    // The computer's local time of day, as the alarm Set sends it to the RTC.
    void SetLocalTimeSource(std::function<QTime()> source) { m_fnLocalTime = std::move(source); }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;
    void OnTimer(uint32_t nIDEvent) override;

    void OnBnClickedSetDelayTimeOption();
    void OnBnClickedSetRTCControl();
    void OnBnClickedSetAlarmTimer();
    void OnBnClickedSetWatchdogControl();
    void OnBnClickedSetWatchdogTimer();

    void UpdateDelayTimeOption();
    void UpdateRTCStatus();
    void UpdateAlarmTimer();
    void UpdateWatchdogConfig();

private:
    CEdit m_editPowerOffDelay;
    CComboBox m_comboPowerOffDelay;
    CEdit m_editPowerOnDelay;
    CComboBox m_comboPowerOnDelay;
    CEdit m_editDelayOffTime;
    CComboBox m_comboDelayOffTime;
    CEdit m_editDelayOnTime;
    CComboBox m_comboDelayOnTime;
    CEdit m_editRTCWakeUp;
    CComboBox m_comboRTCWakeUp;
    CEdit m_editAlarmHour;
    CComboBox m_comboAlarmHour;
    CEdit m_editAlarmMin;
    CComboBox m_comboAlarmMin;
    CEdit m_editAlarmSec;
    CComboBox m_comboAlarmSec;
    CEdit m_editWDT;
    CComboBox m_comboWDT;
    CEdit m_editTimeInterval;
    CComboBox m_comboTimeInterval;
    bool m_bRefreshStarted = false;
    uint32_t m_nRefreshStep;
    std::function<QTime()> m_fnLocalTime = [] { return QTime::currentTime(); };
};
