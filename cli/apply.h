// Sending settings group by group, shared by set and import, in words or
// JSON: the sending itself is the profiles' (profiles/apply.h).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"
#include "cli/context.h"
#include "profiles/apply.h"

namespace cli {

using profile::Outcome;
using profile::Step;

// Groups the settings by their Set function and reads each group once.
// False, after reporting it, when a read failed or a group would send back a
// value the device reported outside the catalogue: nothing has been sent then.
bool Plan(Context& context, const std::vector<std::pair<const catalogue::Entry*, int32_t>>& settings, bool onlyChanges,
    std::vector<Step>& steps);

nlohmann::json StepJson(const Step& step);
void PrintPlan(Context& context, const std::vector<Step>& steps);

// Sends the steps, saves when asked and everything applied (also when there
// was nothing to send: the flash cannot be read back to compare), and reports
// the outcome in words or JSON: "changed" for the working settings, "saved"
// and "flash_may_differ" for the flash. The exit status is the caller's choice.
Outcome ApplyAndReport(Context& context, const std::vector<Step>& steps, bool save);

} // namespace cli
