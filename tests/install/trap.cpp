// A device library whose every function ends the process at once: a program
// that answers with it loaded has made no device call.
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// Returns, so that it carries the stack protector's check as every binary must.
__attribute__((noinline)) void Say(const char* function)
{
    char line[128];
    const int n = std::snprintf(line, sizeof line, "device call where none may be made: %s\n", function);
    if (n > 0) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, static_cast<size_t>(n));
    }
}

[[noreturn]] void Trapped(const char* function)
{
    Say(function);
    std::_Exit(99);
}

} // namespace

// Arguments and results differ by function; none is ever read or returned.
#define OSTREL_TRAP(function)                                                                                          \
    extern "C" __attribute__((visibility("default"))) int function();                                                  \
    extern "C" int function()                                                                                          \
    {                                                                                                                  \
        Trapped(#function);                                                                                            \
    }

OSTREL_TRAP(Connect)
OSTREL_TRAP(Disconnect)
OSTREL_TRAP(Get_DLL_Version)
OSTREL_TRAP(GetHWVersion)
OSTREL_TRAP(GetDTPVersion)
OSTREL_TRAP(GetBLVersion)
OSTREL_TRAP(SetLoadDefault)
OSTREL_TRAP(SetFlashUpdate)
OSTREL_TRAP(Get_BIOS_Version_W)
OSTREL_TRAP(GetMCUVersion)
OSTREL_TRAP(GetIgnitionStatus)
OSTREL_TRAP(GetSupplyVoltage)
OSTREL_TRAP(GetInputFrequency)
OSTREL_TRAP(GetPowerType)
OSTREL_TRAP(GetStartupShutdownOption)
OSTREL_TRAP(SetStartupShutdownOption)
OSTREL_TRAP(GetDelayTimeOption)
OSTREL_TRAP(SetDelayTimeOption)
OSTREL_TRAP(GetRTCStatus)
OSTREL_TRAP(SetRTCControl)
OSTREL_TRAP(GetAlarmTimer)
OSTREL_TRAP(SetAlarmTimer)
OSTREL_TRAP(SetRTCTimer)
OSTREL_TRAP(GetWatchdogConfig)
OSTREL_TRAP(SetWatchdogControl)
OSTREL_TRAP(SetWatchdogTimer)
OSTREL_TRAP(GetMDOStatus)
OSTREL_TRAP(SetMDOControl)
OSTREL_TRAP(GetMDIStatus)
OSTREL_TRAP(GetWakeOnLanStatus)
OSTREL_TRAP(SetWakeOnLanControl)
OSTREL_TRAP(GetPanelBrightness)
OSTREL_TRAP(SetPanelBrightness)
OSTREL_TRAP(GetAutoBacklightStatus)
OSTREL_TRAP(SetAutoBacklightControl)
OSTREL_TRAP(GetAudioVolume)
OSTREL_TRAP(SetAudioVolume)
OSTREL_TRAP(GetAudioMuteStatus)
OSTREL_TRAP(SetAudioMuteControl)
OSTREL_TRAP(GetWWANStatus)
OSTREL_TRAP(SetWWANControl)
OSTREL_TRAP(GetSIMCardStatus)
OSTREL_TRAP(SetSIMCardSelect)
OSTREL_TRAP(GetWiFiStatus)
OSTREL_TRAP(SetWiFiControl)
OSTREL_TRAP(GetBTStatus)
OSTREL_TRAP(SetBTControl)
OSTREL_TRAP(GetGPSStatus)
OSTREL_TRAP(SetGPSControl)
OSTREL_TRAP(RegisterBatteryCallBackFunction)
OSTREL_TRAP(GetBackupBatteryStatus)
OSTREL_TRAP(GetBackupBatteryVoltage)
OSTREL_TRAP(GetBackupBatteryTemperature)
OSTREL_TRAP(RegisterSystemAlarmCallBackFunction)
