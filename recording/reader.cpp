#include "recording/reader.h"

#include <cmath>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/statefiles.h"
#include "common/terminaltext.h"
#include "recording/record.h"

namespace rec {

namespace {

using nlohmann::json;

// A line the recorder writes is a few hundred bytes; a BIOS text a few dozen.
constexpr size_t kMaxLineBytes = 16 << 10;
constexpr int kMaxDepth = 3;
// A week of recording, far beyond any size limit.
constexpr double kMaxSeconds = 7 * 24 * 3600.0;

struct Refusal {
    std::string reason;
};

[[noreturn]] void Refuse(std::string reason)
{
    throw Refusal { std::move(reason) };
}

json ParseLine(std::string_view line)
{
    if (line.size() > kMaxLineBytes)
        Refuse("a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    int depth = 0;
    bool tooDeep = false;
    // Depth is checked as the parser goes, so no line can exhaust the stack.
    const json::parser_callback_t limit = [&](int level, json::parse_event_t event, json&) {
        if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
            depth = level + 1;
            if (depth > kMaxDepth)
                tooDeep = true;
        }
        return !tooDeep;
    };
    json value;
    try {
        value = json::parse(line.begin(), line.end(), limit);
    } catch (const json::exception& e) {
        std::string what = e.what();
        if (const size_t tagEnd = what.find("] "); tagEnd != std::string::npos)
            what = what.substr(tagEnd + 2);
        // One line at a time: its line number is ours, the column is the parser's.
        if (what.rfind("parse error at line 1, ", 0) == 0)
            what = what.substr(23);
        Refuse("not valid JSON: " + what);
    }
    if (tooDeep)
        Refuse("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    if (!value.is_object())
        Refuse("not a JSON object");
    return value;
}

const json& Field(const json& line, const char* key)
{
    if (!line.contains(key))
        Refuse(std::string("\"") + key + "\" is missing");
    return line.at(key);
}

int64_t Integer(const json& value, const char* key, int64_t lo, int64_t hi)
{
    if (!value.is_number_integer())
        Refuse(std::string("\"") + key + "\" is not an integer");
    if (value.is_number_unsigned() ? value.get<uint64_t>() > static_cast<uint64_t>(hi)
                                   : value.get<int64_t>() < lo || value.get<int64_t>() > hi)
        Refuse(
            std::string("\"") + key + "\" is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return value.get<int64_t>();
}

int32_t Int32(const json& value, const char* key)
{
    return static_cast<int32_t>(Integer(value, key, INT32_MIN, INT32_MAX));
}

double Seconds(const json& value, const char* key)
{
    if (!value.is_number())
        Refuse(std::string("\"") + key + "\" is not a number of seconds");
    const double seconds = value.get<double>();
    if (!(seconds >= 0 && seconds <= kMaxSeconds))
        Refuse(
            std::string("\"") + key + "\" is out of range (0 to " + std::to_string(int64_t(kMaxSeconds)) + " seconds)");
    return seconds;
}

std::string Text(const json& value, const char* key)
{
    if (!value.is_string())
        Refuse(std::string("\"") + key + "\" is not a text");
    return value.get<std::string>();
}

void ReadHeader(const json& line, Recording& recording)
{
    if (!line.contains("format") || line.at("format") != kFormat)
        Refuse("not a recording (the first line must say \"format\": \"" + std::string(kFormat) + "\")");
    const int64_t version = Integer(Field(line, "version"), "version", 0, INT32_MAX);
    if (version != kFormatVersion)
        Refuse("format version " + std::to_string(version) + " is not known (this reads version "
            + std::to_string(kFormatVersion) + ")");
    if (line.contains("program"))
        recording.program = Text(line.at("program"), "program");
    if (line.contains("started"))
        recording.started = Text(line.at("started"), "started");
    if (line.contains("library")) {
        const json& library = line.at("library");
        if (!library.is_object())
            Refuse("\"library\" is not an object");
        if (library.contains("major") && library.contains("minor"))
            recording.libraryVersion
                = std::array<int32_t, 2> { Int32(library.at("major"), "major"), Int32(library.at("minor"), "minor") };
    }
}

void ReadCall(const json& line, Recording& recording)
{
    RecordedCall call;
    const std::string name = Text(line.at("call"), "call");
    const std::optional<sim::Function> function = sim::FindFunction(name);
    if (!function)
        Refuse("\"" + ostrel::EscapeForTerminal(name.substr(0, 40)) + "\" is not a function of the library");
    call.function = *function;
    call.at = Seconds(Field(line, "at"), "at");
    if (line.contains("took"))
        call.took = Seconds(line.at("took"), "took");
    if (line.contains("thread"))
        call.thread = static_cast<uint32_t>(Integer(line.at("thread"), "thread", 0, UINT32_MAX));
    call.result = Int32(Field(line, "result"), "result");
    if (line.contains("args")) {
        const json& args = line.at("args");
        if (!args.is_array() || args.size() > 4)
            Refuse("\"args\" is not a list of at most 4 integers");
        for (const json& arg : args)
            call.args.push_back(Int32(arg, "args"));
    }
    if (line.contains("out")) {
        const json& out = line.at("out");
        if (!out.is_array() || out.size() > 4)
            Refuse("\"out\" is not a list of at most 4 values");
        std::vector<std::optional<int32_t>> values;
        for (const json& value : out)
            values.push_back(value.is_null() ? std::nullopt : std::optional<int32_t>(Int32(value, "out")));
        call.out = std::move(values);
    }
    if (line.contains("text"))
        call.text = Text(line.at("text"), "text");
    recording.calls.push_back(std::move(call));
}

void ReadCallback(const json& line, Recording& recording)
{
    RecordedCallback callback;
    const std::string kind = Text(line.at("callback"), "callback");
    if (kind != "battery" && kind != "system")
        Refuse("\"callback\" is neither \"battery\" nor \"system\"");
    callback.battery = kind == "battery";
    callback.at = Seconds(Field(line, "at"), "at");
    callback.code = static_cast<uint32_t>(Integer(Field(line, "code"), "code", 0, UINT32_MAX));
    if (line.contains("thread"))
        callback.thread = static_cast<uint32_t>(Integer(line.at("thread"), "thread", 0, UINT32_MAX));
    recording.callbacks.push_back(callback);
}

void ReadLine(const json& line, Recording& recording)
{
    if (line.contains("call")) {
        ReadCall(line, recording);
    } else if (line.contains("callback") && !line.at("callback").is_boolean()) {
        ReadCallback(line, recording);
    } else if (line.contains("dropped")) {
        const int64_t dropped = Integer(line.at("dropped"), "dropped", 0, INT64_MAX);
        // The closing line repeats the total; a "dropped" line adds to it.
        if (!line.contains("end") && !line.contains("stopped"))
            recording.dropped += static_cast<uint64_t>(dropped);
    } else if (!line.contains("end") && !line.contains("stopped")) {
        Refuse("neither a call, a callback nor a line of the recorder's own");
    }
}

} // namespace

bool LooksLikeRecording(std::string_view text)
{
    const std::string_view first = text.substr(0, std::min(text.find('\n'), size_t(kMaxLineBytes)));
    return first.find(R"("format":"ostrel-recording")") != std::string_view::npos
        || first.find(R"("format": "ostrel-recording")") != std::string_view::npos;
}

ReadResult ParseRecording(std::string_view text)
{
    ReadResult result;
    Recording recording;
    size_t lineNumber = 0;
    if (text.size() > kMaxRecordingBytes) {
        result.error = "larger than " + std::to_string(kMaxRecordingBytes >> 20) + " MiB";
        return result;
    }
    try {
        size_t start = 0;
        while (start < text.size()) {
            ++lineNumber;
            const size_t end = text.find('\n', start);
            if (end == std::string_view::npos) {
                // Cut short while it was written: what came before stands.
                recording.cutShort = true;
                break;
            }
            const json line = ParseLine(text.substr(start, end - start));
            if (lineNumber == 1)
                ReadHeader(line, recording);
            else
                ReadLine(line, recording);
            start = end + 1;
        }
        if (lineNumber == 0 || (lineNumber == 1 && recording.cutShort))
            Refuse("empty: no header line");
        result.recording = std::move(recording);
    } catch (const Refusal& refusal) {
        result.error = "line " + std::to_string(lineNumber) + ": " + refusal.reason;
    } catch (const std::exception& e) {
        result.error = "line " + std::to_string(lineNumber) + ": cannot be read (" + e.what() + ")";
    }
    if (!result.error.empty()) {
        result.recording.reset();
        result.error = ostrel::EscapeForTerminal(result.error);
    }
    return result;
}

ReadResult LoadRecording(const std::string& path)
{
    ReadResult result;
    std::string content;
    if (!ostrel::state::ReadRegularFile(path, kMaxRecordingBytes, content, result.error))
        return result;
    return ParseRecording(content);
}

} // namespace rec
