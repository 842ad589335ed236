// The device library's functions as one list, in the header's order. The
// simulator numbers and names them, the recorder forwards them, the tests'
// fake library answers them and the catalogue calls them; device/check.cpp
// holds the list to the header, so a function added there and not here, or an
// entry whose signature or arguments differ from it, fails the build.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

#include "device/ostrel.h"

// X(shape, result, name, parameters, arguments). The shape says what a
// generic forwarder can do with the function:
//   VALUES    integer arguments and int32_t* out-values, an int32_t status
//   TEXT      the BIOS text into the caller's buffer (by hand everywhere)
//   CALLBACK  a callback registration (by hand everywhere)
// A user that treats the shapes apart pastes the shape onto its own macro's
// name: #define MINE(shape, ...) MINE_##shape(__VA_ARGS__).
// clang-format off
#define OSTREL_FUNCTIONS(X)                                                                                            \
    X(VALUES, int32_t, Connect, (void), ())                                                                            \
    X(VALUES, int32_t, Disconnect, (void), ())                                                                         \
    X(VALUES, int32_t, Get_DLL_Version, (int32_t* major, int32_t* minor), (major, minor))                              \
    X(VALUES, int32_t, GetHWVersion, (int32_t* hwVersion), (hwVersion))                                                \
    X(VALUES, int32_t, GetDTPVersion, (int32_t* dtpVersion), (dtpVersion))                                             \
    X(VALUES, int32_t, GetBLVersion, (int32_t* blVersion), (blVersion))                                                \
    X(VALUES, int32_t, SetLoadDefault, (void), ())                                                                     \
    X(VALUES, int32_t, SetFlashUpdate, (void), ())                                                                     \
    X(TEXT, uint8_t, Get_BIOS_Version_W, (char16_t* buffer, int32_t capacity), (buffer, capacity))                     \
    X(VALUES, int32_t, GetMCUVersion, (int32_t* mcuVersion), (mcuVersion))                                             \
    X(VALUES, int32_t, GetIgnitionStatus, (int32_t* ignition), (ignition))                                             \
    X(VALUES, int32_t, GetSupplyVoltage, (int32_t* millivolts), (millivolts))                                          \
    X(VALUES, int32_t, GetInputFrequency, (int32_t* hertz), (hertz))                                                   \
    X(VALUES, int32_t, GetPowerType, (int32_t* powerType), (powerType))                                                \
    X(VALUES, int32_t, GetStartupShutdownOption, (int32_t* level), (level))                                            \
    X(VALUES, int32_t, SetStartupShutdownOption, (int32_t level), (level))                                             \
    X(VALUES, int32_t, GetDelayTimeOption,                                                                             \
        (int32_t* offTime, int32_t* onTime, int32_t* offSwitch, int32_t* onSwitch),                                    \
        (offTime, onTime, offSwitch, onSwitch))                                                                        \
    X(VALUES, int32_t, SetDelayTimeOption, (int32_t offTime, int32_t offSwitch, int32_t onTime, int32_t onSwitch),     \
        (offTime, offSwitch, onTime, onSwitch))                                                                        \
    X(VALUES, int32_t, GetRTCStatus, (int32_t* enabled), (enabled))                                                    \
    X(VALUES, int32_t, SetRTCControl, (int32_t enabled), (enabled))                                                    \
    X(VALUES, int32_t, GetAlarmTimer, (int32_t* hour, int32_t* minute, int32_t* second), (hour, minute, second))       \
    X(VALUES, int32_t, SetAlarmTimer, (int32_t hour, int32_t minute, int32_t second), (hour, minute, second))          \
    X(VALUES, int32_t, SetRTCTimer, (int32_t hour, int32_t minute, int32_t second), (hour, minute, second))            \
    X(VALUES, int32_t, GetWatchdogConfig, (int32_t* enabled, int32_t* intervalSeconds), (enabled, intervalSeconds))    \
    X(VALUES, int32_t, SetWatchdogControl, (int32_t enabled), (enabled))                                               \
    X(VALUES, int32_t, SetWatchdogTimer, (int32_t intervalSeconds), (intervalSeconds))                                 \
    X(VALUES, int32_t, GetMDOStatus, (int32_t* gpo1, int32_t* gpo2), (gpo1, gpo2))                                     \
    X(VALUES, int32_t, SetMDOControl, (int32_t gpo1, int32_t gpo2), (gpo1, gpo2))                                      \
    X(VALUES, int32_t, GetMDIStatus, (int32_t* gpi1, int32_t* gpi2), (gpi1, gpi2))                                     \
    X(VALUES, int32_t, GetWakeOnLanStatus, (int32_t* enabled), (enabled))                                              \
    X(VALUES, int32_t, SetWakeOnLanControl, (int32_t enabled), (enabled))                                              \
    X(VALUES, int32_t, GetPanelBrightness, (int32_t* brightness), (brightness))                                        \
    X(VALUES, int32_t, SetPanelBrightness, (int32_t brightness), (brightness))                                         \
    X(VALUES, int32_t, GetAutoBacklightStatus, (int32_t* enabled), (enabled))                                          \
    X(VALUES, int32_t, SetAutoBacklightControl, (int32_t enabled), (enabled))                                          \
    X(VALUES, int32_t, GetAudioVolume, (int32_t* volume), (volume))                                                    \
    X(VALUES, int32_t, SetAudioVolume, (int32_t volume), (volume))                                                     \
    X(VALUES, int32_t, GetAudioMuteStatus, (int32_t* muted), (muted))                                                  \
    X(VALUES, int32_t, SetAudioMuteControl, (int32_t muted), (muted))                                                  \
    X(VALUES, int32_t, GetWWANStatus, (int32_t* enabled, int32_t* wakeupEnabled), (enabled, wakeupEnabled))            \
    X(VALUES, int32_t, SetWWANControl, (int32_t enabled, int32_t wakeupEnabled), (enabled, wakeupEnabled))             \
    X(VALUES, int32_t, GetSIMCardStatus, (int32_t* slot), (slot))                                                      \
    X(VALUES, int32_t, SetSIMCardSelect, (int32_t slot), (slot))                                                       \
    X(VALUES, int32_t, GetWiFiStatus, (int32_t* enable1, int32_t* enable2, int32_t* power1, int32_t* power2),          \
        (enable1, enable2, power1, power2))                                                                            \
    X(VALUES, int32_t, SetWiFiControl, (int32_t enable1, int32_t enable2, int32_t power1, int32_t power2),             \
        (enable1, enable2, power1, power2))                                                                            \
    X(VALUES, int32_t, GetBTStatus, (int32_t* enabled), (enabled))                                                     \
    X(VALUES, int32_t, SetBTControl, (int32_t enabled), (enabled))                                                     \
    X(VALUES, int32_t, GetGPSStatus, (int32_t* enabled), (enabled))                                                    \
    X(VALUES, int32_t, SetGPSControl, (int32_t enabled), (enabled))                                                    \
    X(CALLBACK, int32_t, RegisterBatteryCallBackFunction, (OstrelCallback callback), (callback))                       \
    X(VALUES, int32_t, GetBackupBatteryStatus, (int32_t* status), (status))                                            \
    X(VALUES, int32_t, GetBackupBatteryVoltage, (int32_t* millivolts), (millivolts))                                   \
    X(VALUES, int32_t, GetBackupBatteryTemperature, (int32_t* celsius), (celsius))                                     \
    X(CALLBACK, int32_t, RegisterSystemAlarmCallBackFunction, (OstrelCallback callback), (callback))
// clang-format on

namespace ostrel {

enum class Function : unsigned char {
#define OSTREL_FUNCTION_ENUM(shape, result, name, params, args) name,
    OSTREL_FUNCTIONS(OSTREL_FUNCTION_ENUM)
#undef OSTREL_FUNCTION_ENUM
};

inline constexpr std::string_view kFunctionNames[] = {
#define OSTREL_FUNCTION_NAME(shape, result, name, params, args) #name,
    OSTREL_FUNCTIONS(OSTREL_FUNCTION_NAME)
#undef OSTREL_FUNCTION_NAME
};

inline constexpr std::size_t kFunctionCount = std::size(kFunctionNames);

constexpr std::string_view FunctionName(Function function)
{
    return kFunctionNames[static_cast<std::size_t>(function)];
}

constexpr std::optional<Function> FindFunction(std::string_view name)
{
    for (std::size_t i = 0; i < kFunctionCount; ++i) {
        if (kFunctionNames[i] == name)
            return static_cast<Function>(i);
    }
    return std::nullopt;
}

// The list's entry for a function given by its address:
// FunctionOf<GetRTCStatus>::value is Function::GetRTCStatus.
template <auto F> struct FunctionOf;
#define OSTREL_FUNCTION_OF(shape, result, name, params, args)                                                          \
    template <> struct FunctionOf<&::name> {                                                                           \
        static constexpr Function value = Function::name;                                                              \
    };
OSTREL_FUNCTIONS(OSTREL_FUNCTION_OF)
#undef OSTREL_FUNCTION_OF

} // namespace ostrel
