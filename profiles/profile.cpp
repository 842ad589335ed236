#include "profiles/profile.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <set>

#include "common/terminaltext.h"
#include "journal/journal.h"

namespace profile {

using catalogue::Entry;
using catalogue::Kind;

namespace {

std::string TypeName(const nlohmann::json& value)
{
    if (value.is_number_float())
        return "a fraction";
    if (value.is_boolean())
        return "true/false";
    if (value.is_null())
        return "null";
    if (value.is_array())
        return "a list";
    if (value.is_object())
        return "an object";
    if (value.is_string())
        return "text";
    return "a number";
}

// A setting's value: a whole number in range, or one of its names.
std::optional<int32_t> CheckValue(const Entry& entry, const nlohmann::json& value, std::string& reason)
{
    if (value.is_number_integer()) {
        // Unsigned beyond int64 (up to 2^64-1) must not wrap into a small negative number.
        const bool huge = value.is_number_unsigned()
            && value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
        const auto number = huge ? int64_t { 0 } : value.get<int64_t>();
        if (huge || number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()
            || !catalogue::InRange(entry, static_cast<int32_t>(number))) {
            reason = "out of range: " + value.dump() + " is not one of " + catalogue::Allowed(entry);
            return std::nullopt;
        }
        return static_cast<int32_t>(number);
    }
    if (value.is_string() && !entry.names.empty()) {
        const auto text = value.get<std::string>();
        if (const auto number = catalogue::FindName(entry, text))
            return number;
        reason = "unknown name \"" + text + "\": expected one of " + catalogue::Allowed(entry);
        return std::nullopt;
    }
    reason = "wrong type: " + TypeName(value) + ", expected "
        + (entry.names.empty() ? std::string("a whole number") : std::string("a whole number or a name"));
    return std::nullopt;
}

// Notes every key given twice in one object, by its path ("settings.gps").
nlohmann::json::parser_callback_t DuplicateKeys(std::vector<std::string>& twice)
{
    struct Level {
        std::set<std::string> keys;
        std::string path;
    };
    auto levels = std::make_shared<std::vector<Level>>();
    auto lastKey = std::make_shared<std::string>();
    return [&twice, levels, lastKey](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            const std::string parent = levels->empty() ? std::string() : levels->back().path;
            levels->push_back({ {}, parent.empty() ? *lastKey : parent + "." + *lastKey });
        } else if (event == Event::object_end && !levels->empty()) {
            levels->pop_back();
        } else if (event == Event::key && !levels->empty()) {
            *lastKey = parsed.get<std::string>();
            if (!levels->back().keys.insert(*lastKey).second) {
                const std::string& path = levels->back().path;
                twice.push_back(path.empty() ? *lastKey : path + "." + *lastKey);
            }
        }
        return true;
    };
}

// "not valid JSON at line 2, column 13: syntax error ...", without the library's tag.
std::string NotValid(const nlohmann::json::parse_error& error)
{
    std::string message = error.what();
    const std::string tag = "parse error";
    const size_t at = message.find(tag);
    if (at == std::string::npos)
        return "not valid JSON";
    return "not valid JSON" + message.substr(at + tag.size());
}

} // namespace

Checked Check(std::string_view text)
{
    Checked checked;
    auto problem = [&](std::string key, std::string reason) {
        checked.problems.push_back({ std::move(key), std::move(reason) });
    };
    std::vector<std::string> twice;
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text, DuplicateKeys(twice));
    } catch (const nlohmann::json::parse_error& error) {
        problem("", NotValid(error));
        return checked;
    }
    // Last one wins would hide the first value, and a mistake with it.
    for (const std::string& key : twice)
        problem(key, "given twice");
    if (!twice.empty())
        return checked;
    if (!document.is_object()) {
        problem("", "wrong type: " + TypeName(document) + ", expected an object");
        return checked;
    }
    for (const auto& [key, value] : document.items()) {
        if (key != "format" && key != "version" && key != "origin" && key != "settings")
            problem(key, "unknown key");
    }
    if (!document.contains("format"))
        problem("format", "missing");
    else if (document["format"] != kFormat)
        problem("format", "expected \"" + std::string(kFormat) + "\"");
    if (!document.contains("version"))
        problem("version", "missing");
    else if (!document["version"].is_number_integer())
        problem("version", "wrong type: " + TypeName(document["version"]) + ", expected a whole number");
    else if (document["version"] != kVersion)
        problem("version",
            document["version"].dump() + " is not supported (this program reads " + std::to_string(kVersion) + ")");
    if (document.contains("origin") && !document["origin"].is_object())
        problem("origin", "wrong type: " + TypeName(document["origin"]) + ", expected an object");

    if (!document.contains("settings")) {
        problem("settings", "missing");
        return checked;
    }
    const nlohmann::json& settings = document["settings"];
    if (!settings.is_object()) {
        problem("settings", "wrong type: " + TypeName(settings) + ", expected an object");
        return checked;
    }
    for (const auto& [key, value] : settings.items()) {
        const std::string where = "settings." + key;
        const Entry* entry = catalogue::Find(key);
        if (!entry) {
            problem(where, "unknown key");
            continue;
        }
        if (entry->kind != Kind::Setting) {
            problem(where, entry->kind == Kind::Reading ? "a reading, not a setting" : "a version, not a setting");
            continue;
        }
        std::string reason;
        if (const auto number = CheckValue(*entry, value, reason))
            checked.settings.emplace_back(entry, *number);
        else
            problem(where, reason);
    }
    if (!checked.problems.empty()) {
        checked.settings.clear();
        return checked;
    }
    std::sort(checked.settings.begin(), checked.settings.end());
    return checked;
}

std::string Refusal(const std::string& shown, const std::vector<Problem>& problems)
{
    std::string message = shown + " is refused, nothing was sent:";
    for (const Problem& problem : problems)
        message += "\n  " + (problem.key.empty() ? std::string("file") : ostrel::EscapeForTerminal(problem.key)) + ": "
            + ostrel::EscapeForTerminal(problem.reason);
    return message;
}

nlohmann::ordered_json Build(const Settings& settings, const nlohmann::json& origin)
{
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (const auto& [entry, value] : settings)
        values[std::string(entry->key)] = nlohmann::ordered_json(ValueForProfile(*entry, value));
    return { { "format", kFormat }, { "version", kVersion }, { "origin", nlohmann::ordered_json(origin) },
        { "settings", values } };
}

nlohmann::json ValueForProfile(const Entry& entry, int32_t value)
{
    // A profile says what to set: the list's words.
    if (const auto name = catalogue::ChoiceOf(entry, value))
        return std::string(*name);
    return value;
}

Reading ReadSettings()
{
    Reading reading;
    std::map<const catalogue::Getter*, std::optional<catalogue::Outs>> read;
    for (const Entry& entry : catalogue::Entries()) {
        if (entry.kind != Kind::Setting)
            continue;
        auto it = read.find(entry.getter);
        if (it == read.end())
            it = read.emplace(entry.getter, catalogue::Read(*entry.getter)).first;
        if (it->second)
            reading.settings.emplace_back(&entry, it->second->at(static_cast<size_t>(entry.position)));
        else if (!reading.failed)
            reading.failed = &entry;
    }
    if (reading.failed)
        reading.settings.clear();
    return reading;
}

std::string CannotRead(const Entry& entry)
{
    return "cannot read " + std::string(entry.key) + " (" + std::string(entry.getter->function)
        + " failed); no profile written";
}

nlohmann::json ReadOrigin()
{
    nlohmann::json origin = nlohmann::json::object();
    for (const std::string_view key : { "bios_version", "mcu_version", "library_version" }) {
        const Entry& entry = *catalogue::Find(key);
        std::optional<std::string> text;
        if (entry.format == catalogue::Format::Text) {
            text = catalogue::ReadBiosVersion();
        } else if (const auto outs = catalogue::Read(*entry.getter)) {
            text = catalogue::Text(entry, *outs);
        }
        origin[std::string(key)] = text ? nlohmann::json(*text) : nlohmann::json(nullptr);
    }
    origin["exported_at"] = ostrel::journal::FormatLocalTime(
        std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now()));
    return origin;
}

std::string Document(const Settings& settings, const nlohmann::json& origin)
{
    return Build(settings, origin).dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace profile
