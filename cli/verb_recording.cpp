// recording to-scenario: a recording made with `record` as an editable
// scenario for the simulated device: the first values read as its starting
// state, every later change of a reading as a timeline step, every callback
// as an event at its time. Times count from the recorded Connect.
#include <cmath>
#include <fstream>
#include <map>
#include <ostream>

#include "cli/commands.h"
#include "common/statefiles.h"
#include "common/terminaltext.h"
#include "device/functions.h"
#include "devicesim/readouts.h"
#include "recording/reader.h"

namespace cli {

namespace {

using nlohmann::json;

// What a scenario can hold: a day of steps, at most 10000 of them.
constexpr double kMaxSeconds = 86400;
constexpr size_t kMaxSteps = 10000;

struct Conversion {
    json scenario;
    size_t outOfRange = 0; // values a scenario cannot hold, left out
    size_t beyond = 0; // steps beyond a day or the number of steps, left out
    bool cut = false; // a recorded text cut short for the description
};

// The simulator takes texts up to 4096 bytes; the header's texts are copied
// into the description, so each keeps at most this much.
constexpr size_t kMaxCopiedText = 256;

// At most kMaxCopiedText bytes, cut between UTF-8 characters, marked.
std::string Copied(const std::string& text, bool& cut)
{
    if (text.size() <= kMaxCopiedText)
        return text;
    size_t end = kMaxCopiedText;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    cut = true;
    return text.substr(0, end) + "...";
}

Conversion ToScenario(const rec::Recording& recording)
{
    Conversion conversion;
    double origin = 0;
    for (const rec::RecordedCall& call : recording.calls) {
        if (call.function == ostrel::Function::Connect && call.result == 1) {
            origin = call.at;
            break;
        }
    }
    json readings = json::object();
    json settings = json::object();
    std::map<std::string, int32_t> current;
    // Keyed by milliseconds, so changes of one moment share a step.
    std::map<int64_t, json> steps;
    for (const rec::RecordedCall& call : recording.calls) {
        // Which value of the scenario each out-value is, with the range a scenario accepts.
        const sim::ReadOut* map = sim::FindReadOut(call.function);
        if (!map || call.result != 1 || !call.out)
            continue;
        const int64_t atMs = std::max<int64_t>(0, std::llround((call.at - origin) * 1000));
        for (size_t i = 0; i < map->fields.size() && i < call.out->size(); ++i) {
            const sim::OutField& field = map->fields[i];
            const std::optional<int32_t> value = (*call.out)[i];
            if (!value)
                continue;
            if (*value < field.min || *value > field.max) {
                ++conversion.outOfRange;
                continue;
            }
            const std::string name(field.name);
            const auto known = current.find(name);
            if (known == current.end()) {
                current[name] = *value;
                (map->reading ? readings : settings)[name] = *value;
            } else if (map->reading && known->second != *value) {
                known->second = *value;
                if (atMs > kMaxSeconds * 1000 || (!steps.contains(atMs) && steps.size() >= kMaxSteps))
                    ++conversion.beyond;
                else
                    steps[atMs]["readings"][name] = *value;
            }
        }
    }
    std::vector<json> events;
    for (const rec::RecordedCallback& callback : recording.callbacks) {
        const int64_t atMs = std::max<int64_t>(0, std::llround((callback.at - origin) * 1000));
        if (atMs > kMaxSeconds * 1000 || steps.size() + events.size() >= kMaxSteps) {
            ++conversion.beyond;
            continue;
        }
        events.push_back({ { "at", static_cast<double>(atMs) / 1000 },
            { callback.battery ? "batteryAlarm" : "systemEvent", callback.code & 0xFF } });
    }
    json timeline = json::array();
    for (auto& [atMs, step] : steps) {
        json ordered = { { "at", static_cast<double>(atMs) / 1000 } };
        ordered.update(step);
        timeline.push_back(std::move(ordered));
    }
    for (json& event : events)
        timeline.push_back(std::move(event));
    std::stable_sort(timeline.begin(), timeline.end(),
        [](const json& a, const json& b) { return a.at("at").get<double>() < b.at("at").get<double>(); });

    json& scenario = conversion.scenario;
    scenario["description"] = "From the recording of "
        + (recording.program.empty() ? "a program" : Copied(recording.program, conversion.cut))
        + (recording.started.empty() ? "" : " started " + Copied(recording.started, conversion.cut))
        + ": readings as timelines, events at their times.";
    scenario["live"] = false;
    // The recorded events are the events: limits nothing reaches, so the
    // simulator raises none of its own from the recorded readings.
    scenario["thresholds"] = { { "overVoltage", 60000 }, { "lowerVoltage", 0 }, { "overTemperature", 150 },
        { "lowerTemperature", -40 }, { "batteryLow", 0 }, { "batteryOverTemperature", 150 } };
    if (!settings.empty())
        scenario["settings"] = std::move(settings);
    if (!readings.empty())
        scenario["readings"] = std::move(readings);
    if (!timeline.empty())
        scenario["timeline"] = std::move(timeline);
    return conversion;
}

class RecordingCommand : public Command {
public:
    void Define(CLI::App& verb) override
    {
        verb.require_subcommand(1, 1);
        CLI::App* toScenario
            = verb.add_subcommand("to-scenario", "Turn a recording into a scenario for the simulated device");
        toScenario->add_option("recording", m_recording, "The recording, as `record` wrote it")
            ->required()
            ->type_name("FILE");
        toScenario->add_option("--output,-o", m_output, "Write the scenario to FILE instead of standard output")
            ->type_name("FILE");
    }

    int Run(Context& context) override
    {
        const rec::ReadResult read = rec::LoadRecording(m_recording);
        if (!read.recording)
            return context.Fail(
                kUsage, "recording " + ostrel::EscapeForTerminal(m_recording) + " refused: " + read.error);
        if (read.recording->cutShort)
            context.Note("the recording was cut short; its last whole line is where it ends");
        if (read.recording->dropped > 0)
            context.Note("the recorder left out " + std::to_string(read.recording->dropped) + " records");
        const Conversion conversion = ToScenario(*read.recording);
        if (conversion.outOfRange > 0)
            context.Note("left out " + std::to_string(conversion.outOfRange)
                + " values that a scenario cannot hold (out of range)");
        if (conversion.cut)
            context.Note("the recorded program name or start time is cut to " + std::to_string(kMaxCopiedText)
                + " bytes in the description");
        if (conversion.beyond > 0)
            context.Note("left out " + std::to_string(conversion.beyond) + " steps beyond a day or beyond 10000 steps");
        const std::string text = conversion.scenario.dump(2) + "\n";
        if (m_output.empty()) {
            context.Out() << text;
            context.Out().flush();
            return kDone;
        }
        std::string whyNot;
        if (!ostrel::state::WriteFileAtomically(m_output, text, whyNot))
            return context.Fail(kDeviceFailed, "cannot write " + ostrel::EscapeForTerminal(m_output) + ": " + whyNot);
        return kDone;
    }

private:
    std::string m_recording;
    std::string m_output;
};

} // namespace

std::string RecordingDetails()
{
    return "to-scenario FILE [--output SCENARIO]: the recording as a scenario (see \"Scenarios\" in "
           "docs/simulated-device.md):\n"
           "the first value read of each reading and setting is the starting state, every later change of a\n"
           "reading a timeline step, every battery alarm and system event a step at its time; times count\n"
           "from the recorded Connect. Values a scenario cannot hold are left out with a note, and the\n"
           "recorded program name and start time are cut to 256 bytes in the description, so that the\n"
           "simulator always takes the scenario. Exit status 2 when the recording cannot be read.";
}

std::unique_ptr<Command> MakeRecording()
{
    return std::make_unique<RecordingCommand>();
}

} // namespace cli
