// Reads a recording back: the simulated library replays it, ostrel-cli turns
// it into a scenario. The text comes from outside, so every line is checked
// (size, nesting, numbers, UTF-8) and the first problem refuses the whole
// recording with its line and reason. A recording cut short is read up to
// its last whole line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/functions.h"

namespace rec {

struct RecordedCall {
    double at = 0; // seconds since the recording started
    double took = 0;
    uint32_t thread = 0;
    ostrel::Function function = ostrel::Function::Connect;
    int32_t result = 0;
    std::vector<int32_t> args;
    // The out-values when the line has them; a null pointer reads as nullopt.
    std::optional<std::vector<std::optional<int32_t>>> out;
    std::optional<std::string> text; // the BIOS version, UTF-8
};

struct RecordedCallback {
    double at = 0;
    uint32_t thread = 0;
    bool battery = false; // else the system event
    uint32_t code = 0;
};

struct Recording {
    std::string program;
    std::string started;
    std::optional<std::array<int32_t, 2>> libraryVersion;
    std::vector<RecordedCall> calls; // in the order of the file
    std::vector<RecordedCallback> callbacks;
    uint64_t dropped = 0; // records the recorder had to leave out
    bool cutShort = false; // the last line was not whole
};

struct ReadResult {
    std::optional<Recording> recording;
    // Set when refused: "line N: reason", fit for a terminal line.
    std::string error;
};

// A recording is too big beyond this: twice the default size limit.
inline constexpr size_t kMaxRecordingBytes = size_t(512) << 20;

// Whether text starts like a recording: its header is the first line.
bool LooksLikeRecording(std::string_view text);
ReadResult ParseRecording(std::string_view text);
// Read line by line, never the whole file at once.
ReadResult LoadRecording(const std::string& path);

// Where a streamed recording's calls and callbacks go, one by one as read.
struct RecordingSink {
    std::function<void(RecordedCall&&)> call;
    std::function<void(const RecordedCallback&)> callback;
};
// As LoadRecording, but each call and callback goes to sink (when not null)
// instead of into the result. When refused, what sink got does not count.
ReadResult StreamRecording(const std::string& path, const RecordingSink* sink);

} // namespace rec
