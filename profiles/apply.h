// Sending settings group by group, shared by ostrel-cli's set and import and
// the window's import: read every group first, then send in the fixed group
// order, read each back, stop at the first group that fails and skip the
// rest, and save only when all took. Nothing here prints.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "profiles/profile.h"

namespace profile {

struct Step {
    const catalogue::Group* group;
    catalogue::Outs current;
    catalogue::Overlay overlay;
};

// Groups the settings by their Set function and reads each group once. The
// reason nothing was sent, when a read failed or a group would send back a
// value the device reported outside the catalogue.
std::optional<std::string> Plan(const Settings& settings, bool onlyChanges, std::vector<Step>& steps);

// The settings of a step whose value changes; all of them when none does (a
// set to the value the device already holds).
catalogue::Overlay Changing(const Step& step);
// What the step's entry holds before it is sent.
int32_t Current(const Step& step, const catalogue::Entry& entry);

struct Outcome {
    std::vector<const Step*> applied;
    std::vector<std::pair<const Step*, std::string>> failed;
    std::vector<const Step*> skipped;
    bool saved = false;
    bool saveFailed = false;
};

// Sends the steps, then, when asked and every group applied, writes the flash
// (also when there was nothing to send: the flash cannot be read back to
// compare). sent sees the outcome before the flash is written.
Outcome Apply(const std::vector<Step>& steps, bool save, const catalogue::Clock& clock,
    const std::function<void(const Outcome&)>& sent = {});

} // namespace profile
