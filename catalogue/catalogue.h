// Every value the device has, as one table: its key, the Set function that
// writes it (its group), the Get function that reads it and where in that
// call's out-values it stands, its unit, its range or its named values with
// the texts the window's pages show. No Qt: the command line builds on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace catalogue {

enum class Kind { Setting, Reading, Version };

// How a delivered value becomes the text a page shows.
enum class Format {
    Number, // "%d"
    Named, // the names table; "Undefined" outside it
    Volts, // millivolts as "%2.1f V"
    Hertz, // "%d Hz"
    Seconds, // "%d Sec"
    Celsius, // "%d°C"
    McuVersion, // "ZR417R%02d"
    PcbLetter, // 0 "A", 1 "B", ...
    LibraryVersion, // "%d.%d" from both out-values
    Text, // the BIOS text
};

struct Name {
    int32_t value;
    std::string_view text;
};

// One Get function, called through a uniform shape.
struct Getter {
    std::string_view function;
    int outCount;
    // Fills outs[0..outCount); true on success. Null for the text getter.
    bool (*read)(int32_t* outs);
};

// One Set function: a group of settings written together.
struct Group {
    std::string_view setter;
    const Getter* getter;
    int argCount;
    // Argument i of the setter is out-value argFromOut[i] of the getter.
    std::array<int, 4> argFromOut;
    bool (*write)(const int32_t* args);
    // The window sets the device clock to the computer's before the alarm time.
    bool setsClockFirst;
};

struct Entry {
    std::string_view key;
    Kind kind;
    const Getter* getter;
    int position; // in the getter's out-values
    const Group* group; // settings only
    std::string_view unit; // of the number, "" when it has none
    int32_t min;
    int32_t max;
    std::span<const Name> names; // empty: plain numbers
    Format format;
    std::string_view label; // what the window calls it
};

std::span<const Entry> Entries();
// In the fixed order that profiles are applied.
std::span<const Group> Groups();
const Entry* Find(std::string_view key);
// The settings that group writes, in table order.
std::vector<const Entry*> EntriesOf(const Group& group);

// The page's text for a value; outs are the getter's out-values (only the
// library version needs more than the entry's own).
std::string Text(const Entry& entry, const std::vector<int32_t>& outs);
std::string Text(const Entry& entry, int32_t value);

// The canonical name of a value, if it has one.
std::optional<std::string_view> NameOf(const Entry& entry, int32_t value);
// A value given as a number or as one of its names (case and blanks do not
// matter, so "20 sec" and "1 Min" find "20 Sec" and "1Min").
std::optional<int32_t> ParseValue(const Entry& entry, std::string_view given);
// Only the names: "Enable", "20 sec".
std::optional<int32_t> FindName(const Entry& entry, std::string_view given);
bool InRange(const Entry& entry, int32_t value);
// "0 to 10", or the names in quotes.
std::string Allowed(const Entry& entry);

// ---- Device access ----

using Outs = std::vector<int32_t>;

// Calls the getter once; nothing on failure.
std::optional<Outs> Read(const Getter& getter);
// The BIOS version text, read before or after Connect.
std::optional<std::string> ReadBiosVersion();

struct TimeOfDay {
    int32_t hour;
    int32_t minute;
    int32_t second;
};
using Clock = std::function<TimeOfDay()>;
TimeOfDay LocalTimeOfDay();

// New values for some settings of one group.
using Overlay = std::vector<std::pair<const Entry*, int32_t>>;

// The setter's arguments: the current out-values in argument order, with the
// overlay's values in place of theirs.
std::vector<int32_t> ArgumentsFor(const Group& group, const Outs& current, const Overlay& overlay);
bool Changes(const Group& group, const Outs& current, const Overlay& overlay);

struct WriteResult {
    enum class Status { Applied, ReadFailed, ClockFailed, SetFailed, ReadBackFailed, NotTaken };
    Status status = Status::ReadFailed;
    Outs before; // empty when the first read failed
    Outs after; // empty unless read back
    // Why it did not apply, in words.
    std::string reason;
};

// Reads the group, sends every argument (the overlay's new, the rest as read),
// reads it back and checks that the overlay's values were taken.
WriteResult Write(const Group& group, const Overlay& overlay, const Clock& clock = LocalTimeOfDay);
// The same from out-values already read.
WriteResult WriteFrom(
    const Group& group, const Outs& current, const Overlay& overlay, const Clock& clock = LocalTimeOfDay);

} // namespace catalogue
