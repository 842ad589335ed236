/*
 * Puts each event into words, gives it a priority and a journal id, and writes it from a
 * background thread. Push hands the entry to a batch writer, whose thread passes it on either as a
 * structured datagram to journald or, without a socket or when sending fails, as a plain line to
 * the logger. Text, priority and id all hang on the entry's name, so a new kind of event has to be
 * considered in each of those functions. The writer must be finished before the socket closes.
 */
#include "monitord/eventlog.h"

#include <array>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/events.h"
#include "common/batchwriter.h"
#include "common/terminaltext.h"

namespace monitord {

namespace {

// The name is matched exactly against EventEntry::name.
struct Kind {
    std::string_view name;
    std::string_view messageId;
};

// Generated once; never change one, rules and searches select by them.
constexpr std::array<Kind, 9> kKinds { {
    { "over_voltage", "55db9e946cdf49cd947c96fe7f0d087f" },
    { "lower_voltage", "fe440df513bb425fbd262e295d05fc23" },
    { "over_temperature", "d2660cb952494938827e5ca884121db8" },
    { "lower_temperature", "15dadc3490b0445fa96efa9004f420c1" },
    { "battery_alarm", "892c318511054594881c6d298004a76d" },
    { "ignition_on", "88e89d351db541aea0cb98d0ae18b189" },
    { "ignition_off", "029d94d1c3b4441d8a78dd239f2b63b8" },
    { "device_lost", "3dcf37a4bb1d448397cab1c400270106" },
    { "device_restored", "a3e183b37866475b910af24177ef46af" },
} };

// Looks up by the metric name, not by the code. The result points into the catalogue's own table,
// so nobody frees it; null means the name is no system event.
const catalogue::SystemEvent* SystemEventNamed(std::string_view name)
{
    for (const auto& event : catalogue::kSystemEvents)
        if (event.metric == name)
            return &event;
    return nullptr;
}

std::string WithReadings(std::string text, const EventEntry& entry)
{
    if (!entry.readings.empty())
        text += ": " + entry.readings;
    return text;
}

} // namespace

// Names not listed fall through to a warning: lower_voltage, ignition_off and device_lost among
// them, and names unknown here.
Priority PriorityOf(const EventEntry& entry)
{
    if (entry.name == "battery_alarm")
        return kCritical;
    if (entry.name == "over_voltage" || entry.name == "over_temperature")
        return kError;
    if (entry.name == "device_restored")
        return kNotice;
    return kWarning;
}

// System events are tried first, then the names handled one by one. An unknown name is not
// refused: it becomes the text itself, followed by its code.
std::string MessageOf(const EventEntry& entry)
{
    const std::string code = " (code " + std::to_string(entry.code) + ")";
    if (const auto* event = SystemEventNamed(entry.name))
        return WithReadings(
            std::string(event->text) + " (system event code " + std::to_string(entry.code) + ")", entry);
    if (entry.name == "battery_alarm") {
        // An alarm code the catalogue lacks still gives a line, "Battery alarm of an unknown kind"
        // with the number, so the event is not lost.
        const auto* alarm = catalogue::FindBatteryAlarm(entry.code);
        return WithReadings("Battery alarm " + std::string(alarm ? alarm->text : "of an unknown kind") + code, entry);
    }
    if (entry.name == "ignition_on" || entry.name == "ignition_off") {
        const catalogue::Entry* ignition = catalogue::Find("ignition");
        return WithReadings(
            std::string(ignition->label) + " " + catalogue::Text(*ignition, static_cast<int32_t>(entry.code)) + code,
            entry);
    }
    // The one kind that shows detail in place of readings; its readings, if any, are not in the
    // text.
    if (entry.name == "device_lost")
        return "device lost" + (entry.detail.empty() ? std::string() : ": " + entry.detail);
    if (entry.name == "device_restored")
        return WithReadings("device restored", entry);
    return WithReadings(entry.name + code, entry);
}

std::string_view MessageIdOf(std::string_view name)
{
    for (const Kind& kind : kKinds)
        if (kind.name == name)
            return kind.messageId;
    return {};
}

JournalFields JournalEntryOf(const EventEntry& entry)
{
    // The message is escaped because it carries text from the entry, and journal readers print it
    // to terminals.
    JournalFields fields {
        { "MESSAGE", ostrel::EscapeForTerminal(MessageOf(entry)) },
        { "PRIORITY", std::to_string(static_cast<int>(PriorityOf(entry))) },
        { "SYSLOG_IDENTIFIER", "ostrel-monitord" },
    };
    // Left out altogether for a name without an id, rather than sent empty.
    if (const auto id = MessageIdOf(entry.name); !id.empty())
        fields.emplace_back("MESSAGE_ID", std::string(id));
    fields.emplace_back("OSTREL_EVENT", entry.name);
    fields.emplace_back("OSTREL_CODE", std::to_string(entry.code));
    // Added last and under the names they came with, so searches can use the plain numbers instead
    // of the worded message.
    for (const auto& field : entry.fields)
        fields.push_back(field);
    return fields;
}

// Members are built in the order declared: socket reads options, and the writer's thread uses
// both, so moving a declaration changes what is ready when.
struct EventLog::Impl {
    explicit Impl(EventLogOptions opts)
        : options(std::move(opts))
        , socket(options.native ? OpenJournalSocket() : -1)
        , writer(
              // A short gather: a storm of events becomes a few wake-ups, a single one waits 10 ms.
              ostrel::BatchPolicy { 4096, std::chrono::milliseconds(10), {}, {} },
              [this](std::vector<EventEntry>& entries, uint64_t dropped, std::optional<EventEntry>&) {
                  for (const EventEntry& entry : entries)
                      Write(entry);
                  // Reported after the batch's own entries, and straight to the logger, so the
                  // loss is told even though the entries themselves are gone.
                  if (dropped > 0)
                      options.log(kWarning, std::to_string(dropped) + " event log lines dropped: too many at once");
                  return true;
              })
    {
    }
    ~Impl()
    {
        // Stops the thread before the descriptor is closed. The other way round, a late entry
        // could go to a closed descriptor, or to another file given the same number.
        writer.Finish();
        if (socket >= 0)
            ::close(socket);
    }

    // Runs on the writer's thread. The fallback line has the message and priority but not the id
    // or the extra fields.
    void Write(const EventEntry& entry)
    {
        // journald gone: the line still reaches standard error.
        if (socket >= 0 && SendToJournal(socket, options.socketPath, JournalDatagram(JournalEntryOf(entry))))
            return;
        options.log(PriorityOf(entry), MessageOf(entry));
    }

    EventLogOptions options;
    int socket;
    ostrel::BatchWriter<EventEntry> writer; // last: its thread uses the above
};

EventLog::EventLog(EventLogOptions options)
{
    // Filled in before Impl exists, because Impl calls the logger without checking that one is
    // set.
    if (!options.log)
        options.log = LogToStandardError;
    m_impl = std::make_unique<Impl>(std::move(options));
}

// Defined here, where Impl is a complete type, as destroying the unique_ptr requires. Impl's
// destructor does the finishing.
EventLog::~EventLog() = default;

void EventLog::Push(EventEntry entry)
{
    m_impl->writer.Push(std::move(entry));
}

void EventLog::Flush()
{
    m_impl->writer.Flush();
}

void EventLog::Finish()
{
    m_impl->writer.Finish();
}

} // namespace monitord
