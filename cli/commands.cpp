#include "cli/commands.h"

#include <ostream>
#include <sstream>
#include <vector>

#include "common/terminaltext.h"

#ifndef OSTREL_VERSION
#define OSTREL_VERSION "unknown"
#endif

namespace cli {

namespace {

std::string InfoDetails()
{
    return "Prints the versions of the device library, the BIOS, the microcontroller (MCU), the board (PCB letter),\n"
           "the MCU firmware (DTP) and its boot-loader (BL).";
}

std::string SaveDetails()
{
    return "Writes the device's current (working) settings to its flash, as the window's Save button does.\n"
           "Without it, changes last only until the device restarts.";
}

std::string DefaultsDetails()
{
    return "Restores the factory settings, as the window's Load Default button does. With --save they are\n"
           "also written to the flash in the same run, so they last.";
}

constexpr Verb kVerbs[] = {
    { "info", "Show library, BIOS, MCU, hardware, firmware and boot-loader versions", InfoDetails, MakeInfo },
    { "get", "Show settings and readings (all of them when no key is given)", GetDetails, MakeGet },
    { "set", "Change settings: KEY=VALUE, by number or by name", SetDetails, MakeSet },
    { "save", "Write the current settings to the device's flash", SaveDetails, MakeSave },
    { "defaults", "Load the factory settings (Load Default)", DefaultsDetails, MakeDefaults },
    { "watch", "Show readings at an interval, and events and alarms as they arrive", WatchDetails, MakeWatch },
    { "export", "Write every setting to a profile", ProfileDetails, MakeExport },
    { "import", "Apply a profile: only what differs, group by group", ProfileDetails, MakeImport },
    { "events", "Show the journal of system events and battery alarms", EventsDetails, MakeEvents },
    { "record", "Run a program with every device call recorded to a file", RecordDetails, MakeRecord },
    { "recording", "Work with a recording: to-scenario", RecordingDetails, MakeRecording },
};

constexpr const char* kDescription
    = "Reads and changes the settings of the vehicle computer's microcontroller through its device library,\n"
      "for scripts and fleet tools. Every verb has its own --help.";

constexpr const char* kFooter = "Exit status:\n"
                                "  0  done\n"
                                "  1  the device refused or failed, or standard output could not be written;\n"
                                "     events: there is no journal folder, or part of it was refused\n"
                                "  2  usage: unknown verb, key or value, or a profile that is not valid\n"
                                "  3  cannot connect to the device, or its library libostrel.so is missing\n"
                                "  4  partly applied: not every group of settings took (set, import)\n"
                                "\n"
                                "With --json, standard output carries only JSON; messages of the device library\n"
                                "and errors in words go to standard error.\n"
                                "\n"
                                "Installed from the package, --simulated as the very first argument runs\n"
                                "ostrel-cli on the simulated device library that comes with it, e.g.\n"
                                "'ostrel-cli --simulated info'. Without any device library, --help and\n"
                                "--version still answer; every verb ends with exit status 3.";

bool WantsJson(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--json")
            return true;
    }
    return false;
}

// roff: a backslash is \e; a line starting with a dot or quote would be a request.
std::string Roff(const std::string& plain)
{
    std::string out;
    std::istringstream lines(plain);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && (line[0] == '.' || line[0] == '\''))
            out += "\\&";
        for (char c : line)
            out += c == '\\' ? std::string("\\e") : std::string(1, c);
        out += '\n';
    }
    return out;
}

// Help texts are written for a wide terminal; the manual is read at 80
// columns, 7 of them its indent. A prose line too long for it is joined with
// the lines that continue it and filled again; indented rows wrap under their
// second column (or two further in). A break never falls inside a quoted
// name, whose blanks belong to it, nor between a number and its name.
constexpr size_t kManualWidth = 72;

std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    for (char c : text) {
        if (c == ' ' && !quoted) {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
            continue;
        }
        quoted = quoted != (c == '"');
        word += c;
    }
    if (!word.empty())
        words.push_back(std::move(word));
    std::vector<std::string> kept;
    for (std::string& next : words) {
        const bool named
            = !kept.empty() && next[0] == '"' && kept.back().find_first_not_of("0123456789") == std::string::npos;
        if (named)
            kept.back() += ' ' + next;
        else
            kept.push_back(std::move(next));
    }
    return kept;
}

// The first line keeps its head (indent, or indent and first column); the text
// after it fills lines of kManualWidth, continued at the hanging indent.
void Fill(std::string head, std::string_view text, size_t hang, std::vector<std::string>& lines)
{
    std::string line = std::move(head);
    bool empty = true;
    for (const std::string& word : Words(text)) {
        if (!empty && line.size() + 1 + word.size() > kManualWidth) {
            lines.push_back(std::move(line));
            line = std::string(hang, ' ');
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    lines.push_back(std::move(line));
}

std::string FitToManual(const std::string& plain)
{
    std::vector<std::string> lines;
    std::string paragraph;
    const auto endParagraph = [&] {
        if (!paragraph.empty())
            Fill({}, paragraph, 0, lines);
        paragraph.clear();
    };
    std::istringstream input(plain);
    bool continued = false; // the last prose line was too long: the next one goes on with it
    for (std::string line; std::getline(input, line);) {
        if (!line.empty() && line[0] != ' ' && (continued || line.size() > kManualWidth)) {
            paragraph += (paragraph.empty() ? "" : " ") + line;
            continued = line.size() > kManualWidth;
            continue;
        }
        endParagraph();
        continued = false;
        if (line.size() <= kManualWidth) {
            lines.push_back(line);
            continue;
        }
        const size_t indent = line.find_first_not_of(' ');
        const size_t gap = line.find("  ", indent);
        const size_t column = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
        if (column != std::string::npos && column < kManualWidth / 2)
            Fill(line.substr(0, column), line.substr(column), column, lines);
        else
            Fill(line.substr(0, indent), line.substr(indent), indent + 2, lines);
    }
    endParagraph();
    std::string out;
    for (const std::string& line : lines)
        out += line + '\n';
    return out;
}

} // namespace

int& ProgramStdout()
{
    static int fd = -1;
    return fd;
}

std::span<const Verb> Verbs()
{
    return kVerbs;
}

std::string ManPage(CLI::App& app)
{
    std::string page = ".TH OSTREL-CLI 1 \"\" \"ostrel-cli " OSTREL_VERSION "\" \"User Commands\"\n"
                       ".SH NAME\nostrel-cli \\- settings, readings and profiles of the vehicle computer's "
                       "microcontroller\n"
                       ".SH SYNOPSIS\n.B ostrel-cli\n[\\fB\\-\\-json\\fR] \\fIVERB\\fR [\\fIARGS\\fR...]\n"
                       ".SH DESCRIPTION\n.nf\n"
        + Roff(FitToManual(app.help())) + ".fi\n.SH VERBS\n";
    for (const Verb& verb : Verbs()) {
        CLI::App* sub = app.get_subcommand(std::string(verb.name));
        page += ".SS " + std::string(verb.name) + "\n.nf\n" + Roff(FitToManual(sub->help(app.get_name()))) + ".fi\n";
    }
    page += ".SH ENVIRONMENT\nThe simulated device library reads \\fBOSTREL_SIM_FLASH\\fR (its flash file), "
            "\\fBOSTREL_SIM_SCENARIO\\fR (a scenario, or a recording to replay) and \\fBOSTREL_SIM_SPEED\\fR (how "
            "much faster its clock runs).\n"
            ".PP\n\\fBOSTREL_JOURNAL_DIR\\fR names the folder of the event journal instead of the state folder.\n";
    return page;
}

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    bool json = false;
    bool man = false;
    CLI::App app(kDescription, "ostrel-cli");
    app.set_version_flag("--version", "ostrel-cli " OSTREL_VERSION);
    app.add_flag("--json", json, "Put only JSON on standard output: one document, one line per record for watch");
    app.get_formatter()->label("SUBCOMMAND", "VERB");
    app.add_flag("--man", man, "Print the manual page")->group("");
    app.footer(kFooter);
    app.require_subcommand(0, 1);

    std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
    for (const Verb& verb : Verbs()) {
        CLI::App* sub = app.add_subcommand(std::string(verb.name), std::string(verb.summary));
        sub->fallthrough();
        sub->group("Verbs");
        sub->footer(verb.details());
        auto command = verb.make();
        command->Define(*sub);
        commands.emplace_back(sub, std::move(command));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, out, err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, out, err);
    } catch (const CLI::ParseError& e) {
        Context context(out, err, WantsJson(argc, argv));
        return context.Fail(kUsage, ostrel::EscapeForTerminal(e.what()) + " (see ostrel-cli --help)");
    }
    if (man) {
        out << ManPage(app);
        return kDone;
    }
    for (auto& [sub, command] : commands) {
        if (sub->parsed()) {
            Context context(out, err, json);
            return command->Run(context);
        }
    }
    Context context(out, err, json);
    return context.Fail(kUsage, "no verb given (see ostrel-cli --help)");
}

} // namespace cli
