// export and import: profiles that carry one unit's settings to the next.
#include <ostream>

#include "cli/apply.h"
#include "cli/commands.h"
#include "common/statefiles.h"
#include "common/terminaltext.h"
#include "profiles/files.h"
#include "profiles/profile.h"

namespace cli {

using catalogue::Entry;

namespace {

// Reads all settings, builds the whole document in memory and only then writes it, so a failed
// read leaves no partial profile behind.
class ExportCommand : public Command {
public:
    void Define(CLI::App& verb) override
    {
        verb.add_option("FILE", m_file, "Where to write the profile; - or none: standard output");
    }
    int Run(Context& context) override
    {
        if (!context.Connect())
            return kNoConnection;
        const profile::Reading reading = profile::ReadSettings();
        // reading.failed is set when a setting could not be read; the settings gathered so far are
        // then not used.
        if (reading.failed)
            return context.Fail(kDeviceFailed, profile::CannotRead(*reading.failed));
        const std::vector<std::pair<const Entry*, int32_t>>& settings = reading.settings;
        const std::string document = profile::Document(settings, profile::ReadOrigin());

        // Standard output gets the bare document with no report after it, also with --json, so it
        // can be piped straight into import.
        if (m_file.empty() || m_file == "-") {
            context.Out() << document;
            context.Out().flush();
            return kDone;
        }
        // The text goes to a temporary file that is renamed over the target, so a write that fails
        // before the rename leaves an existing profile as it was. whyNot continues a sentence that
        // starts with the file name, hence the joined message.
        if (std::string whyNot; !ostrel::state::WriteFileAtomically(m_file, document, whyNot))
            return context.Fail(kDeviceFailed, ostrel::EscapeForTerminal(m_file + " " + whyNot));
        // JSON carries the file name as given; the text line escapes it for the terminal.
        if (context.Json())
            context.Emit({ { "file", m_file }, { "settings", settings.size() } });
        else
            context.Out() << "exported " << settings.size() << " settings to " << ostrel::EscapeForTerminal(m_file)
                          << '\n';
        return kDone;
    }

private:
    std::string m_file;
};

// Checks the file completely before connecting, then plans against the device and applies. Each
// stage returns early, so a bad profile or a failed plan means no step is applied.
class ImportCommand : public Command {
public:
    void Define(CLI::App& verb) override
    {
        verb.add_option("FILE", m_file, "The profile; - reads standard input")->required();
        verb.add_flag("--dry-run", m_dryRun, "Only show what would change; send nothing");
        verb.add_flag("--save", m_save, "Write the flash when every group applied, also when nothing changed");
    }
    int Run(Context& context) override
    {
        // Used in messages only; ReadInput gets the name as typed, including "-".
        const std::string shown = m_file == "-" ? std::string("standard input") : ostrel::EscapeForTerminal(m_file);
        const files::Loaded loaded = files::ReadInput(m_file);
        if (!loaded.ok)
            return context.Fail(kUsage, "cannot import " + shown + ": " + ostrel::EscapeForTerminal(loaded.error));
        const profile::Checked checked = profile::Check(loaded.content);
        // All problems are reported together, as one text refusal and as a JSON array of key and
        // reason.
        if (!checked.problems.empty()) {
            nlohmann::json problems = nlohmann::json::array();
            for (const profile::Problem& problem : checked.problems)
                problems.push_back({ { "key", problem.key }, { "reason", problem.reason } });
            return context.Fail(kUsage, profile::Refusal(shown, checked.problems), { { "problems", problems } });
        }
        if (!context.Connect())
            return kNoConnection;
        std::vector<Step> steps;
        if (!Plan(context, checked.settings, true, steps))
            return kDeviceFailed;
        // A dry run still needs the connection and the plan, but returns before ApplyAndReport, so
        // --save has no effect with it.
        if (m_dryRun) {
            PrintPlan(context, steps);
            return kDone;
        }
        const Outcome outcome = ApplyAndReport(context, steps, m_save);
        // Unlike set, a failed group gives kPartlyApplied even when no group was applied before
        // it.
        if (!outcome.failed.empty())
            return kPartlyApplied;
        return outcome.saveFailed ? kDeviceFailed : kDone;
    }

private:
    std::string m_file;
    bool m_dryRun = false;
    bool m_save = false;
};

} // namespace

// One text covers both commands. It states exit statuses, the size limit and the JSON fields as
// plain words, so changes to those must be repeated here.
std::string ProfileDetails()
{
    return "A profile is JSON: {\"format\": \"ostrel-profile\", \"version\": 1, \"origin\": {...}, \"settings\": "
           "{KEY: VALUE, ...}}.\n"
           "export writes every setting (never readings, versions or the RTC time) with the BIOS, MCU and\n"
           "library versions and the time it was made. VALUE is a name where the setting has names, else a number.\n"
           "\n"
           "import checks the whole file first: an unknown key, a wrong type or a value out of range refuses it\n"
           "with the key and the reason, and nothing is sent (exit status 2). A profile may hold only some\n"
           "settings. It then compares with the device and sends only what differs, group by group in a fixed\n"
           "order, reading each group back. It stops at the first group that fails and reports applied, failed\n"
           "and skipped groups (exit status 4). --save writes the flash once every group applied, also when\n"
           "nothing had to change: the device cannot read its flash back, so settings that match now say\n"
           "nothing about it. A profile that equals the device changes nothing (\"changed\": false with --json);\n"
           "\"saved\" tells whether the flash was written, \"flash_may_differ\" that it was not.\n"
           "Input files must be regular files of at most 256 KiB.\n"
           "\n"
           "Example: ostrel-cli export unit.json; ostrel-cli import unit.json --dry-run; "
           "ostrel-cli import unit.json --save";
}

std::unique_ptr<Command> MakeExport()
{
    return std::make_unique<ExportCommand>();
}

std::unique_ptr<Command> MakeImport()
{
    return std::make_unique<ImportCommand>();
}

} // namespace cli
