/*
 * Turns the last poll's snapshot and the running counters into one text in Prometheus's format,
 * and fixes the order in which polls and counters index the catalogue. RenderMetrics writes it
 * family by family: Header opens one, Sample adds a line, and Label builds an escaped label.
 * PolledEntries lists readings and settings, and PolledGetters reduces them to distinct getters;
 * the counter vectors, the poll and the rendering share that second list's indices. Both lists are
 * built once, on first use, and stay fixed.
 */
#include "monitord/metrics.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "common/terminaltext.h"

namespace monitord {

namespace {

// Ten significant digits hide the noise that scaling leaves in a double and still hold every
// int32_t in full: 12345 scaled by 0.001 prints as 12.345, and 2147483647 keeps all its digits.
std::string Number(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.10g", value);
    return text;
}

// Works in integers, so a time since the epoch loses no digit: 1700000000123 gives 1700000000.123,
// and 5 gives 0.005 thanks to the zero padding. Takes ms of zero or more, as the remainder of a
// negative one would bring a sign of its own.
std::string Seconds(int64_t ms)
{
    char text[40];
    std::snprintf(text, sizeof text, "%" PRId64 ".%03d", ms / 1000, static_cast<int>(ms % 1000));
    return text;
}

void Header(std::string& out, std::string_view name, std::string_view type, std::string_view help)
{
    out.append("# HELP ").append(name).append(" ").append(help).append("\n");
    out.append("# TYPE ").append(name).append(" ").append(type).append("\n");
}

// labels comes ready made, its values already escaped by Label; an empty one leaves out the braces
// altogether.
void Sample(std::string& out, std::string_view name, std::string_view labels, const std::string& value)
{
    out.append(name);
    if (!labels.empty())
        out.append("{").append(labels).append("}");
    out.append(" ").append(value).append("\n");
}

std::string Label(std::string_view name, std::string_view value)
{
    return std::string(name) + "=\"" + EscapeLabelValue(value) + "\"";
}

} // namespace

// The vectors get their full size here because atomics can be neither copied nor moved, which
// rules out growing them later. Slot i belongs to PolledGetters()[i].
Counters::Counters()
    : readFailures(PolledGetters().size())
    , implausibleReads(PolledGetters().size())
{
}

// The pointers lead into catalogue::Entries(), so they hold only as long as its entries stay in
// place.
const std::vector<const catalogue::Entry*>& PolledEntries()
{
    static const std::vector<const catalogue::Entry*> entries = [] {
        std::vector<const catalogue::Entry*> list;
        for (const auto kind : { catalogue::Kind::Reading, catalogue::Kind::Setting })
            for (const auto& entry : catalogue::Entries())
                if (entry.kind == kind)
                    list.push_back(&entry);
        return list;
    }();
    return entries;
}

// Keeps the order of first appearance: entries whose getters are A, B, A give A, B. Monitor::Poll
// and the counters index by position in this list.
const std::vector<const catalogue::Getter*>& PolledGetters()
{
    static const std::vector<const catalogue::Getter*> getters = [] {
        std::vector<const catalogue::Getter*> list;
        for (const auto* entry : PolledEntries())
            if (std::find(list.begin(), list.end(), entry->getter) == list.end())
                list.push_back(entry->getter);
        return list;
    }();
    return getters;
}

// Cuts the value at line feeds and tabs, so that EscapeForTerminal sees only the pieces between,
// and puts the two back in the format's own way.
std::string EscapeLabelValue(std::string_view value)
{
    // Control characters as the command line shows them ("\x1b"), so that no
    // terminal acts on a scraped value; line feeds and tabs stay as the format has them.
    std::string out;
    out.reserve(value.size());
    size_t start = 0;
    for (;;) {
        // With no separator left, find_first_of gives npos and the minimum makes this the last
        // piece. A value that ends in a line feed gets an empty last piece, so the loop still
        // ends.
        const size_t end = std::min(value.find_first_of("\n\t", start), value.size());
        // Terminal escaping comes first and its backslashes are then doubled: an ESC byte becomes
        // \x1b and goes out as \\x1b, which a parser reads back as \x1b. In the other order single
        // backslashes would be left, and the format defines no escape with an x.
        for (const char c : ostrel::EscapeForTerminal(value.substr(start, end - start))) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else
                out += c;
        }
        if (end == value.size())
            return out;
        out += value[end] == '\n' ? "\\n" : "\t";
        start = end + 1;
    }
}

VersionTexts UnreadVersions()
{
    VersionTexts versions;
    for (const auto& entry : catalogue::Entries())
        if (entry.kind == catalogue::Kind::Version)
            versions.emplace_back(&entry, std::nullopt);
    return versions;
}

std::optional<std::string> ReadVersion(const catalogue::Entry& entry)
{
    // A text entry does not go through its getter: catalogue::ReadBiosVersion fetches it. The
    // others are read by their getter and put into words by catalogue::Text.
    if (entry.format == catalogue::Format::Text)
        return catalogue::ReadBiosVersion();
    const auto outs = catalogue::Read(*entry.getter);
    if (!outs)
        return std::nullopt;
    return catalogue::Text(entry, *outs);
}

std::string SettingMetricName(const catalogue::Entry& entry)
{
    // The suffix belongs to the base unit, so a sample under this name has to be multiplied by
    // BaseUnitOf(entry).scale, as RenderMetrics does.
    return "ostrel_setting_" + std::string(entry.key) + std::string(catalogue::BaseUnitOf(entry).suffix);
}

bool ShowsStates(const catalogue::Entry& entry)
{
    // An entry without names is a plain number. One with names shows states unless it is a reading
    // named exactly 0 and then 1; names for 0, 1 and 2 give states, and so does any named setting.
    if (entry.names.empty())
        return false;
    if (entry.kind == catalogue::Kind::Setting)
        return true;
    // "ignition_on", "digital_input_high": the name says what 1 means.
    return !(entry.names.size() == 2 && entry.names[0].value == 0 && entry.names[1].value == 1);
}

namespace {

// One series per named value, 1 for the current one; a value the names do
// not hold shows none, as a failed read does.
void States(std::string& out, std::string_view name, const catalogue::Entry& entry, std::optional<int32_t> value)
{
    if (!value || !catalogue::NameOf(entry, *value))
        return;
    // Each state gets a line, not just the current one, so a change moves the 1 and leaves no old
    // series behind: names for 0, 1 and 2 with the value 1 give 0, 1, 0.
    for (const catalogue::Name& state : entry.names)
        Sample(out, name, Label("state", state.text), state.value == *value ? "1" : "0");
}

} // namespace

std::string RenderMetrics(const Snapshot& snapshot, const Counters& counters)
{
    std::string out;
    out.reserve(16384);

    Header(out, "ostrel_device_up", "gauge", "1 while the device answers, 0 while it is lost.");
    Sample(out, "ostrel_device_up", "", snapshot.deviceUp ? "1" : "0");

    // Labelled by the version entries' keys: library, bios, mcu, hardware (the PCB), ...
    Header(out, "ostrel_device_info", "gauge", "The device's versions as labels, empty where not read.");
    std::string versions;
    for (const auto& [entry, text] : snapshot.versions) {
        std::string_view label = entry->key;
        if (label.ends_with("_version"))
            label.remove_suffix(std::string_view("_version").size());
        versions += (versions.empty() ? "" : ",") + Label(label, text.value_or(""));
    }
    Sample(out, "ostrel_device_info", versions, "1");

    // Readings, named by the catalogue: a value whose last read failed is left
    // out, never shown as 0. Readings that share a name are one family, each
    // labelled by its key, under one header.
    const auto& values = snapshot.values;
    // Runs parallel to values: names[i] belongs to values[i]. A setting gets an empty name, which
    // the loops over readings skip.
    std::vector<std::string> names;
    for (const auto& [entry, value] : values)
        names.push_back(entry->kind == catalogue::Kind::Reading ? catalogue::MetricName(*entry) : "");
    for (size_t i = 0; i < values.size(); ++i) {
        // A family is written whole at its first member, as the format wants its lines together.
        // With names a, b, a, index 0 writes both a lines, and index 2 finds its name earlier in
        // the list and is skipped.
        if (names[i].empty()
            || std::find(names.begin(), names.begin() + static_cast<ptrdiff_t>(i), names[i])
                != names.begin() + static_cast<ptrdiff_t>(i))
            continue;
        Header(out, names[i], "gauge", values[i].first->metric.help);
        for (size_t j = i; j < values.size(); ++j) {
            const auto& [entry, value] = values[j];
            if (names[j] != names[i] || !value)
                continue;
            if (ShowsStates(*entry)) {
                States(out, names[i], *entry, value);
                continue;
            }
            const std::string labels
                = entry->metric.labelName.empty() ? "" : Label(entry->metric.labelName, entry->key);
            Sample(out, names[i], labels, Number(*value * catalogue::BaseUnitOf(*entry).scale));
        }
    }
    for (const auto& [entry, value] : snapshot.values) {
        if (entry->kind != catalogue::Kind::Setting)
            continue;
        const std::string name = SettingMetricName(*entry);
        std::string help = "Setting \"" + std::string(entry->label) + "\"";
        if (ShowsStates(*entry))
            help += ": 1 for the state it is in, 0 for the others.";
        else
            help += entry->unit.empty() ? " as the device reports it." : " in " + std::string(entry->unit) + ".";
        Header(out, name, "gauge", help);
        if (ShowsStates(*entry))
            States(out, name, *entry, value);
        else if (value)
            Sample(out, name, "", Number(*value * catalogue::BaseUnitOf(*entry).scale));
    }

    Header(out, "ostrel_system_events_total", "counter", "System events the device reported, by event.");
    // Events that never came are written as 0, so that the first one shows as an increase.
    for (size_t i = 0; i < kSystemEventNames.size(); ++i)
        Sample(out, "ostrel_system_events_total", Label("event", kSystemEventNames[i]),
            std::to_string(counters.systemEvents[i].load()));
    Header(out, "ostrel_battery_alarms_total", "counter", "Battery alarms the device reported, by condition.");
    for (size_t i = 0; i < kBatteryAlarmNames.size(); ++i)
        Sample(out, "ostrel_battery_alarms_total", Label("alarm", kBatteryAlarmNames[i]),
            std::to_string(counters.batteryAlarms[i].load()));
    // With the counters' own labels, so that the two join.
    Header(out, "ostrel_last_system_event_timestamp_seconds", "gauge",
        "When each system event last came, in seconds since the epoch.");
    // A stored 0 means never, and then no sample is written rather than a date in 1970.
    for (size_t i = 0; i < kSystemEventNames.size(); ++i)
        if (const int64_t ms = counters.lastSystemEventMs[i].load())
            Sample(
                out, "ostrel_last_system_event_timestamp_seconds", Label("event", kSystemEventNames[i]), Seconds(ms));
    Header(out, "ostrel_last_battery_alarm_timestamp_seconds", "gauge",
        "When each battery alarm condition last came, in seconds since the epoch.");
    for (size_t i = 0; i < kBatteryAlarmNames.size(); ++i)
        if (const int64_t ms = counters.lastBatteryAlarmMs[i].load())
            Sample(
                out, "ostrel_last_battery_alarm_timestamp_seconds", Label("alarm", kBatteryAlarmNames[i]), Seconds(ms));
    Header(out, "ostrel_callbacks_total", "counter", "Calls of the device's two callbacks, whatever their code.");
    Sample(out, "ostrel_callbacks_total", "callback=\"system_event\"",
        std::to_string(counters.systemEventCallbacks.load()));
    Sample(out, "ostrel_callbacks_total", "callback=\"battery_alarm\"",
        std::to_string(counters.batteryAlarmCallbacks.load()));

    Header(out, "ostrel_read_failures_total", "counter", "Device reads that failed, by device function.");
    const auto& getters = PolledGetters();
    for (size_t i = 0; i < getters.size(); ++i)
        Sample(out, "ostrel_read_failures_total", Label("function", getters[i]->function),
            std::to_string(counters.readFailures[i].load()));
    Header(out, "ostrel_polls_total", "counter", "Polls of the device's readings and settings.");
    Sample(out, "ostrel_polls_total", "", std::to_string(counters.polls.load()));
    Header(out, "ostrel_device_lost_total", "counter", "Times the device stopped answering.");
    Sample(out, "ostrel_device_lost_total", "", std::to_string(counters.deviceLost.load()));

    // Freshness: a gauge of the last poll, not a histogram, as there is one
    // poll an interval and a scrape sees each.
    Header(out, "ostrel_last_poll_timestamp_seconds", "gauge",
        "When the last poll ended, in seconds since the epoch; it ages while a poll hangs.");
    if (snapshot.lastPollMs)
        Sample(out, "ostrel_last_poll_timestamp_seconds", "", Seconds(snapshot.lastPollMs));
    Header(out, "ostrel_last_successful_poll_timestamp_seconds", "gauge",
        "When the last poll that read at least half of the device's functions ended, in seconds since the epoch.");
    if (snapshot.lastGoodPollMs)
        Sample(out, "ostrel_last_successful_poll_timestamp_seconds", "", Seconds(snapshot.lastGoodPollMs));
    Header(out, "ostrel_poll_duration_seconds", "gauge", "How long the last poll took.");
    // Tests lastPollMs, not the duration, as a poll that took 0 ms is a real result.
    if (snapshot.lastPollMs)
        Sample(out, "ostrel_poll_duration_seconds", "", Seconds(snapshot.pollDurationMs));
    Header(out, "ostrel_poll_reads", "gauge",
        "Device functions the last poll read, by result; an implausible value is a failed read.");
    if (snapshot.lastPollMs) {
        Sample(out, "ostrel_poll_reads", "result=\"ok\"", std::to_string(snapshot.pollReadsOk));
        Sample(out, "ostrel_poll_reads", "result=\"failed\"", std::to_string(snapshot.pollReadsFailed));
    }
    Header(out, "ostrel_reading_timestamp_seconds", "gauge",
        "When each reading was last read well, in seconds since the epoch; its value is exposed until the device is "
        "lost or lost_after polls in a row miss it.");
    // readMs may be shorter than values: Monitor::EnterLost publishes values without it, and the
    // second bound then ends the loop at once. A time can outlast its value, since Poll clears
    // only the value after too many misses.
    for (size_t i = 0; i < values.size() && i < snapshot.readMs.size(); ++i)
        if (!names[i].empty() && snapshot.readMs[i])
            Sample(out, "ostrel_reading_timestamp_seconds", Label("reading", values[i].first->key),
                Seconds(snapshot.readMs[i]));
    Header(out, "ostrel_implausible_reads_total", "counter",
        "Device reads that delivered a value outside the catalogue's range, by device function; never exposed.");
    for (size_t i = 0; i < getters.size(); ++i)
        Sample(out, "ostrel_implausible_reads_total", Label("function", getters[i]->function),
            std::to_string(counters.implausibleReads[i].load()));
    return out;
}

} // namespace monitord
