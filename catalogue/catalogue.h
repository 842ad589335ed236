// The device's vocabulary, written once: every value the device has, as one
// table (its key, the Set function that writes it, the Get function that
// reads it and where in that call's out-values it stands, its unit, range,
// scale, the texts the window shows when it reads a value and the texts its
// lists offer, its metric), the system events and the battery alarms
// (catalogue/events.h). No Qt: the window, the command line, the daemon and
// the bench all read it.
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
    Printf, // the entry's C format, of the value divided by its divisor if it has one
    Named, // the names table; "Undefined" outside it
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

// How a reading shows in the daemon's exposition. The full name is
// "ostrel_" + name + the suffix of the entry's unit (see BaseUnitOf).
struct Metric {
    std::string_view name; // empty: the reading has no metric, and why says so
    std::string_view help;
    std::string_view labelName; // non-empty: one family, the key as this label's value
    std::string_view why; // why there is no metric
};

struct Entry {
    std::string_view key;
    Kind kind;
    const Getter* getter;
    int position; // in the getter's out-values
    const Group* group; // settings only
    std::string_view unit; // of the number as the device delivers it, "" when it has none
    // What a setting may be set to; for a measured reading, the bounds of a
    // plausible value (InRange); named values are bounded by their names.
    int32_t min;
    int32_t max;
    // What the window shows for a delivered value; empty: plain numbers.
    std::span<const Name> names;
    // What the window's list offers, where its words differ from the read
    // texts; empty: the read texts, or the numbers from min to max.
    std::span<const Name> choices;
    Format format;
    const char* cformat; // Format::Printf: "%d Hz", "%2.1f V"
    double divisor; // Format::Printf: the value is divided by it first; 0: shown as an integer
    std::string_view label; // what the window calls it
    Metric metric; // readings only
};

// A unit as the monitoring engine expects it: the metric's name suffix and
// the factor from the device's unit to the base unit.
struct BaseUnit {
    std::string_view suffix; // "_volts"
    double scale; // 0.001 from millivolts
};
BaseUnit BaseUnitOf(const Entry& entry);
// "ostrel_supply_voltage_volts"; empty for an entry without a metric.
std::string MetricName(const Entry& entry);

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

// The read text of a value, if it has one ("20 sec").
std::optional<std::string_view> NameOf(const Entry& entry, int32_t value);
// The list's text of a value, if it has one ("20 Sec"); the read text where
// the list says the same.
std::optional<std::string_view> ChoiceOf(const Entry& entry, int32_t value);
// What the window's list offers, in list order.
std::span<const Name> Choices(const Entry& entry);
// A value given as a number, its read text or its list text (case and blanks
// do not matter, so "20 sec", "20 Sec" and "1Min" are all understood).
std::optional<int32_t> ParseValue(const Entry& entry, std::string_view given);
// Only the texts: "Enable", "20 sec", "1Min".
std::optional<int32_t> FindName(const Entry& entry, std::string_view given);
bool InRange(const Entry& entry, int32_t value);
// "0 to 10", or the list's texts in quotes.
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
