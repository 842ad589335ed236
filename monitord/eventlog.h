// One log line per event the daemon sees: in words, with its code and the
// readings of the moment, at a priority that says how bad it is. Written by a
// thread of its own, so a slow log reader never holds up a device callback;
// to journald as a structured entry when journald reads standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "monitord/journald.h"
#include "monitord/log.h"

namespace monitord {

struct EventEntry {
    std::string name; // OSTREL_EVENT: "over_voltage", "battery_alarm", "device_lost", ...
    uint32_t code = 0;
    std::string readings; // "Input Voltage 12.6 V, Ignition On"; may be empty
    std::string detail; // device_lost: why
    // The readings in base units, as the hooks get them: {"OSTREL_SUPPLY_VOLTAGE", "12.600"}.
    JournalFields fields;
};

Priority PriorityOf(const EventEntry& entry);
// The line's text: "Over voltage (system event code 5): Input Voltage 15.2 V".
std::string MessageOf(const EventEntry& entry);
// journalctl MESSAGE_ID=...: fixed for each kind of event; empty for a name
// the daemon does not report.
std::string_view MessageIdOf(std::string_view name);
// The structured entry, MESSAGE= first.
JournalFields JournalEntryOf(const EventEntry& entry);

struct EventLogOptions {
    // Entries go to journald's native socket instead of standard error.
    bool native = false;
    std::string socketPath = kJournalSocket;
    Logger log; // the standard error line; LogToStandardError unless set
};

class EventLog {
public:
    explicit EventLog(EventLogOptions options);
    // Finishes.
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    // Any thread, a device callback included: queues the entry and returns.
    void Push(EventEntry entry);
    // Returns once everything pushed before has been written.
    void Flush();
    // Writes what waits and stops the thread.
    void Finish();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace monitord
