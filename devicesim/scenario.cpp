#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/statefiles.h"

namespace sim {

namespace {

using nlohmann::json;

// Shipped scenarios are a few KiB; this leaves room for long generated timelines.
constexpr size_t kMaxFileSize = 4 << 20;
constexpr int64_t kMaxSeconds = 24 * 3600;
constexpr int64_t kMaxLatencySeconds = 10;

struct Refusal {
    std::string field;
    std::string reason;
};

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
        std::string text = value.dump();
        if (text.size() > 40)
            text = text.substr(0, 37) + "...";
        return text;
    }
    }
}

std::string Child(const std::string& parent, std::string_view key)
{
    return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

std::string Item(const std::string& parent, size_t index)
{
    return parent + "[" + std::to_string(index) + "]";
}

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

void OnlyKnownKeys(const json& object, const std::string& field, std::initializer_list<std::string_view> known)
{
    for (const auto& [key, value] : object.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end())
            Refuse(Child(field, key), "unknown field");
    }
}

const json& Required(const json& object, const std::string& field, const char* key)
{
    if (!object.contains(key))
        Refuse(Child(field, key), "missing");
    return object.at(key);
}

int64_t Integer(const json& value, const std::string& field, int64_t lo, int64_t hi)
{
    if (!value.is_number_integer())
        Refuse(field, "expected an integer, got " + Shown(value));
    // Non-negative numbers arrive unsigned and may not fit a signed type.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(hi))
        Refuse(field, Shown(value) + " is out of range (" + std::to_string(lo) + " to " + std::to_string(hi) + ")");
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
    if (!(seconds >= 0 && seconds <= static_cast<double>(maxSeconds)))
        Refuse(field, Shown(value) + " is out of range (0 to " + std::to_string(maxSeconds) + " seconds)");
    return std::llround(seconds * 1000);
}

std::string Text(const json& value, const std::string& field)
{
    if (!value.is_string())
        Refuse(field, "expected a string, got " + Shown(value));
    return value.get<std::string>();
}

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
    Thresholds t;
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

Fault ParseFault(const json& object, const std::string& field)
{
    Object(object, field);
    OnlyKnownKeys(object, field, { "function", "fail", "latency" });
    Fault fault;
    const std::string functionField = Child(field, "function");
    const std::string name = Text(Required(object, field, "function"), functionField);
    const std::optional<Function> function = FindFunction(name);
    if (!function)
        Refuse(functionField, "\"" + name + "\" is not a function of the library");
    fault.function = *function;

    if (!object.contains("fail") && !object.contains("latency"))
        Refuse(field, "needs \"fail\" or \"latency\"");
    if (object.contains("latency"))
        fault.latencyMs = Milliseconds(object.at("latency"), Child(field, "latency"), kMaxLatencySeconds);
    if (object.contains("fail")) {
        const json& fail = object.at("fail");
        const std::string failField = Child(field, "fail");
        if (fail.is_string()) {
            if (fail.get<std::string>() != "always")
                Refuse(failField, Shown(fail) + " is not \"always\"");
            fault.failure = Fault::Failure::Always;
        } else if (fail.is_object()) {
            OnlyKnownKeys(fail, failField, { "every", "from", "until" });
            if (fail.contains("every")) {
                if (fail.contains("from") || fail.contains("until"))
                    Refuse(failField, "give either \"every\" or \"from\" and \"until\"");
                fault.failure = Fault::Failure::EveryNth;
                fault.every = Integer(fail.at("every"), Child(failField, "every"), 1, 1000000);
            } else {
                fault.failure = Fault::Failure::Window;
                fault.fromMs = Milliseconds(Required(fail, failField, "from"), Child(failField, "from"), kMaxSeconds);
                fault.untilMs
                    = Milliseconds(Required(fail, failField, "until"), Child(failField, "until"), kMaxSeconds);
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
    if (object.contains("note"))
        Text(object.at("note"), Child(field, "note"));
    if (object.contains("readings"))
        step.readings = ParseReadings(object.at("readings"), Child(field, "readings"));
    if (object.contains("systemEvent"))
        step.systemEvent = static_cast<uint8_t>(Integer(object.at("systemEvent"), Child(field, "systemEvent"), 0, 255));
    if (object.contains("batteryAlarm"))
        step.batteryAlarm
            = static_cast<uint8_t>(Integer(object.at("batteryAlarm"), Child(field, "batteryAlarm"), 0, 255));
    if (step.readings.empty() && !step.systemEvent && !step.batteryAlarm)
        Refuse(field, "changes nothing (give \"readings\", \"systemEvent\" or \"batteryAlarm\")");
    return step;
}

Scenario ParseScenario(const json& root)
{
    Object(root, "");
    OnlyKnownKeys(root, "", { "description", "live", "settings", "readings", "thresholds", "faults", "timeline" });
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
        for (size_t i = 0; i < faults.size(); ++i)
            scenario.faults.push_back(ParseFault(faults[i], Item("faults", i)));
    }
    if (root.contains("timeline")) {
        const json& timeline = Array(root.at("timeline"), "timeline");
        for (size_t i = 0; i < timeline.size(); ++i)
            scenario.timeline.push_back(ParseStep(timeline[i], Item("timeline", i)));
    }
    return scenario;
}

std::string OneLine(std::string text)
{
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

} // namespace

ScenarioResult LoadScenario(const std::string& path)
{
    ScenarioResult result;
    std::string content;
    if (!ostrel::state::ReadRegularFile(path, kMaxFileSize, content, result.error))
        return result;
    json root;
    try {
        root = json::parse(content);
    } catch (const json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 2, column 3: ..." without its tag.
        std::string what = e.what();
        if (const size_t tagEnd = what.find("] "); what.rfind("[json.exception", 0) == 0 && tagEnd != std::string::npos)
            what = what.substr(tagEnd + 2);
        result.error = "not valid JSON: " + OneLine(what);
        return result;
    }
    try {
        result.scenario = ParseScenario(root);
    } catch (const Refusal& refusal) {
        result.error = refusal.field + ": " + OneLine(refusal.reason);
    }
    return result;
}

bool FaultFails(const Fault& fault, int64_t callNumber, int64_t nowMs)
{
    switch (fault.failure) {
    case Fault::Failure::Always:
        return true;
    case Fault::Failure::EveryNth:
        return callNumber % fault.every == 0;
    case Fault::Failure::Window:
        return nowMs >= fault.fromMs && nowMs < fault.untilMs;
    case Fault::Failure::None:
        break;
    }
    return false;
}

} // namespace sim
