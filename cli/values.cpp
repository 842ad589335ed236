/*
 * Reads catalogue entries from the device and renders each result as JSON or words. ReadValues
 * returns one Value per entry, in the order given, and marks a failed read with ok false instead
 * of stopping; ValueJson and ValueWords turn that into a message naming the getter's function.
 * Entries that share a getter share one device call.
 */
#include "cli/values.h"

#include <map>

#include "common/terminaltext.h"

namespace cli {

using catalogue::Entry;
using catalogue::Format;

std::vector<Value> ReadValues(const std::vector<const Entry*>& entries)
{
    // Failures are kept too, as an empty optional, so a getter that failed is not called again.
    std::map<const catalogue::Getter*, std::optional<catalogue::Outs>> read;
    // The outer optional tells whether the BIOS version was asked for, the inner whether that read
    // succeeded.
    std::optional<std::optional<std::string>> bios;
    std::vector<Value> values;
    for (const Entry* entry : entries) {
        Value value { entry, false, nullptr, {} };
        if (entry->format == Format::Text) {
            if (!bios)
                bios = catalogue::ReadBiosVersion();
            if (*bios) {
                value.ok = true;
                value.raw = **bios;
                value.text = **bios;
            }
        } else {
            auto it = read.find(entry->getter);
            if (it == read.end())
                it = read.emplace(entry->getter, catalogue::Read(*entry->getter)).first;
            // position picks this entry's number out of what the getter delivered; a library
            // version has its text as raw value instead.
            if (it->second) {
                value.ok = true;
                value.text = catalogue::Text(*entry, *it->second);
                if (entry->format == Format::LibraryVersion)
                    value.raw = value.text;
                else
                    value.raw = it->second->at(static_cast<size_t>(entry->position));
            }
        }
        values.push_back(std::move(value));
    }
    return values;
}

nlohmann::json ValueJson(const Value& value)
{
    // The getter is dereferenced for a failed Text entry as well, so that entry needs one too.
    if (!value.ok)
        return { { "error", std::string(value.entry->getter->function) + " failed" } };
    nlohmann::json json = { { "value", value.raw }, { "text", value.text } };
    if (!value.entry->unit.empty())
        json["unit"] = value.entry->unit;
    return json;
}

std::string ValueWords(const Value& value)
{
    if (!value.ok)
        return "? (" + std::string(value.entry->getter->function) + " failed)";
    // The integer test keeps text values away from get<int64_t>, which throws on a string.
    if (!value.entry->names.empty() && value.raw.is_number_integer())
        return ostrel::EscapeForTerminal(value.text) + " (" + std::to_string(value.raw.get<int64_t>()) + ")";
    return ostrel::EscapeForTerminal(value.text);
}

std::string ValueWords(const Entry& entry, int32_t value)
{
    const std::string shown = catalogue::Text(entry, value);
    return entry.names.empty() ? shown : shown + " (" + std::to_string(value) + ")";
}

} // namespace cli
