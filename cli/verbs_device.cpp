// info, get, set, save, defaults: one device call or a few, and their report.
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "cli/apply.h"
#include "cli/commands.h"
#include "cli/values.h"
#include "common/terminaltext.h"
#include "device/ostrel.h"

namespace cli {

using catalogue::Entry;
using catalogue::Kind;

namespace {

// Kinds other than Setting and Reading fall through to "version".
std::string KindName(Kind kind)
{
    return kind == Kind::Setting ? "setting" : kind == Kind::Reading ? "reading" : "version";
}

// Builds the key list for the help texts, one row per catalogue entry in catalogue order. With
// settingsOnly the readings and versions are left out, as set refuses them.
std::string KeyTable(bool settingsOnly)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Entry& entry : catalogue::Entries()) {
        if (settingsOnly && entry.kind != Kind::Setting)
            continue;
        std::string about = KindName(entry.kind) + ", \"" + std::string(entry.label) + "\"";
        if (!entry.unit.empty())
            about += ", " + std::string(entry.unit);
        // Allowed values are listed for settings alone, since the other kinds cannot be given a
        // value.
        if (entry.kind == Kind::Setting)
            about += ": " + catalogue::Allowed(entry);
        rows.emplace_back("  " + std::string(entry.key), about);
    }
    std::ostringstream table;
    PrintColumns(table, rows);
    return table.str();
}

// Prints values as "key  text" rows or as {"values": {...}}; 1 when a read failed.
int ReportValues(Context& context, const std::vector<Value>& values)
{
    // One failed read does not end the report: the failed value still gets its row and JSON
    // member, and the remaining values are shown too.
    bool failed = false;
    nlohmann::json document = nlohmann::json::object();
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Value& value : values) {
        failed = failed || !value.ok;
        document[std::string(value.entry->key)] = ValueJson(value);
        rows.emplace_back(std::string(value.entry->key), ValueWords(value));
    }
    if (context.Json())
        context.Emit({ { "values", document } });
    else
        PrintColumns(context.Out(), rows);
    // Failures are noted after the report and in both output modes, so the table or JSON stays in
    // one piece. A value that is not ok must have an entry with a getter, which is dereferenced
    // here for its function name.
    for (const Value& value : values) {
        if (!value.ok)
            context.Note("cannot read " + std::string(value.entry->key) + " ("
                + std::string(value.entry->getter->function) + " failed)");
    }
    return failed ? kDeviceFailed : kDone;
}

// Takes no options and reports every catalogue entry of kind Version through the same ReadValues
// and ReportValues path as get.
class InfoCommand : public Command {
public:
    void Define(CLI::App&) override { }
    int Run(Context& context) override
    {
        // The BIOS and the library answer before the connection is made, as in the window.
        std::vector<const Entry*> entries;
        for (const Entry& entry : catalogue::Entries()) {
            if (entry.kind == Kind::Version)
                entries.push_back(&entry);
        }
        if (!context.Connect())
            return kNoConnection;
        return ReportValues(context, ReadValues(entries));
    }
};

// Resolves all keys to catalogue entries before connecting, so a mistyped key ends the run without
// touching the device. Entries are read in the order given. A key given twice yields two rows in
// the text report but one member in the JSON object, which is indexed by key.
class GetCommand : public Command {
public:
    void Define(CLI::App& verb) override
    {
        verb.add_option("KEY", m_keys, "Keys to show; all settings and readings when none");
    }
    int Run(Context& context) override
    {
        std::vector<const Entry*> entries;
        for (const std::string& key : m_keys) {
            const Entry* entry = catalogue::Find(key);
            if (!entry)
                return context.Fail(
                    kUsage, "unknown key \"" + ostrel::EscapeForTerminal(key) + "\" (see ostrel-cli get --help)");
            entries.push_back(entry);
        }
        // No KEY at all means settings and readings. Versions are left to info, though a version
        // key named explicitly is accepted above.
        if (entries.empty()) {
            for (const Entry& entry : catalogue::Entries()) {
                if (entry.kind != Kind::Version)
                    entries.push_back(&entry);
            }
        }
        if (!context.Connect())
            return kNoConnection;
        return ReportValues(context, ReadValues(entries));
    }

private:
    std::vector<std::string> m_keys;
};

// Works in two phases: every KEY=VALUE is checked and all problems are collected, then the device
// is contacted, the steps are planned and applied. A single bad pair therefore keeps the good ones
// from being sent.
class SetCommand : public Command {
public:
    void Define(CLI::App& verb) override
    {
        verb.add_option("KEY=VALUE", m_pairs, "Settings to change")->required();
        verb.add_flag("--save", m_save, "Also write the flash when every setting took");
    }
    int Run(Context& context) override
    {
        std::vector<std::pair<const Entry*, int32_t>> settings;
        // Catalogue entries already named in this run, compared by address.
        std::set<const Entry*> seen;
        std::vector<std::string> problems;
        for (const std::string& pair : m_pairs) {
            // Splits at the first '=', so "watchdog=Enable" has eq 8, key "watchdog" and value
            // "Enable", and a later '=' belongs to the value. Without '=' the key is the whole
            // argument.
            const size_t eq = pair.find('=');
            const std::string key = pair.substr(0, eq);
            const Entry* entry = catalogue::Find(key);
            const std::string shown = "\"" + ostrel::EscapeForTerminal(key) + "\"";
            // The order of these tests matters: the missing '=' comes first because eq + 1 would
            // wrap to 0 below, and the null entry is ruled out before its kind is read.
            if (eq == std::string::npos) {
                problems.push_back("\"" + ostrel::EscapeForTerminal(pair) + "\": expected KEY=VALUE");
            } else if (!entry) {
                problems.push_back(shown + ": unknown key");
            } else if (entry->kind != Kind::Setting) {
                // The entry is marked as seen before its value is parsed, so a repeated key is
                // reported even when its first value was wrong.
                problems.push_back(shown + ": a " + KindName(entry->kind) + ", not a setting");
            } else if (!seen.insert(entry).second) {
                problems.push_back(shown + ": given twice");
            } else {
                const std::string given = pair.substr(eq + 1);
                const auto value = catalogue::ParseValue(*entry, given);
                // Text that does not parse and a number out of range get the same message, which
                // lists what is allowed.
                if (!value || !catalogue::InRange(*entry, *value))
                    problems.push_back(shown + ": \"" + ostrel::EscapeForTerminal(given) + "\" is not one of "
                        + catalogue::Allowed(*entry));
                else
                    settings.emplace_back(entry, *value);
            }
        }
        if (!problems.empty()) {
            std::string message = "nothing was sent:";
            for (const std::string& problem : problems)
                message += "\n  " + problem;
            return context.Fail(kUsage, message);
        }
        if (!context.Connect())
            return kNoConnection;
        std::vector<Step> steps;
        // A plan that cannot be made ends the run before any step is applied.
        if (!Plan(context, settings, false, steps))
            return kDeviceFailed;
        const Outcome outcome = ApplyAndReport(context, steps, m_save);
        // When a group failed, the status depends on whether an earlier one took: one applied and
        // one failed gives kPartlyApplied, none applied gives kDeviceFailed. If all took but the
        // flash write failed, the result is kDeviceFailed as well.
        if (!outcome.failed.empty())
            return outcome.applied.empty() ? kDeviceFailed : kPartlyApplied;
        return outcome.saveFailed ? kDeviceFailed : kDone;
    }

private:
    std::vector<std::string> m_pairs;
    bool m_save = false;
};

// One whole-device call and the window's status texts for it.
struct WholeDeviceCall {
    // Returns 1 on success; DeviceCommand treats any other result as failure.
    int32_t (*call)();
    const char* success;
    const char* failure;
    const char* field; // true in the JSON answer once it took
};

constexpr WholeDeviceCall kLoadDefault { ::SetLoadDefault, "Load Default Success.", "Load Default Failed!!!",
    "defaults_loaded" };
constexpr WholeDeviceCall kFlashUpdate { ::SetFlashUpdate, "Update Flash Success.", "Update Flash Failed!!!", "saved" };

// A whole-device command; with --save (where offered) the flash is written in
// the same run, since the next run would start from the flash again.
class DeviceCommand : public Command {
public:
    // Copies the call. offerSave decides whether Define registers --save; without it m_save stays
    // false and Run makes just the one call.
    DeviceCommand(const WholeDeviceCall& call, bool offerSave)
        : m_call(call)
        , m_offerSave(offerSave)
    {
    }
    void Define(CLI::App& verb) override
    {
        if (m_offerSave)
            verb.add_flag("--save", m_save, "Also write them to the flash");
    }
    int Run(Context& context) override
    {
        if (!context.Connect())
            return kNoConnection;
        // The flash update must come last, so that it stores what the first call has just loaded.
        std::vector<WholeDeviceCall> calls { m_call };
        if (m_save)
            calls.push_back(kFlashUpdate);
        nlohmann::json done = nlohmann::json::object();
        // Stops at the first failure. If nothing succeeded before it, only the message is
        // reported; otherwise the JSON also says how far the run got, for example
        // {"defaults_loaded": true, "saved": false}.
        for (const WholeDeviceCall& call : calls) {
            if (call.call() != 1) {
                if (done.empty())
                    return context.Fail(kDeviceFailed, call.failure);
                done[call.field] = false;
                return context.Fail(kDeviceFailed, call.failure, done);
            }
            done[call.field] = true;
            // Text mode reports each success as it happens, so a later failure does not hide it.
            // JSON is held back until the end to give one document.
            if (!context.Json())
                context.Out() << call.success << '\n';
        }
        if (context.Json())
            context.Emit(done);
        else
            context.Out().flush();
        return kDone;
    }

private:
    WholeDeviceCall m_call;
    bool m_offerSave;
    bool m_save = false;
};

} // namespace

// Lists all kinds, since get also accepts version keys.
std::string GetDetails()
{
    return "Settings show what the device works with now (not necessarily its flash); readings are measured.\n"
           "Names and texts are the window's. Versions are shown by 'info' or by their key.\n\nKeys:\n"
        + KeyTable(false);
}

// The settings table comes from the catalogue, so names and allowed values follow it; the prose
// above it must be kept in step with SetCommand by hand.
std::string SetDetails()
{
    return "VALUE is a number or one of the names below (case and blanks do not matter: \"20 sec\" is \"20 Sec\").\n"
           "Settings that one Set function writes together are read first and sent again unchanged.\n"
           "Setting the alarm time also sets the device clock to this computer's local time first, as the\n"
           "window's Set button does. Each changed group is read back; nothing is sent when any KEY=VALUE is\n"
           "wrong. Exit status 1 when nothing took, 4 when some groups took and others did not.\n\n"
           "Settings:\n"
        + KeyTable(true) + "\nExample: ostrel-cli set watchdog=Enable watchdog_interval=60 --save";
}

std::unique_ptr<Command> MakeInfo()
{
    return std::make_unique<InfoCommand>();
}

std::unique_ptr<Command> MakeGet()
{
    return std::make_unique<GetCommand>();
}

std::unique_ptr<Command> MakeSet()
{
    return std::make_unique<SetCommand>();
}

// The flash write is itself the command here, so no --save is offered.
std::unique_ptr<Command> MakeSave()
{
    return std::make_unique<DeviceCommand>(kFlashUpdate, false);
}

std::unique_ptr<Command> MakeDefaults()
{
    return std::make_unique<DeviceCommand>(kLoadDefault, true);
}

} // namespace cli
