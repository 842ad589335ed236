/*
 * Turns scenario JSON into a Scenario, or into a one-line error that names the field at fault.
 * LoadScenario reads the file within a size limit and hands its text to ParseScenarioText, which
 * first builds a document through CheckedBuilder, under limits on depth, counts and lengths, and
 * then walks it with the Parse functions. Those throw a Refusal at the first problem, and
 * ParseScenarioText turns it into the error text. FaultFails stands apart: it tells for one call
 * whether a parsed fault strikes.
 */
#include "devicesim/scenario.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/statefiles.h"
#include "common/terminaltext.h"
#include "devicesim/printable.h"

namespace sim {

namespace {

using nlohmann::json;

// Shipped scenarios are a few KiB; this leaves room for long generated timelines.
constexpr size_t kMaxFileSize = 4 << 20;
// One day; it bounds timeline moments and failure windows.
constexpr int64_t kMaxSeconds = 24 * 3600;
// Scenario files give latency in seconds, so the model's limit is converted to match.
constexpr int64_t kMaxLatencySeconds = kMaxLatencyMs / 1000;

// Far beyond any sensible scenario, and small enough that no input can
// exhaust the stack or the memory while it is checked.
constexpr size_t kMaxDepth = 16;
// Counted per array or object, not over the whole document.
constexpr size_t kMaxItems = 10000;
constexpr size_t kMaxTextBytes = 4096;
constexpr size_t kMaxKeyBytes = 64;

// Thrown by the Parse functions and stored by CheckedBuilder; both end up as "field: reason". It
// does not derive from std::exception, so it needs a catch of its own.
struct Refusal {
    std::string field;
    std::string reason;
};

// Since this never returns, code after a failed check can rely on the checked condition without an
// else branch.
[[noreturn]] void Refuse(std::string field, std::string reason)
{
    throw Refusal { std::move(field), std::move(reason) };
}

// A value as the message shows it: short, on one line.
std::string Shown(const json& value)
{
    switch (value.type()) {
    case json::value_t::object:
        return "an object";
    case json::value_t::array:
        return "an array";
    default: {
        // The replace handler keeps dump from throwing on invalid UTF-8, which would hide the real
        // refusal behind an encoding error. Text of more than 40 bytes becomes 37 bytes plus
        // "...", so 40 again.
        std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
        if (text.size() > 40)
            text = text.substr(0, 37) + "...";
        return text;
    }
    }
}

// "faults[2]" and "latency" give "faults[2].latency"; at the top level the parent is empty and the
// key stands alone, without a leading dot.
std::string Child(const std::string& parent, std::string_view key)
{
    return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

std::string Item(const std::string& parent, size_t index)
{
    return parent + "[" + std::to_string(index) + "]";
}

// Builds the document like nlohmann's own DOM parser, but refuses what a
// scenario never needs: deep nesting, huge lists and texts, a key given twice,
// numbers beyond every number type. The refusal names the field.
class CheckedBuilder {
public:
    // Complete only when sax_parse returned true; after a refusal it holds whatever was placed so
    // far.
    json root;
    // Still empty after a failed parse when the trouble was syntax; the reason is then in
    // SyntaxError.
    std::optional<Refusal> refusal;

    // The parser calls these handlers as it reads, and a false return stops it at once, so nothing
    // after the first refusal is built.
    bool null() { return Add(json(nullptr)); }
    bool boolean(bool value) { return Add(json(value)); }
    bool number_integer(json::number_integer_t value) { return Add(json(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return Add(json(value)); }
    // The literal tells a true float from an oversized integer: 1e3 goes on as a double, while
    // 99999999999999999999 has no '.', 'e' or 'E' and is refused instead of being rounded.
    bool number_float(json::number_float_t value, const json::string_t& literal)
    {
        // An integer literal arrives here only when no integer type holds it.
        if (literal.find_first_of(".eE") == std::string::npos)
            return Fail(Here(), PrintablePrefix(literal, 40) + " is beyond any integer type");
        return Add(json(value));
    }
    bool string(json::string_t& value)
    {
        if (value.size() > kMaxTextBytes)
            return Fail(Here(), "a text longer than " + std::to_string(kMaxTextBytes) + " bytes");
        return Add(json(std::move(value)));
    }
    // JSON text has no binary values, but the parser's handler interface asks for this method.
    bool binary(json::binary_t&) { return Fail(Here(), "binary data"); }
    // The size argument is ignored: for JSON text the count is not known when a container opens,
    // so items are counted as they arrive.
    bool start_object(std::size_t) { return Open(json::object()); }
    bool start_array(std::size_t) { return Open(json::array()); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool key(json::string_t& key)
    {
        // A key comes only inside an open object, so the stack is not empty and its top is that
        // object. The length check goes first, which keeps an overlong key out of the message.
        Frame& frame = m_stack.back();
        if (key.size() > kMaxKeyBytes)
            return Fail(Named(frame.path), "a field name longer than " + std::to_string(kMaxKeyBytes) + " bytes");
        // Without this check the second value would overwrite the first in Place, with no sign to
        // the user.
        if (frame.value->contains(key))
            return Fail(Child(frame.path, key), "given twice");
        // The field limit is enforced here because Add and Open count items for arrays only.
        if (frame.value->size() >= kMaxItems)
            return Fail(Named(frame.path), "more than " + std::to_string(kMaxItems) + " fields");
        // Kept until the value arrives: Place stores the value under it and Here names it in
        // refusals.
        frame.key = key;
        return true;
    }
    // A number such as 1e999 is valid syntax that double cannot hold, so it has a field to name
    // and goes through Fail. Real syntax errors go to m_syntaxError and leave refusal empty.
    bool parse_error(std::size_t, const std::string& lastToken, const nlohmann::detail::exception& e)
    {
        if (e.id == 406) // a number beyond double
            return Fail(Here(), PrintablePrefix(lastToken, 40) + " is beyond any number type");
        // "[json.exception.parse_error.101] parse error at line 2, column 3: ..." without its tag.
        std::string what = e.what();
        // The tag is cut only when both its start and its end are found; otherwise the message is
        // kept whole.
        if (const size_t tagEnd = what.find("] "); what.rfind("[json.exception", 0) == 0 && tagEnd != std::string::npos)
            what = what.substr(tagEnd + 2);
        m_syntaxError = "not valid JSON: " + what;
        return false;
    }

    // The reason when the text is not JSON at all; no field to name.
    const std::string& SyntaxError() const { return m_syntaxError; }

private:
    // One object or array that is still open, innermost last on the stack.
    struct Frame {
        // Points into root. It stays valid because a parent receives no further values while a
        // child is open, so its storage cannot move under the child.
        json* value;
        std::string path;
        std::string key; // objects: the key of the value that comes next
    };

    static std::string Named(const std::string& path) { return path.empty() ? "top level" : path; }

    // The field of the value that comes next.
    std::string Here() const
    {
        if (m_stack.empty())
            return "top level";
        const Frame& frame = m_stack.back();
        // An array's size is the index of the item to come: with two items already placed, the
        // next is "[2]".
        return frame.value->is_array() ? Item(frame.path, frame.value->size()) : Child(frame.path, frame.key);
    }

    // Returns false so that a handler can record the refusal and stop the parser in one statement.
    bool Fail(std::string field, std::string reason)
    {
        refusal = Refusal { std::move(field), std::move(reason) };
        return false;
    }

    // Places a value and returns where it now lives.
    json* Place(json&& value)
    {
        // No open container means this is the document's outermost value.
        if (m_stack.empty()) {
            root = std::move(value);
            return &root;
        }
        Frame& frame = m_stack.back();
        if (frame.value->is_array()) {
            frame.value->push_back(std::move(value));
            return &frame.value->back();
        }
        // The key is new here, as key() has refused repeats, so this inserts and does not replace.
        return &((*frame.value)[frame.key] = std::move(value));
    }

    bool Add(json&& value)
    {
        // Checked before placing, so an array holds at most kMaxItems; item 10001 is refused.
        if (!m_stack.empty() && m_stack.back().value->is_array() && m_stack.back().value->size() >= kMaxItems)
            return Fail(Named(m_stack.back().path), "more than " + std::to_string(kMaxItems) + " items");
        Place(std::move(value));
        return true;
    }

    bool Open(json&& container)
    {
        // The stack size is the number of containers already open: the outermost is level 1, level
        // 16 still opens and level 17 is refused.
        if (m_stack.size() >= kMaxDepth)
            return Fail(Here(), "nested deeper than " + std::to_string(kMaxDepth) + " levels");
        if (!m_stack.empty() && m_stack.back().value->is_array() && m_stack.back().value->size() >= kMaxItems)
            return Fail(Named(m_stack.back().path), "more than " + std::to_string(kMaxItems) + " items");
        // Taken before Place, because Here counts the array's items: once the first item is placed
        // it would answer "[1]" instead of "[0]". The outermost container keeps an empty path, so
        // its fields get plain names.
        std::string path = m_stack.empty() ? std::string() : Here();
        // The container goes in empty and is filled where it lies, so closing it needs no copy.
        json* placed = Place(std::move(container));
        m_stack.push_back({ placed, std::move(path), {} });
        return true;
    }

    bool Close()
    {
        // The finished container already sits in its parent; only the bookkeeping goes.
        m_stack.pop_back();
        return true;
    }

    std::vector<Frame> m_stack;
    std::string m_syntaxError;
};

// Hands its argument back so that a check can wrap the value where it is used.
const json& Object(const json& value, const std::string& field)
{
    if (!value.is_object())
        Refuse(field.empty() ? "top level" : field, "expected an object, got " + Shown(value));
    return value;
}

const json& Array(const json& value, const std::string& field)
{
    if (!value.is_array())
        Refuse(field, "expected an array, got " + Shown(value));
    return value;
}

// A misspelt key is refused here instead of being ignored and leaving a default in force.
void OnlyKnownKeys(const json& object, const std::string& field, std::initializer_list<std::string_view> known)
{
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end())
            Refuse(Child(field, key), "unknown field");
    }
}

// Expects a value already known to be an object. The reference returned points into it.
const json& Required(const json& object, const std::string& field, const char* key)
{
    if (!object.contains(key))
        Refuse(Child(field, key), "missing");
    return object.at(key);
}

// Accepts only numbers written as integers: 5.0 is refused although it is whole. Both ends of the
// range are allowed.
int64_t Integer(const json& value, const std::string& field, int64_t lo, int64_t hi)
{
    if (!value.is_number_integer())
        Refuse(field, "expected an integer, got " + Shown(value));
    // Non-negative numbers arrive unsigned and may not fit a signed type.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(hi))
        Refuse(field, Shown(value) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    // An unsigned value above hi is already refused, so this conversion cannot wrap. Without that
    // check 18446744073709551615 would become -1 and pass a range that starts at -40.
    const int64_t number = value.get<int64_t>();
    if (number < lo || number > hi)
        Refuse(field, Shown(value) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
    return number;
}

// Seconds in the file, milliseconds in the model.
int64_t Milliseconds(const json& value, const std::string& field, int64_t maxSeconds)
{
    if (!value.is_number())
        Refuse(field, "expected a number of seconds, got " + Shown(value));
    const double seconds = value.get<double>();
    // Written as a negated range, so a value that compares false with everything fails too.
    if (!(seconds >= 0 && seconds <= static_cast<double>(maxSeconds)))
        Refuse(field, Shown(value) + " is out of range (0 to " + std::to_string(maxSeconds) + " seconds)");
    // Rounds to the nearest millisecond: 2.5 becomes 2500 and 0.0004 becomes 0.
    return std::llround(seconds * 1000);
}

std::string Text(const json& value, const std::string& field)
{
    if (!value.is_string())
        Refuse(field, "expected a string, got " + Shown(value));
    return value.get<std::string>();
}

// Names and limits come from the settings table, so a setting is accepted here as soon as it has a
// row there. An empty object gives no changes.
std::vector<SettingChange> ParseSettings(const json& object, const std::string& field)
{
    std::vector<SettingChange> changes;
    for (const auto& [key, value] : Object(object, field).items()) {
        const SettingField* setting = FindSettingField(key);
        if (!setting)
            Refuse(Child(field, key), "unknown field");
        changes.push_back(
            { setting, static_cast<int32_t>(Integer(value, Child(field, key), setting->min, setting->max)) });
    }
    return changes;
}

// Works like ParseSettings, except that order matters. nlohmann's json walks an object by key
// name, so the changes need sorting; comparing the field pointers gives the order of the table
// rows.
std::vector<ReadingChange> ParseReadings(const json& object, const std::string& field)
{
    std::vector<ReadingChange> changes;
    for (const auto& [key, value] : Object(object, field).items()) {
        const ReadingField* reading = FindReadingField(key);
        if (!reading)
            Refuse(Child(field, key), "unknown field");
        changes.push_back(
            { reading, static_cast<int32_t>(Integer(value, Child(field, key), reading->min, reading->max)) });
    }
    // In table order: power type and ignition first, as they move the supply voltage.
    std::sort(changes.begin(), changes.end(),
        [](const ReadingChange& a, const ReadingChange& b) { return a.field < b.field; });
    return changes;
}

Thresholds ParseThresholds(const json& object, const std::string& field)
{
    Object(object, field);
    OnlyKnownKeys(object, field,
        { "overVoltage", "lowerVoltage", "overTemperature", "lowerTemperature", "batteryLow",
            "batteryOverTemperature" });
    // Starts from the defaults; {"batteryLow": 3000} changes that one value and leaves the other
    // five.
    Thresholds t;
    // Calls apply only when the key is present, which is what keeps a default in place for an
    // absent one.
    auto number = [&](const char* key, int64_t lo, int64_t hi, auto apply) {
        if (object.contains(key))
            apply(static_cast<int32_t>(Integer(object.at(key), Child(field, key), lo, hi)));
    };
    number("overVoltage", 0, 60000, [&](int32_t v) { t.overVoltage = v; });
    number("lowerVoltage", 0, 60000, [&](int32_t v) { t.lowerVoltage = v; });
    number("overTemperature", -40, 150, [&](int32_t v) { t.overTemperature = v; });
    number("lowerTemperature", -40, 150, [&](int32_t v) { t.lowerTemperature = v; });
    number("batteryLow", 0, 5000, [&](int32_t v) { t.batteryLow = v; });
    number("batteryOverTemperature", -40, 150, [&](int32_t v) { t.batteryOverTemperature = v; });
    return t;
}

// Reads one entry of the fault list: a function plus a failure rule, a latency or both.
Fault ParseFault(const json& object, const std::string& field)
{
    Object(object, field);
    OnlyKnownKeys(object, field, { "function", "fail", "latency" });
    Fault fault;
    const std::string functionField = Child(field, "function");
    const std::string name = Text(Required(object, field, "function"), functionField);
    const std::optional<Function> function = FindFunction(name);
    if (!function)
        Refuse(functionField, "\"" + PrintablePrefix(name, 40) + "\" is not a function of the library");
    fault.function = *function;

    // A fault with neither would have no effect, so it is refused.
    if (!object.contains("fail") && !object.contains("latency"))
        Refuse(field, "needs \"fail\" or \"latency\"");
    if (object.contains("latency"))
        fault.latencyMs = Milliseconds(object.at("latency"), Child(field, "latency"), kMaxLatencySeconds);
    if (object.contains("fail")) {
        const json& fail = object.at("fail");
        const std::string failField = Child(field, "fail");
        if (fail.is_string()) {
            // The only text accepted; the other rules are written as objects.
            if (fail.get<std::string>() != "always")
                Refuse(failField, Shown(fail) + " is not \"always\"");
            fault.failure = Fault::Failure::Always;
        } else if (fail.is_object()) {
            OnlyKnownKeys(fail, failField, { "every", "from", "until" });
            if (fail.contains("every")) {
                // The two rules exclude each other: one counts calls, the other looks at the time,
                // and a fault holds a single rule.
                if (fail.contains("from") || fail.contains("until"))
                    Refuse(failField, "give either \"every\" or \"from\" and \"until\"");
                fault.failure = Fault::Failure::EveryNth;
                // The lower bound of 1 matters: FaultFails divides by this number.
                fault.every = Integer(fail.at("every"), Child(failField, "every"), 1, 1000000);
            } else {
                // An object without "every" is taken as a window, so an empty one is refused for
                // its missing "from".
                fault.failure = Fault::Failure::Window;
                fault.fromMs = Milliseconds(Required(fail, failField, "from"), Child(failField, "from"), kMaxSeconds);
                fault.untilMs
                    = Milliseconds(Required(fail, failField, "until"), Child(failField, "until"), kMaxSeconds);
                // Compared after rounding to milliseconds: 1.0001 and 1.0004 both become 1000 and
                // are refused, since such a window would cover no moment.
                if (fault.untilMs <= fault.fromMs)
                    Refuse(Child(failField, "until"), "must be later than \"from\"");
            }
        } else {
            Refuse(failField, "expected \"always\" or an object, got " + Shown(fail));
        }
    }
    return fault;
}

TimelineStep ParseStep(const json& object, const std::string& field)
{
    Object(object, field);
    OnlyKnownKeys(object, field, { "at", "note", "readings", "systemEvent", "batteryAlarm" });
    TimelineStep step;
    step.atMs = Milliseconds(Required(object, field, "at"), Child(field, "at"), kMaxSeconds);
    // The note is for readers of the file: its type is checked and the text is then dropped.
    if (object.contains("note"))
        Text(object.at("note"), Child(field, "note"));
    if (object.contains("readings"))
        step.readings = ParseReadings(object.at("readings"), Child(field, "readings"));
    if (object.contains("systemEvent"))
        step.systemEvent = static_cast<uint8_t>(Integer(object.at("systemEvent"), Child(field, "systemEvent"), 0, 255));
    if (object.contains("batteryAlarm"))
        step.batteryAlarm
            = static_cast<uint8_t>(Integer(object.at("batteryAlarm"), Child(field, "batteryAlarm"), 0, 255));
    // An empty "readings" object counts as no change, and so does a step with only a note.
    if (step.readings.empty() && !step.systemEvent && !step.batteryAlarm)
        Refuse(field, "changes nothing (give \"readings\", \"systemEvent\" or \"batteryAlarm\")");
    return step;
}

// Both 0 and 1 are allowed, and may be written as integers.
double Probability(const json& value, const std::string& field)
{
    if (!value.is_number())
        Refuse(field, "expected a probability, got " + Shown(value));
    const double probability = value.get<double>();
    if (!(probability >= 0 && probability <= 1))
        Refuse(field, Shown(value) + " is out of range (0 to 1)");
    return probability;
}

// Absent keys leave the defaults of Chaos in place, group by group.
Chaos ParseChaos(const json& object, const std::string& field)
{
    Object(object, field);
    OnlyKnownKeys(object, field, { "seed", "fail", "extreme", "latency", "storms", "spare" });
    Chaos chaos;
    // The limit 4294967295 is beyond int32_t but fits the 64-bit range that Integer works in, so
    // the cast loses nothing.
    if (object.contains("seed"))
        chaos.seed = static_cast<uint32_t>(Integer(object.at("seed"), Child(field, "seed"), 0, UINT32_MAX));
    if (object.contains("fail"))
        chaos.fail = Probability(object.at("fail"), Child(field, "fail"));
    if (object.contains("extreme"))
        chaos.extreme = Probability(object.at("extreme"), Child(field, "extreme"));
    if (object.contains("latency")) {
        const std::string latencyField = Child(field, "latency");
        const json& latency = Object(object.at("latency"), latencyField);
        OnlyKnownKeys(latency, latencyField, { "probability", "max" });
        // Probability and maximum are both required once "latency" is given; one means little
        // without the other.
        chaos.latency = Probability(Required(latency, latencyField, "probability"), Child(latencyField, "probability"));
        chaos.maxLatencyMs
            = Milliseconds(Required(latency, latencyField, "max"), Child(latencyField, "max"), kMaxLatencySeconds);
    }
    if (object.contains("storms")) {
        const std::string stormsField = Child(field, "storms");
        const json& storms = Object(object.at("storms"), stormsField);
        OnlyKnownKeys(storms, stormsField, { "probability", "threads", "callbacks" });
        // Only the probability is required here; thread and callback counts keep their defaults
        // when left out.
        chaos.storm = Probability(Required(storms, stormsField, "probability"), Child(stormsField, "probability"));
        if (storms.contains("threads"))
            chaos.stormThreads
                = static_cast<int32_t>(Integer(storms.at("threads"), Child(stormsField, "threads"), 1, 16));
        if (storms.contains("callbacks"))
            chaos.stormCallbacks
                = static_cast<int32_t>(Integer(storms.at("callbacks"), Child(stormsField, "callbacks"), 1, 1000));
    }
    if (object.contains("spare")) {
        const std::string spareField = Child(field, "spare");
        const json& spare = Array(object.at("spare"), spareField);
        for (size_t i = 0; i < spare.size(); ++i) {
            const std::string name = Text(spare[i], Item(spareField, i));
            const std::optional<Function> function = FindFunction(name);
            if (!function)
                Refuse(Item(spareField, i), "\"" + PrintablePrefix(name, 40) + "\" is not a function of the library");
            // Indexed by the function's number, so a name listed twice just sets the same flag
            // again.
            chaos.spared[static_cast<size_t>(*function)] = true;
        }
    }
    return chaos;
}

Scenario ParseScenario(const json& root)
{
    // The empty field name makes Object say "top level" and lets Child give bare names below it.
    Object(root, "");
    OnlyKnownKeys(
        root, "", { "description", "live", "settings", "readings", "thresholds", "faults", "timeline", "chaos" });
    Scenario scenario;
    if (root.contains("description"))
        scenario.description = Text(root.at("description"), "description");
    if (root.contains("live")) {
        if (!root.at("live").is_boolean())
            Refuse("live", "expected true or false, got " + Shown(root.at("live")));
        scenario.live = root.at("live").get<bool>();
    }
    if (root.contains("settings"))
        scenario.settings = ParseSettings(root.at("settings"), "settings");
    if (root.contains("readings"))
        scenario.readings = ParseReadings(root.at("readings"), "readings");
    if (root.contains("thresholds"))
        scenario.thresholds = ParseThresholds(root.at("thresholds"), "thresholds");
    if (root.contains("faults")) {
        const json& faults = Array(root.at("faults"), "faults");
        // Entries keep the order of the file, and the index goes into the field name, as in
        // "faults[0].function".
        for (size_t i = 0; i < faults.size(); ++i)
            scenario.faults.push_back(ParseFault(faults[i], Item("faults", i)));
    }
    if (root.contains("timeline")) {
        const json& timeline = Array(root.at("timeline"), "timeline");
        for (size_t i = 0; i < timeline.size(); ++i)
            scenario.timeline.push_back(ParseStep(timeline[i], Item("timeline", i)));
    }
    if (root.contains("chaos"))
        scenario.chaos = ParseChaos(root.at("chaos"), "chaos");
    return scenario;
}

// Exception texts and quoted input may hold line breaks; they become spaces before the escaping,
// so the error stays on one line.
std::string OneLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

} // namespace

// Gives either a scenario or an error text, not both. Problems arrive by three ways: the builder
// stops the parser, a Parse function throws Refusal, or the library throws an exception of its
// own.
ScenarioResult ParseScenarioText(std::string_view text)
{
    ScenarioResult result;
    try {
        CheckedBuilder builder;
        // The builder is a local that owns the document; the Scenario is made from it before it
        // goes away.
        if (!json::sax_parse(text.begin(), text.end(), &builder)) {
            result.error
                = builder.refusal ? builder.refusal->field + ": " + builder.refusal->reason : builder.SyntaxError();
        } else {
            result.scenario = ParseScenario(builder.root);
        }
    } catch (const Refusal& refusal) {
        result.error = refusal.field + ": " + refusal.reason;
    } catch (const std::exception& e) {
        result.error = std::string("cannot be checked (") + e.what() + ")";
    }
    // The one exit for all failures: drops the scenario and makes the message fit for a terminal.
    if (!result.error.empty()) {
        result.scenario.reset();
        result.error = ostrel::EscapeForTerminal(OneLine(std::move(result.error)));
    }
    return result;
}

ScenarioResult LoadScenario(const std::string& path)
{
    ScenarioResult result;
    std::string content;
    // On failure the reader's own message is passed on and the scenario stays empty.
    if (!ostrel::state::ReadRegularFile(path, kMaxFileSize, content, result.error))
        return result;
    return ParseScenarioText(content);
}

bool FaultFails(const Fault& fault, int64_t callNumber, int64_t nowMs)
{
    switch (fault.failure) {
    case Fault::Failure::Always:
        return true;
    case Fault::Failure::EveryNth:
        // With every = 3, calls 3, 6 and 9 fail while 4 and 5 pass; with 1, each call fails.
        return callNumber % fault.every == 0;
    case Fault::Failure::Window:
        // The end is not part of the window: from 1000 until 2000 fails at 1000 and 1999 but no
        // longer at 2000, so adjoining windows do not overlap.
        return nowMs >= fault.fromMs && nowMs < fault.untilMs;
    case Fault::Failure::None:
        break;
    }
    return false;
}

} // namespace sim
