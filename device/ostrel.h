// The device library's C interface: the one contract between the program and
// the microcontroller. Any shared library exporting these symbols can stand in.
//
// Conventions: every integer argument and status result is a 32-bit integer;
// a status of exactly 1 means success. Out-values are read only after success
// (Get_DLL_Version excepted). Callbacks carry their code in the low 8 bits and
// may arrive on any thread.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#include <uchar.h>
#endif

/* Overridable: device/check.cpp counts the declarations through it. */
#ifndef OSTREL_API
#if defined(__GNUC__)
#define OSTREL_API __attribute__((visibility("default")))
#else
#define OSTREL_API
#endif
#endif

typedef void (*OstrelCallback)(uint32_t code);

/* Connection */
OSTREL_API int32_t Connect(void);
OSTREL_API int32_t Disconnect(void);

/* Versions */
OSTREL_API int32_t Get_DLL_Version(int32_t* major, int32_t* minor);
OSTREL_API int32_t GetHWVersion(int32_t* hwVersion);
OSTREL_API int32_t GetDTPVersion(int32_t* dtpVersion);
OSTREL_API int32_t GetBLVersion(int32_t* blVersion);

/* Whole device */
OSTREL_API int32_t SetLoadDefault(void);
OSTREL_API int32_t SetFlashUpdate(void);

/* System, power */
/* UTF-16 text, capacity in char16_t units; non-zero is success. */
OSTREL_API uint8_t Get_BIOS_Version_W(char16_t* buffer, int32_t capacity);
OSTREL_API int32_t GetMCUVersion(int32_t* mcuVersion);
OSTREL_API int32_t GetIgnitionStatus(int32_t* ignition);
OSTREL_API int32_t GetSupplyVoltage(int32_t* millivolts);
OSTREL_API int32_t GetInputFrequency(int32_t* hertz);
OSTREL_API int32_t GetPowerType(int32_t* powerType);
OSTREL_API int32_t GetStartupShutdownOption(int32_t* level);
OSTREL_API int32_t SetStartupShutdownOption(int32_t level);

/* Timers */
OSTREL_API int32_t GetDelayTimeOption(int32_t* offTime, int32_t* onTime, int32_t* offSwitch, int32_t* onSwitch);
OSTREL_API int32_t SetDelayTimeOption(int32_t offTime, int32_t offSwitch, int32_t onTime, int32_t onSwitch);
OSTREL_API int32_t GetRTCStatus(int32_t* enabled);
OSTREL_API int32_t SetRTCControl(int32_t enabled);
OSTREL_API int32_t GetAlarmTimer(int32_t* hour, int32_t* minute, int32_t* second);
OSTREL_API int32_t SetAlarmTimer(int32_t hour, int32_t minute, int32_t second);
OSTREL_API int32_t SetRTCTimer(int32_t hour, int32_t minute, int32_t second);
OSTREL_API int32_t GetWatchdogConfig(int32_t* enabled, int32_t* intervalSeconds);
OSTREL_API int32_t SetWatchdogControl(int32_t enabled);
OSTREL_API int32_t SetWatchdogTimer(int32_t intervalSeconds);

/* I/O, display, audio */
OSTREL_API int32_t GetMDOStatus(int32_t* gpo1, int32_t* gpo2);
OSTREL_API int32_t SetMDOControl(int32_t gpo1, int32_t gpo2);
OSTREL_API int32_t GetMDIStatus(int32_t* gpi1, int32_t* gpi2);
OSTREL_API int32_t GetWakeOnLanStatus(int32_t* enabled);
OSTREL_API int32_t SetWakeOnLanControl(int32_t enabled);
OSTREL_API int32_t GetPanelBrightness(int32_t* brightness);
OSTREL_API int32_t SetPanelBrightness(int32_t brightness);
OSTREL_API int32_t GetAutoBacklightStatus(int32_t* enabled);
OSTREL_API int32_t SetAutoBacklightControl(int32_t enabled);
OSTREL_API int32_t GetAudioVolume(int32_t* volume);
OSTREL_API int32_t SetAudioVolume(int32_t volume);
OSTREL_API int32_t GetAudioMuteStatus(int32_t* muted);
OSTREL_API int32_t SetAudioMuteControl(int32_t muted);

/* Radios */
OSTREL_API int32_t GetWWANStatus(int32_t* enabled, int32_t* wakeupEnabled);
OSTREL_API int32_t SetWWANControl(int32_t enabled, int32_t wakeupEnabled);
OSTREL_API int32_t GetSIMCardStatus(int32_t* slot);
OSTREL_API int32_t SetSIMCardSelect(int32_t slot);
OSTREL_API int32_t GetWiFiStatus(int32_t* enable1, int32_t* enable2, int32_t* power1, int32_t* power2);
OSTREL_API int32_t SetWiFiControl(int32_t enable1, int32_t enable2, int32_t power1, int32_t power2);
OSTREL_API int32_t GetBTStatus(int32_t* enabled);
OSTREL_API int32_t SetBTControl(int32_t enabled);
OSTREL_API int32_t GetGPSStatus(int32_t* enabled);
OSTREL_API int32_t SetGPSControl(int32_t enabled);

/* Backup battery */
OSTREL_API int32_t RegisterBatteryCallBackFunction(OstrelCallback callback);
OSTREL_API int32_t GetBackupBatteryStatus(int32_t* status);
OSTREL_API int32_t GetBackupBatteryVoltage(int32_t* millivolts);
OSTREL_API int32_t GetBackupBatteryTemperature(int32_t* celsius);

/* Events */
OSTREL_API int32_t RegisterSystemAlarmCallBackFunction(OstrelCallback callback);

#ifdef __cplusplus
}
#endif
