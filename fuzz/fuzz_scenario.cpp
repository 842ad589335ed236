// Any text at all through the scenario parser: it refuses or accepts, never
// crashes, and what it accepts holds only values the device can take.
#include <cstdint>

#include "devicesim/scenario.h"
#include "fuzz/promises.h"

namespace {

// Named in the line that reports a broken promise.
constexpr const char* kParser = "scenario parser";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const sim::ScenarioResult result = sim::ParseScenarioText({ reinterpret_cast<const char*>(data), size });
    if (result.scenario.has_value() == !result.error.empty())
        fuzz::Broken(kParser, "a scenario and a refusal, or neither");
    if (!fuzz::PrintableLine(result.error))
        fuzz::Broken(kParser, "a refusal that is not one printable line");
    if (!result.scenario)
        return 0;
    const sim::Scenario& scenario = *result.scenario;
    for (const sim::SettingChange& change : scenario.settings) {
        if (change.value < change.field->min || change.value > change.field->max)
            fuzz::Broken(kParser, "a setting out of its range");
    }
    for (const sim::TimelineStep& step : scenario.timeline) {
        if (step.atMs < 0 || step.atMs > 86400 * 1000)
            fuzz::Broken(kParser, "a step outside the day");
        for (const sim::ReadingChange& change : step.readings) {
            if (change.value < change.field->min || change.value > change.field->max)
                fuzz::Broken(kParser, "a reading out of its range");
        }
    }
    for (const sim::Fault& fault : scenario.faults) {
        if (fault.latencyMs < 0 || fault.latencyMs > sim::kMaxLatencyMs)
            fuzz::Broken(kParser, "a latency beyond the limit");
        if (fault.failure == sim::Fault::Failure::EveryNth && fault.every < 1)
            fuzz::Broken(kParser, "a fault every zero calls");
    }
    if (scenario.chaos) {
        const sim::Chaos& chaos = *scenario.chaos;
        for (const double p : { chaos.fail, chaos.extreme, chaos.latency, chaos.storm }) {
            if (!(p >= 0 && p <= 1))
                fuzz::Broken(kParser, "a probability outside 0 to 1");
        }
        if (chaos.maxLatencyMs < 0 || chaos.maxLatencyMs > sim::kMaxLatencyMs)
            fuzz::Broken(kParser, "a chaos latency beyond the limit");
        if (chaos.stormThreads < 1 || chaos.stormThreads > 16 || chaos.stormCallbacks < 1)
            fuzz::Broken(kParser, "a storm without threads or callbacks");
    }
    return 0;
}
