// events: the event journal, oldest first. Everything in it came from a file
// that others may have written, so words are shown escaped.
#include <algorithm>
#include <ostream>

#include "cli/commands.h"
#include "common/terminaltext.h"
#include "journal/journal.h"

namespace cli {

namespace {

namespace journal = ostrel::journal;

// A Dropped record gets fixed words in place of its conditions. Otherwise the conditions are
// escaped one by one and joined with commas; a record without any gives "-", so the column is not
// left blank.
std::string Conditions(const journal::Record& record)
{
    if (record.kind == journal::Kind::Dropped)
        return "records lost to a full queue";
    std::string words;
    for (const std::string& condition : record.conditions)
        words += (words.empty() ? "" : ", ") + ostrel::EscapeForTerminal(condition);
    return words.empty() ? "-" : words;
}

// Works in two passes: the first builds the rows as text and finds the widest cell of each padded
// column, the second prints. Cells are escaped before they are measured, so an escape such as \x1b
// counts as the four bytes it prints.
void PrintRecords(std::ostream& out, const std::vector<journal::Record>& records)
{
    struct Row {
        std::string time, kind, code, conditions, program;
    };
    std::vector<Row> rows;
    size_t kindWidth = 0, codeWidth = 0, conditionsWidth = 0;
    for (const journal::Record& record : records) {
        Row row { journal::FormatLocalTime(record.time), std::string(journal::KindName(record.kind)),
            std::to_string(record.code), Conditions(record), ostrel::EscapeForTerminal(record.program) };
        kindWidth = std::max(kindWidth, row.kind.size());
        codeWidth = std::max(codeWidth, row.code.size());
        conditionsWidth = std::max(conditionsWidth, row.conditions.size());
        rows.push_back(std::move(row));
    }
    for (const Row& row : rows) {
        // The code is padded on the left, so numbers line up at their last digit: with 2 and 15 in
        // the column, 2 gets one extra leading space. The program comes last and needs no padding.
        out << row.time << "  " << row.kind << std::string(kindWidth - row.kind.size() + 2, ' ')
            << std::string(codeWidth - row.code.size(), ' ') << row.code << "  " << row.conditions
            << std::string(conditionsWidth - row.conditions.size() + 2, ' ') << row.program << '\n';
    }
    out.flush();
}

// Define must run before Run: it binds m_since to the option and sets m_sinceGiven, which Run
// dereferences. The object must also outlive parsing, since CLI11 writes the argument into
// m_since.
class EventsCommand : public Command {
public:
    void Define(CLI::App& verb) override
    {
        m_sinceGiven = verb.add_option("--since", m_since, "Only what arrived at or after TIME (see below)");
    }

    int Run(Context& context) override
    {
        std::optional<journal::TimePoint> since;
        // Given but empty is a mistake, not "no filter".
        if (m_sinceGiven->count() > 0) {
            // The current time is passed in as the point from which a span such as 2h counts back.
            since = journal::ParseTime(
                m_since, std::chrono::time_point_cast<std::chrono::milliseconds>(journal::Clock::now()));
            if (!since)
                return context.Fail(kUsage,
                    "--since: \"" + ostrel::EscapeForTerminal(m_since)
                        + "\" is not a time (see ostrel-cli events --help)");
        }
        std::string whyNot;
        const auto directory = journal::DefaultDirectory(&whyNot);
        // An empty path means there is no folder to read; whyNot then holds the reason.
        if (directory.empty())
            return context.Fail(kDeviceFailed, "no event journal: " + ostrel::EscapeForTerminal(whyNot));

        const journal::ReadResult read = journal::Read(directory, since);
        // Notes go to standard error in both modes, so with --json standard output holds the
        // document alone.
        for (const std::string& problem : read.problems)
            context.Note("journal: " + ostrel::EscapeForTerminal(problem));
        // Skipped lines are counted but do not change the exit status; only problems do.
        if (read.skippedLines > 0)
            context.Note("journal: skipped " + std::to_string(read.skippedLines)
                + (read.skippedLines == 1 ? " line" : " lines") + " that could not be read (torn or not a record)");

        // Records from what passed are still shown; what was refused makes the run fail.
        const int status = read.problems.empty() ? kDone : kDeviceFailed;
        if (context.Json()) {
            nlohmann::json records = nlohmann::json::array();
            for (const journal::Record& record : read.records)
                records.push_back(RecordJson(record));
            // The problems go in without terminal escaping: JSON quoting deals with control
            // characters, and Emit replaces bytes that are not UTF-8.
            nlohmann::json document
                = { { "records", records }, { "skipped_lines", read.skippedLines }, { "problems", read.problems } };
            // Has the shape of the error that Fail reports, but sits beside the records; calling
            // Fail here would emit a second document.
            if (status != kDone)
                document["error"] = { { "message", "the journal is not wholly ours" }, { "exit_code", status } };
            context.Emit(document);
        } else if (read.records.empty()) {
            // Shows the resolved time, so --since 2h is answered with the moment it stood for.
            // With --json this case gives an empty records array instead.
            context.Out() << "no events" << (since ? " since " + journal::FormatLocalTime(*since) : "") << '\n';
            context.Out().flush();
        } else {
            PrintRecords(context.Out(), read.records);
        }
        return status;
    }

private:
    std::string m_since;
    // Owned by the CLI11 app, so it is not deleted here.
    CLI::Option* m_sinceGiven = nullptr;
};

} // namespace

// Parses back the line that ToJsonLine writes, so field names and layout are defined there alone.
// parse throws if that line is not valid JSON.
nlohmann::json RecordJson(const journal::Record& record)
{
    return nlohmann::json::parse(journal::ToJsonLine(record));
}

std::string EventsDetails()
{
    // States the exit statuses and JSON keys that Run produces, so a change to either in Run needs
    // one here.
    return "Prints the event journal: every system event and battery alarm that the window or 'ostrel-cli watch'\n"
           "received, oldest first, one line each: time, kind, code, conditions, program. The journal is\n"
           "events.jsonl in $XDG_STATE_HOME/ostrel-utility (else ~/.local/state/ostrel-utility), with its\n"
           "rotated files; OSTREL_JOURNAL_DIR names another folder (an absolute path). Lines that cannot be read,\n"
           "such as the torn last line of a program that was killed, are skipped and counted on standard error.\n"
           "What the journal's writer would refuse is not read: a folder that is a link, another user's or\n"
           "writable by others, a file that is a link or another user's; it is named on standard error and\n"
           "the exit status is 1.\n"
           "\n"
           "TIME is local time such as 2024-05-14T07:58:06, 2024-05-14 07:58 or 2024-05-14 (midnight), with an\n"
           "optional fraction and zone (Z, +02:00); or a span back from now: 90s, 15m, 2h, 7d.\n"
           "Anything else is refused (exit status 2).\n"
           "\n"
           "With --json: one document, {\"records\": [...], \"skipped_lines\": N, \"problems\": [...]}, each\n"
           "record as the journal holds it and as 'watch --json' prints it:\n"
           "  {\"time\": ..., \"kind\": \"system_event\", \"code\": 2, \"conditions\": [\"Lower voltage\"], "
           "\"program\": \"ostrel-cli\"}";
}

// EventsCommand is local to this file, so other code gets it only as a Command from here.
std::unique_ptr<Command> MakeEvents()
{
    return std::make_unique<EventsCommand>();
}

} // namespace cli
