// Any text at all through the scenario parser: it refuses or accepts, never
// crashes, and what it accepts holds only values the device can take.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "devicesim/scenario.h"

namespace {

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "scenario parser broke a promise: %s\n", what);
    std::abort();
}

bool PrintableLine(std::string_view text)
{
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const sim::ScenarioResult result = sim::ParseScenarioText({ reinterpret_cast<const char*>(data), size });
    if (result.scenario.has_value() == !result.error.empty())
        Broken("a scenario and a refusal, or neither");
    if (!PrintableLine(result.error))
        Broken("a refusal that is not one printable line");
    if (!result.scenario)
        return 0;
    const sim::Scenario& scenario = *result.scenario;
    for (const sim::SettingChange& change : scenario.settings) {
        if (change.value < change.field->min || change.value > change.field->max)
            Broken("a setting out of its range");
    }
    for (const sim::TimelineStep& step : scenario.timeline) {
        if (step.atMs < 0 || step.atMs > 86400 * 1000)
            Broken("a step outside the day");
        for (const sim::ReadingChange& change : step.readings) {
            if (change.value < change.field->min || change.value > change.field->max)
                Broken("a reading out of its range");
        }
    }
    for (const sim::Fault& fault : scenario.faults) {
        if (fault.latencyMs < 0 || fault.latencyMs > sim::kMaxLatencyMs)
            Broken("a latency beyond the limit");
        if (fault.failure == sim::Fault::Failure::EveryNth && fault.every < 1)
            Broken("a fault every zero calls");
    }
    if (scenario.chaos) {
        const sim::Chaos& chaos = *scenario.chaos;
        for (const double p : { chaos.fail, chaos.extreme, chaos.latency, chaos.storm }) {
            if (!(p >= 0 && p <= 1))
                Broken("a probability outside 0 to 1");
        }
        if (chaos.maxLatencyMs < 0 || chaos.maxLatencyMs > sim::kMaxLatencyMs)
            Broken("a chaos latency beyond the limit");
        if (chaos.stormThreads < 1 || chaos.stormThreads > 16 || chaos.stormCallbacks < 1)
            Broken("a storm without threads or callbacks");
    }
    return 0;
}
