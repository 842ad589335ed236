/*
 * Turns JSON Lines text, from memory or from a file, into a Recording or a refusal. Both sources
 * are wrapped as a function that yields one line per call, and a single loop pulls from it: the
 * first line must pass as the header, later ones are sorted by the keys they contain. A line is
 * parsed and checked as a whole before its fields are read. The helpers report a bad line by
 * throwing a Refusal, which the loop catches and turns into the error text, so a refused recording
 * is not returned in part. Calls and callbacks go to the sink if there is one, otherwise into the
 * recording.
 */
#include "recording/reader.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <unistd.h>

#include "common/statefiles.h"
#include "common/terminaltext.h"
#include "recording/record.h"

namespace rec {

namespace {

using nlohmann::json;

// A line the recorder writes is a few hundred bytes; a BIOS text a few dozen.
constexpr size_t kMaxLineBytes = 16 << 10;
// The line's object is level 1 and a list such as "args" level 2, so the recorder's own lines stay
// within this with one level to spare.
constexpr int kMaxDepth = 3;
// A week of recording, far beyond any size limit.
constexpr double kMaxSeconds = 7 * 24 * 3600.0;

// Thrown by the helpers and caught in ReadLines, which puts the line number in front. It is not a
// std::exception, so it needs its own catch clause there.
struct Refusal {
    std::string reason;
};

[[noreturn]] void Refuse(std::string reason)
{
    throw Refusal { std::move(reason) };
}

json ParseLine(std::string_view line)
{
    // Checked before parsing, so the work and memory spent on one line stay bounded.
    if (line.size() > kMaxLineBytes)
        Refuse("a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    int depth = 0;
    bool tooDeep = false;
    // Keys so far of each object being read; last one wins would hide the first value.
    std::vector<std::set<std::string>> keys;
    std::string twice;
    // Depth is checked as the parser goes, so no line can exhaust the stack.
    const json::parser_callback_t limit = [&](int level, json::parse_event_t event, json& parsed) {
        if (event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) {
            // The parser counts the outermost value as level 0, so 1 is added: {"args":[[1]]}
            // reaches depth 3 and passes, one more bracket makes it 4 and is refused.
            depth = level + 1;
            if (depth > kMaxDepth)
                tooDeep = true;
        }
        if (event == json::parse_event_t::object_start)
            keys.emplace_back();
        else if (event == json::parse_event_t::object_end && !keys.empty())
            keys.pop_back();
        else if (event == json::parse_event_t::key && !keys.empty()
            && !keys.back().insert(parsed.get<std::string>()).second && twice.empty())
            twice = parsed.get<std::string>();
        // Returning false makes the parser discard the value but not stop, so the verdict is kept
        // in tooDeep and given after parsing.
        return !tooDeep;
    };
    json value;
    try {
        value = json::parse(line.begin(), line.end(), limit);
    } catch (const json::exception& e) {
        std::string what = e.what();
        // The library's messages start with a tag such as "[json.exception.parse_error.101] "; it
        // is cut off, as it says nothing to a user.
        if (const size_t tagEnd = what.find("] "); tagEnd != std::string::npos)
            what = what.substr(tagEnd + 2);
        // One line at a time: its line number is ours, the column is the parser's.
        if (what.rfind("parse error at line 1, ", 0) == 0)
            what = what.substr(23);
        Refuse("not valid JSON: " + what);
    }
    // Tested before the object check, because discarded values can leave something other than an
    // object in value, and the message would then give the wrong reason.
    if (tooDeep)
        Refuse("nested deeper than " + std::to_string(kMaxDepth) + " levels");
    if (!twice.empty())
        Refuse("\"" + ostrel::EscapeForTerminal(twice) + "\" given twice");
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

// Returns an integer within lo to hi. lo must not be above 0 and hi not below 0, since
// non-negative numbers are compared with hi only. A value written as 1.0 is a floating-point
// number to the parser and is refused.
int64_t Integer(const json& value, const char* key, int64_t lo, int64_t hi)
{
    if (!value.is_number_integer())
        Refuse(std::string("\"") + key + "\" is not an integer");
    // Non-negative numbers are held as uint64_t and compared as such. Read as int64_t,
    // 18446744073709551615 would become -1 and could slip under hi.
    if (value.is_number_unsigned() ? value.get<uint64_t>() > static_cast<uint64_t>(hi)
                                   : value.get<int64_t>() < lo || value.get<int64_t>() > hi)
        Refuse(
            std::string("\"") + key + "\" is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return value.get<int64_t>();
}

int32_t Int32(const json& value, const char* key)
{
    // The range check comes first, so the cast cannot lose bits.
    return static_cast<int32_t>(Integer(value, key, INT32_MIN, INT32_MAX));
}

double Seconds(const json& value, const char* key)
{
    if (!value.is_number())
        Refuse(std::string("\"") + key + "\" is not a number of seconds");
    const double seconds = value.get<double>();
    // Written as a negated "in range" test so that a NaN, for which both comparisons are false, is
    // refused too.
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
    // Comes before the version, so that some other JSON file is told it is not a recording, not
    // that a field is missing.
    if (!line.contains("format") || line.at("format") != kFormat)
        Refuse("not a recording (the first line must say \"format\": \"" + std::string(kFormat) + "\")");
    const int64_t version = Integer(Field(line, "version"), "version", 0, INT32_MAX);
    // Only an exact match passes; a newer version is refused, not read in part.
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
        // With only one of the two numbers present, libraryVersion stays unset.
        if (library.contains("major") && library.contains("minor"))
            recording.libraryVersion
                = std::array<int32_t, 2> { Int32(library.at("major"), "major"), Int32(library.at("minor"), "minor") };
    }
}

// Where calls and callbacks go: kept in the recording, or handed on.
struct Target {
    // With a sink, this recording still receives the header fields, the dropped count and
    // cutShort; only calls and callbacks go elsewhere. The sink must have the function a line
    // needs: calling an empty std::function throws, and the recording is then refused.
    Recording& recording;
    const RecordingSink* sink = nullptr;
};

// Expects "call" to be present, which ReadLine has tested. The target gets the call only after
// every field has passed, so a half-read call is not handed on.
void ReadCall(const json& line, Target& target)
{
    RecordedCall call;
    const std::string name = Text(line.at("call"), "call");
    const std::optional<ostrel::Function> function = ostrel::FindFunction(name);
    // The name comes from the file, so it is cut to 40 bytes and escaped before it goes into the
    // message.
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
        // Four is also the size of the in and out arrays in Record, so a line written by
        // RecordLine fits.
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
        // null marks an out-value whose pointer was null: [5,null] becomes 5 and nullopt. An empty
        // list is kept as an empty list, distinct from a missing "out".
        for (const json& value : out)
            values.push_back(value.is_null() ? std::nullopt : std::optional<int32_t>(Int32(value, "out")));
        call.out = std::move(values);
    }
    if (line.contains("text"))
        call.text = Text(line.at("text"), "text");
    if (target.sink)
        target.sink->call(std::move(call));
    else
        target.recording.calls.push_back(std::move(call));
}

void ReadCallback(const json& line, Target& target)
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
    if (target.sink)
        target.sink->callback(callback);
    else
        target.recording.callbacks.push_back(callback);
}

void ReadLine(const json& line, Target& target)
{
    Recording& recording = target.recording;
    // "call" must be tested first: RecordLine also puts a "callback" key, with true or false, on
    // the two registration calls. Tested the other way round, those would depend on the boolean
    // check below to stay out of ReadCallback, where "callback" is a text.
    if (line.contains("call")) {
        ReadCall(line, target);
    } else if (line.contains("callback") && !line.at("callback").is_boolean()) {
        ReadCallback(line, target);
    } else if (line.contains("dropped")) {
        // For example, a "dropped" line with 3 followed by an "end" line with "dropped": 3 gives
        // 3, not 6. The number is checked on both.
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
    // Looks at the first line only, and at no more than 16384 bytes of it, so a large text without
    // newlines costs little. This is a quick guess by spelling; ReadHeader makes the real
    // decision.
    const std::string_view first = text.substr(0, std::min(text.find('\n'), size_t(kMaxLineBytes)));
    return first.find(R"("format":"ostrel-recording")") != std::string_view::npos
        || first.find(R"("format": "ostrel-recording")") != std::string_view::npos;
}

namespace {

// next(line) gives the next whole line without its newline: 1, or 0 at the end
// (cutShort set when a piece without its newline is left), or -1 with why.
ReadResult ReadLines(const std::function<int(std::string_view&, bool&, std::string&)>& next, const RecordingSink* sink)
{
    ReadResult result;
    Recording recording;
    // Refers to the local recording, which therefore must not be moved out before the loop has
    // ended.
    Target target { recording, sink };
    size_t lineNumber = 0;
    try {
        for (;;) {
            std::string_view text;
            std::string why;
            const int got = next(text, recording.cutShort, why);
            // A failure to read is not the fault of a particular line, so it is returned without a
            // line number.
            if (got < 0) {
                result.error = why;
                return result;
            }
            if (got == 0)
                break;
            // Counted before parsing, so that a refusal names the line being read. Blank lines
            // count as well, and are refused as invalid JSON.
            ++lineNumber;
            const json line = ParseLine(text);
            if (lineNumber == 1)
                ReadHeader(line, recording);
            else
                ReadLine(line, target);
        }
        // The unfinished piece counts as a line of its own. A whole header plus a piece therefore
        // gives 2 and is accepted, while a piece alone gives 1 and is refused below for want of a
        // header.
        if (recording.cutShort)
            ++lineNumber;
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
        // The text can quote the file or the parser, so it is escaped once here for all refusals.
        result.error = ostrel::EscapeForTerminal(result.error);
    }
    return result;
}

// The lines of a file read in pieces: memory for one line, whatever the file's size.
class FileLines {
public:
    // Takes ownership of fd, which the destructor closes.
    explicit FileLines(int fd)
        : m_fd(fd)
    {
    }
    ~FileLines() { ::close(m_fd); }
    // A copy would close the same descriptor twice. StreamRecording therefore passes the object by
    // std::ref, as std::function would otherwise copy it.
    FileLines(const FileLines&) = delete;
    FileLines& operator=(const FileLines&) = delete;

    // The returned line points into m_buffer and is valid only until the next call, which may
    // erase or append. One read can bring many lines; they are handed out from the buffer before
    // the file is read again.
    int operator()(std::string_view& line, bool& cutShort, std::string& why)
    {
        for (;;) {
            if (const size_t end = m_buffer.find('\n', m_begin); end != std::string::npos) {
                line = std::string_view(m_buffer).substr(m_begin, end - m_begin);
                m_begin = end + 1;
                m_overlong = false;
                return 1;
            }
            // Reached only when no whole line is left, so what remains is the start of the next
            // one.
            m_buffer.erase(0, m_begin);
            m_begin = 0;
            // Kept just long enough to be refused as too long, should its newline come.
            if (m_buffer.size() > kMaxLineBytes) {
                // One byte over the limit is enough for ParseLine to refuse the line.
                m_buffer.resize(kMaxLineBytes + 1);
                m_overlong = true;
            }
            char chunk[1 << 16];
            ssize_t n = ::read(m_fd, chunk, sizeof chunk);
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = std::string("cannot be read (") + std::strerror(errno) + ")";
                return -1;
            }
            if (n == 0) {
                cutShort = !m_buffer.empty();
                return 0;
            }
            m_total += static_cast<size_t>(n);
            // Counts the bytes actually read, so a file that grows while it is being read is held
            // to the limit too.
            if (m_total > kMaxRecordingBytes) {
                why = "is larger than " + std::to_string(kMaxRecordingBytes >> 20) + " MiB";
                return -1;
            }
            std::string_view piece(chunk, static_cast<size_t>(n));
            // The rest of an overlong line is thrown away up to its newline. The newline itself is
            // kept, so the next pass finds the line's end and returns the 16385 bytes.
            if (m_overlong) {
                const size_t end = piece.find('\n');
                piece = end == std::string_view::npos ? std::string_view() : piece.substr(end);
            }
            m_buffer.append(piece);
        }
    }

private:
    int m_fd;
    std::string m_buffer;
    size_t m_begin = 0;
    size_t m_total = 0;
    bool m_overlong = false;
};

} // namespace

// Feeds ReadLines from memory; the lines are views into text, without copies. "a\nb" gives the
// line "a" and then the end with cutShort set, while "a\n" ends with it unset.
ReadResult ParseRecording(std::string_view text)
{
    if (text.size() > kMaxRecordingBytes) {
        ReadResult result;
        result.error = "larger than " + std::to_string(kMaxRecordingBytes >> 20) + " MiB";
        return result;
    }
    size_t start = 0;
    return ReadLines(
        [&](std::string_view& line, bool& cutShort, std::string&) {
            if (start >= text.size())
                return 0;
            const size_t end = text.find('\n', start);
            if (end == std::string_view::npos) {
                // Cut short while it was written: what came before stands.
                cutShort = true;
                return 0;
            }
            line = text.substr(start, end - start);
            start = end + 1;
            return 1;
        },
        nullptr);
}

ReadResult LoadRecording(const std::string& path)
{
    return StreamRecording(path, nullptr);
}

// The descriptor belongs to lines, so it is closed on return, whether the recording was accepted
// or refused.
ReadResult StreamRecording(const std::string& path, const RecordingSink* sink)
{
    ReadResult result;
    const int fd = ostrel::state::OpenRegularFile(path, kMaxRecordingBytes, result.error);
    if (fd < 0)
        return result;
    FileLines lines(fd);
    return ReadLines(std::ref(lines), sink);
}

} // namespace rec
