/*
 * Opens the window's event journal and turns batches of device callbacks into its records.
 * OpenEventJournal comes first and may give null, so a caller checks its result before passing a
 * writer to AppendToJournal. Text from outside is escaped before it reaches the terminal.
 */
#include "ui/eventjournal.h"

#include <string>

#include "common/terminaltext.h"
#include "pages/devicecallbacks.h"

std::unique_ptr<ostrel::journal::Writer> OpenEventJournal(std::FILE* messages)
{
    std::string whyNot;
    ostrel::journal::WriterOptions options;
    options.directory = ostrel::journal::DefaultDirectory(&whyNot);
    if (options.directory.empty()) {
        std::fprintf(
            messages, "%s: no event journal: %s\n", kJournalProgram, ostrel::EscapeForTerminal(whyNot).c_str());
        std::fflush(messages);
        return nullptr;
    }
    // Runs on the journal's own thread.
    options.onError = [messages](const std::string& error) {
        // The stream is captured as a bare pointer, so it must stay open for as long as the writer
        // lives.
        std::fprintf(messages, "%s: event journal: %s\n", kJournalProgram, ostrel::EscapeForTerminal(error).c_str());
        std::fflush(messages);
    };
    return std::make_unique<ostrel::journal::Writer>(std::move(options));
}

void AppendToJournal(ostrel::journal::Writer& journal, const fw::CallbackBatch& batch)
{
    using namespace ostrel::journal;
    // Records go in batch order, timed by the callback's arrival to the millisecond, not by when
    // the batch is handled.
    for (const fw::CallbackItem& item : batch) {
        const TimePoint arrived { std::chrono::milliseconds(item.arrived.toMSecsSinceEpoch()) };
        if (item.source == pages::kSystemAlarmCallback)
            journal.Append(MakeSystemEvent(arrived, item.code, kJournalProgram));
        else if (item.source == pages::kBatteryAlarmCallback)
            journal.Append(MakeBatteryAlarm(arrived, item.code, kJournalProgram));
        else if (item.source == fw::kDroppedCalls)
            // A storm outran the window: the journal says how many it never saw.
            journal.Append(Record { arrived, Kind::Dropped, item.code, {}, kJournalProgram });
    }
}
