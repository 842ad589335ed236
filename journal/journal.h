// The event journal: every system event and battery alarm a program receives,
// one JSON line each, in events.jsonl under the state folder. Qt-free, so the
// window and the command line share it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::journal {

using Clock = std::chrono::system_clock;
using TimePoint = std::chrono::time_point<Clock, std::chrono::milliseconds>;

enum class Kind {
    SystemEvent, // "system_event"
    BatteryAlarm, // "battery_alarm"
    Dropped, // "dropped": records lost to a full queue, counted in code
};

std::string_view KindName(Kind kind);

struct Record {
    TimePoint time; // when the program received it
    Kind kind = Kind::SystemEvent;
    uint32_t code = 0; // the low 8 bits of the callback's argument; the count for Dropped
    std::vector<std::string> conditions;
    std::string program;
};

// The words the Event and Battery pages show for a code, in bit order.
std::vector<std::string> SystemEventConditions(uint32_t code);
std::vector<std::string> BatteryAlarmConditions(uint32_t code);

// A record with the code's conditions decoded.
Record MakeSystemEvent(TimePoint time, uint32_t code, std::string program);
Record MakeBatteryAlarm(TimePoint time, uint32_t code, std::string program);

// Local time with milliseconds and zone offset: 2021-03-09T07:05:02.004+01:00.
std::string FormatLocalTime(TimePoint time);
// That form, also with a blank for the T, without seconds, fraction or offset
// (then local time), with Z, or a date alone (local midnight); or a span back
// from now: 90s, 15m, 2h, 7d.
std::optional<TimePoint> ParseTime(std::string_view text, TimePoint now);

// One JSON line, without its newline.
std::string ToJsonLine(const Record& record);
// Empty unless the line is a whole, well-formed record.
std::optional<Record> FromJsonLine(std::string_view line);

inline constexpr const char* kFileName = "events.jsonl";

// OSTREL_JOURNAL_DIR, else the program's private state folder (made 0700 if
// missing); empty, with the reason in whyNot, when there is none (no state or
// home folder, or one that is not safely ours): the journal is then off.
std::filesystem::path DefaultDirectory(std::string* whyNot = nullptr);

struct WriterOptions {
    std::filesystem::path directory;
    // Records waiting beyond this are dropped and counted.
    size_t maxQueue = 4096;
    // events.jsonl moves to events.jsonl.1 (and on, up to keepFiles) once a
    // batch would take it past this size.
    uint64_t rotateBytes = 4u << 20;
    int keepFiles = 3;
    // How long the first waiting record waits for company. Zero: batches are
    // written only on Flush and at the end (tests drive it so).
    std::chrono::milliseconds batchDelay { 200 };
    // Time stamps of the lines that report dropped records.
    std::function<TimePoint()> now;
    // Told about a failure to write, once until a batch succeeds again.
    std::function<void(const std::string&)> onError;
};

struct WriterStats {
    uint64_t written = 0; // records on disk, dropped-notices included
    uint64_t dropped = 0;
    uint64_t batches = 0;
    uint64_t failedBatches = 0;
};

// Appends records on a thread of its own; Append never waits for the disk.
class Writer {
public:
    explicit Writer(WriterOptions options);
    // Writes what is still queued, then stops.
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Callable from any thread, including a device callback. False when the
    // queue is full (the record is dropped and counted) or there is no folder.
    bool Append(Record record);
    // Writes everything appended before the call and returns once it is on disk.
    void Flush();
    WriterStats Stats() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

struct ReadResult {
    std::vector<Record> records; // oldest first
    size_t skippedLines = 0; // torn or not ours
    std::vector<std::string> problems; // the folder or files refused or unreadable, one line each
};

// Reads the rotated files and then events.jsonl, keeping records at or after
// since, in time order. Lines that do not parse (a torn last line) or pass the
// length and nesting limits are skipped; a missing journal is an empty one.
// What the writer would refuse is not read and is named in problems: a folder
// that is relative, a link, another user's or writable by others (nothing is
// read then), a file that is a link, not regular or another user's.
ReadResult Read(const std::filesystem::path& directory, std::optional<TimePoint> since = std::nullopt,
    int keepFiles = WriterOptions {}.keepFiles);

} // namespace ostrel::journal
