// What the recorder keeps of one call or callback, and the recording's lines.
// The recording is JSON Lines: a header line, then one line per call or
// callback in the order they ended, plus lines that say what was lost.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rec {

inline constexpr std::string_view kFormat = "ostrel-recording";
inline constexpr int kFormatVersion = 1;
inline constexpr std::string_view kHolds
    = "every call the program made on the device library with its arguments, results and returned values "
      "(library, BIOS, microcontroller and firmware versions, the BIOS version text, readings such as supply "
      "voltage, ignition, inputs, backup-battery voltage and temperature, and the device's settings), every "
      "callback code, and their times and thread numbers; no other data of the computer";

struct Record {
    enum class Kind : uint8_t { Call, Callback };
    Kind kind = Kind::Call;
    uint8_t function = 0; // index in the library's function list
    uint8_t inCount = 0;
    uint8_t outCount = 0;
    bool outRead = false; // out-values were read (after success, or always for the library version)
    bool callbackGiven = false; // registrations: a non-null callback
    bool battery = false; // callbacks: the battery alarm, else the system event
    uint8_t outNull = 0; // bit i: out-value i was a null pointer
    int32_t result = 0;
    int32_t in[4] = {};
    int32_t out[4] = {};
    uint32_t code = 0; // callbacks
    uint32_t thread = 0; // numbered in order of first appearance, from 1
    int64_t atNs = 0; // since the recording started
    int64_t tookNs = 0;
    std::string text; // the BIOS version, UTF-8
};

// One line without its newline.
std::string RecordLine(const Record& record);
std::string DroppedLine(int64_t atNs, uint64_t dropped);

} // namespace rec
