// The window's event journal: every system event and battery alarm the window
// receives, appended to events.jsonl in the state folder.
#pragma once

#include <cstdio>
#include <memory>

#include "framework/callbackbridge.h"
#include "journal/journal.h"

// The program's name in the journal's lines.
inline constexpr const char* kJournalProgram = "Ostrel_Utility";

// A writer on the journal's folder, or null when there is none: the reason
// then goes to messages once and the program runs without a journal. Write
// failures go to messages too, once until writing works again.
std::unique_ptr<ostrel::journal::Writer> OpenEventJournal(std::FILE* messages = stderr);

// Appends the batch's system events and battery alarms, each stamped with the
// time its callback ran; other items are skipped.
void AppendToJournal(ostrel::journal::Writer& journal, const fw::CallbackBatch& batch);
