// Scenarios: a JSON file that sets the device's initial state, injects faults
// into named functions and scripts a timeline. The schema is in README.md
// ("Simulated device").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "functions.h"
#include "model.h"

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

struct Scenario {
    std::string description;
    bool live = true;
    std::vector<SettingChange> settings;
    std::vector<ReadingChange> readings; // in ReadingFields() order
    Thresholds thresholds;
    std::vector<Fault> faults;
    std::vector<TimelineStep> timeline;
};

struct ScenarioResult {
    std::optional<Scenario> scenario;
    // Set when refused: "<field>: <reason>", or the reason alone when no field is to blame.
    std::string error;
};

// Reads and checks the whole file; the first problem refuses it.
ScenarioResult LoadScenario(const std::string& path);

// Whether a call fails by injection, and how long it takes.
bool FaultFails(const Fault& fault, int64_t callNumber, int64_t nowMs);

} // namespace sim
