// The "System 2" page: power-on/off delay timers, RTC wake-up and watchdog.
#pragma once

#include <cstdint>
#include <functional>

#include <QTime>

#include "pages/configpage.h"

// Adds to CConfigPage the controls, reads and commands of this page, plus a replaceable clock for
// the alarm command. Most settings have an edit for the value read and a combo for the value to
// send, so the two can differ until a Set is made.
class CDialogConfigTab2 : public CConfigPage {
public:
    explicit CDialogConfigTab2(CWnd* pParent = nullptr);
    ~CDialogConfigTab2() override;

    // The computer's local time of day, as the alarm Set sends it to the RTC.
    void SetLocalTimeSource(std::function<QTime()> source) { m_fnLocalTime = std::move(source); }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    bool OnInitDialog() override;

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
    // Built from the protected Update methods, which is why it is a class member and not a
    // constant in the source file's unnamed namespace.
    static const RefreshSchedule kSchedule;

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
    // Starts with the system clock. An empty function is accepted too, since the alarm handler
    // tests it and falls back to QTime::currentTime().
    std::function<QTime()> m_fnLocalTime = [] { return QTime::currentTime(); };
};
