// What each read of the simulated device delivers, out-value by out-value, as
// the simulator's own named fields with the ranges a scenario accepts: how a
// recorded read becomes a scenario's starting state and timeline.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "devicesim/functions.h"

namespace sim {

struct OutField {
    std::string_view name; // as a scenario names it
    int32_t min;
    int32_t max;
};

struct ReadOut {
    Function function;
    // A reading moves over time (timeline steps); a setting is starting state only.
    bool reading;
    std::vector<OutField> fields; // in the order of the device header's out-values
};

// Every read that delivers a reading or a setting; versions and texts that no
// scenario holds (the library's and the BIOS's) are not among them.
const std::vector<ReadOut>& ReadOuts();
const ReadOut* FindReadOut(Function function);

} // namespace sim
