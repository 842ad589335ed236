// The command map: every verb of ostrel-cli is one row here, with its own
// arguments, its help text and its Run. Adding a verb is one Command class and
// one row in Verbs().
#pragma once

#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

#include "cli/context.h"

namespace ostrel::journal {
struct Record;
}

namespace cli {

class Command {
public:
    virtual ~Command() = default;
    // Adds the verb's own options and arguments to its subcommand.
    virtual void Define(CLI::App& verb) = 0;
    virtual int Run(Context& context) = 0;
};

struct Verb {
    std::string_view name;
    std::string_view summary; // one line, in the list of verbs
    // Under the verb's own --help and in the manual; may be built from the catalogue.
    std::string (*details)();
    std::unique_ptr<Command> (*make)();
};

std::span<const Verb> Verbs();

// The whole program after the standard streams are set up; returns the exit status.
int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// The manual page (roff), from the same help texts.
std::string ManPage(CLI::App& app);

// The verbs, each in its own source file.
std::unique_ptr<Command> MakeInfo();
std::unique_ptr<Command> MakeGet();
std::unique_ptr<Command> MakeSet();
std::unique_ptr<Command> MakeSave();
std::unique_ptr<Command> MakeDefaults();
std::unique_ptr<Command> MakeWatch();
std::unique_ptr<Command> MakeExport();
std::unique_ptr<Command> MakeImport();
std::unique_ptr<Command> MakeEvents();
std::unique_ptr<Command> MakeRecord();
std::unique_ptr<Command> MakeRecording();

// An event or alarm as JSON: the journal's own line, for watch and events alike.
nlohmann::json RecordJson(const ostrel::journal::Record& record);

std::string GetDetails();
std::string SetDetails();
std::string WatchDetails();
std::string ProfileDetails();
std::string EventsDetails();
std::string RecordDetails();
std::string RecordingDetails();

// What ostrel-cli was given as standard output (which the device library's
// own output may not reach); -1 when there is none.
int& ProgramStdout();

} // namespace cli
