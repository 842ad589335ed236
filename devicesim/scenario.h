// Scenarios: a JSON file that sets the device's initial state, injects faults
// into named functions and scripts a timeline. The schema is in docs/simulated-device.md
// ("Simulated device").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicesim/functions.h"
#include "devicesim/model.h"

namespace sim {

struct SettingChange {
    const SettingField* field;
    int32_t value;
};

struct Fault {
    enum class Failure { None, Always, EveryNth, Window };
    Function function = Function::Connect;
    Failure failure = Failure::None;
    int64_t every = 0; // EveryNth: calls every, 2*every, ... fail
    int64_t fromMs = 0; // Window: simulated time, from inclusive
    int64_t untilMs = 0; //         until exclusive
    int64_t latencyMs = 0;
};

// Random trouble on every function that is not spared, from a seeded generator.
struct Chaos {
    uint32_t seed = 1;
    double fail = 0; // chance that a call fails
    double extreme = 0; // chance that a successful read delivers extreme values
    double latency = 0; // chance that a call is slow
    int64_t maxLatencyMs = 0; //   and then takes up to this long
    double storm = 0; // chance per 50 ms of simulated time of a callback storm
    int32_t stormThreads = 1;
    int32_t stormCallbacks = 1; // per thread
    std::array<bool, kFunctionCount> spared {};
};

struct Scenario {
    std::string description;
    bool live = true;
    std::vector<SettingChange> settings;
    std::vector<ReadingChange> readings; // in ReadingFields() order
    Thresholds thresholds;
    std::vector<Fault> faults;
    std::vector<TimelineStep> timeline;
    std::optional<Chaos> chaos;
};

struct ScenarioResult {
    std::optional<Scenario> scenario;
    // Set when refused: "<field>: <reason>", or the reason alone when no field is to blame.
    std::string error;
};

// The longest a call may take, all its faults and chaos together.
inline constexpr int64_t kMaxLatencyMs = 10000;

// Checks the text of a scenario; the first problem refuses it. Never throws;
// the error is fit for a terminal line.
ScenarioResult ParseScenarioText(std::string_view text);
// Reads the file and parses it as above.
ScenarioResult LoadScenario(const std::string& path);

// Whether a call fails by injection, and how long it takes.
bool FaultFails(const Fault& fault, int64_t callNumber, int64_t nowMs);

} // namespace sim
