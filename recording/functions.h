// The library's functions by name, in the device header's order: a recording
// names each call by it, the recorder forwards by it, and the simulator's
// scenarios, trace and call counts use it (through devicesim/functions.h).
// Here, below both, so the recording format needs nothing of the simulator.
#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace sim {

// Expanded twice below, once for the enumerators and once for their names, so the two cannot drift
// apart. X is a macro that receives one entry at a time; each expansion defines its own and
// undefines it right after. Position matters, because it becomes both the enumerator's value and
// the index in kFunctionNames: Connect is 0, Disconnect 1, Get_DLL_Version 2. Inserting or moving
// an entry renumbers the ones after it, which changes what a stored number means but not what a
// stored name means.
#define OSTREL_SIM_FUNCTIONS(X)                                                                                        \
    X(Connect)                                                                                                         \
    X(Disconnect)                                                                                                      \
    X(Get_DLL_Version)                                                                                                 \
    X(GetHWVersion)                                                                                                    \
    X(GetDTPVersion)                                                                                                   \
    X(GetBLVersion)                                                                                                    \
    X(SetLoadDefault)                                                                                                  \
    X(SetFlashUpdate)                                                                                                  \
    X(Get_BIOS_Version_W)                                                                                              \
    X(GetMCUVersion)                                                                                                   \
    X(GetIgnitionStatus)                                                                                               \
    X(GetSupplyVoltage)                                                                                                \
    X(GetInputFrequency)                                                                                               \
    X(GetPowerType)                                                                                                    \
    X(GetStartupShutdownOption)                                                                                        \
    X(SetStartupShutdownOption)                                                                                        \
    X(GetDelayTimeOption)                                                                                              \
    X(SetDelayTimeOption)                                                                                              \
    X(GetRTCStatus)                                                                                                    \
    X(SetRTCControl)                                                                                                   \
    X(GetAlarmTimer)                                                                                                   \
    X(SetAlarmTimer)                                                                                                   \
    X(SetRTCTimer)                                                                                                     \
    X(GetWatchdogConfig)                                                                                               \
    X(SetWatchdogControl)                                                                                              \
    X(SetWatchdogTimer)                                                                                                \
    X(GetMDOStatus)                                                                                                    \
    X(SetMDOControl)                                                                                                   \
    X(GetMDIStatus)                                                                                                    \
    X(GetWakeOnLanStatus)                                                                                              \
    X(SetWakeOnLanControl)                                                                                             \
    X(GetPanelBrightness)                                                                                              \
    X(SetPanelBrightness)                                                                                              \
    X(GetAutoBacklightStatus)                                                                                          \
    X(SetAutoBacklightControl)                                                                                         \
    X(GetAudioVolume)                                                                                                  \
    X(SetAudioVolume)                                                                                                  \
    X(GetAudioMuteStatus)                                                                                              \
    X(SetAudioMuteControl)                                                                                             \
    X(GetWWANStatus)                                                                                                   \
    X(SetWWANControl)                                                                                                  \
    X(GetSIMCardStatus)                                                                                                \
    X(SetSIMCardSelect)                                                                                                \
    X(GetWiFiStatus)                                                                                                   \
    X(SetWiFiControl)                                                                                                  \
    X(GetBTStatus)                                                                                                     \
    X(SetBTControl)                                                                                                    \
    X(GetGPSStatus)                                                                                                    \
    X(SetGPSControl)                                                                                                   \
    X(RegisterBatteryCallBackFunction)                                                                                 \
    X(GetBackupBatteryStatus)                                                                                          \
    X(GetBackupBatteryVoltage)                                                                                         \
    X(GetBackupBatteryTemperature)                                                                                     \
    X(RegisterSystemAlarmCallBackFunction)

// No enumerator has an explicit value, so they run from 0 without gaps, up to 53 for
// RegisterSystemAlarmCallBackFunction. FunctionName and FindFunction depend on this when they cast
// between an enumerator and an array index. The underlying byte has room for 256 entries.
enum class Function : unsigned char {
#define OSTREL_SIM_ENUM(name) name,
    // Expands to "Connect, Disconnect, ..." and so on; the comma left after the last enumerator is
    // valid C++.
    OSTREL_SIM_FUNCTIONS(OSTREL_SIM_ENUM)
#undef OSTREL_SIM_ENUM
};

// The # operator turns an entry into a string literal, so X(Connect) becomes "Connect" at index 0.
// The views point at literals, which last as long as the program, so a view copied from here stays
// valid.
inline constexpr std::string_view kFunctionNames[] = {
#define OSTREL_SIM_NAME(name) #name,
    OSTREL_SIM_FUNCTIONS(OSTREL_SIM_NAME)
#undef OSTREL_SIM_NAME
};

// Taken from the array, not written by hand, so it follows the list. It is also one more than the
// highest enumerator value, which makes it the bound for a valid index.
inline constexpr std::size_t kFunctionCount = std::size(kFunctionNames);
// Stops the build when an entry is added or removed without this number being changed as well. It
// checks the count alone: two swapped entries or a misspelt one still pass, so order and spelling
// have to be compared with the device header by hand.
static_assert(kFunctionCount == 54, "the device header declares 54 functions");

// Constant-time lookup by position. The index is used without a range check, so the argument must
// be a real enumerator; code that casts a raw number to Function has to know that it is below
// kFunctionCount.
constexpr std::string_view FunctionName(Function function)
{
    // A scoped enum does not convert to an integer by itself, hence the cast.
    return kFunctionNames[static_cast<std::size_t>(function)];
}

// The reverse of FunctionName. The comparison is exact, including case: "Disconnect" gives the
// enumerator with value 1, while "disconnect" or an empty name gives nullopt.
constexpr std::optional<Function> FindFunction(std::string_view name)
{
    // A plain linear search: the list is short, and it needs no order among the names, which
    // follow the device header and are not sorted.
    for (std::size_t i = 0; i < kFunctionCount; ++i) {
        if (kFunctionNames[i] == name)
            return static_cast<Function>(i);
    }
    // An unknown name is an ordinary answer here, not an error; the caller decides what it means.
    return std::nullopt;
}

} // namespace sim
