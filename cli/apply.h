// Sending settings group by group, shared by set and import: read every
// group first, then send in the fixed group order, read each back, stop at
// the first group that fails and skip the rest, and save only when all took.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"
#include "cli/context.h"

namespace cli {

struct Step {
    const catalogue::Group* group;
    catalogue::Outs current;
    catalogue::Overlay overlay;
};

// Groups the settings by their Set function and reads each group once.
// False, after reporting it, when a read failed or a group would send back a
// value the device reported outside the catalogue: nothing has been sent then.
bool Plan(Context& context, const std::vector<std::pair<const catalogue::Entry*, int32_t>>& settings, bool onlyChanges,
    std::vector<Step>& steps);

nlohmann::json StepJson(const Step& step);
void PrintPlan(Context& context, const std::vector<Step>& steps);

struct Outcome {
    std::vector<const Step*> applied;
    std::vector<std::pair<const Step*, std::string>> failed;
    std::vector<const Step*> skipped;
    bool saved = false;
    bool saveFailed = false;
};

// Sends the steps, saves when asked and everything applied (also when there
// was nothing to send: the flash cannot be read back to compare), and reports
// the outcome in words or JSON: "changed" for the working settings, "saved"
// and "flash_may_differ" for the flash. The exit status is the caller's choice.
Outcome ApplyAndReport(Context& context, const std::vector<Step>& steps, bool save);

// "Update Flash Success." / "Update Flash Failed!!!", as the window says it.
bool SaveFlash(Context& context);

} // namespace cli
