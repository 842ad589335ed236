#include "cli/apply.h"

#include <algorithm>
#include <map>

#include "cli/values.h"
#include "device/ostrel.h"

namespace cli {

using catalogue::Entry;
using catalogue::Group;

namespace {

// The values a group sends unchanged come from the device: one it reports
// outside the catalogue would be sent back as it is, so nothing is sent.
bool SendsOnlyKnownValues(
    Context& context, const Group& group, const catalogue::Outs& current, const catalogue::Overlay& overlay)
{
    for (const Entry* entry : catalogue::EntriesOf(group)) {
        const bool given
            = std::any_of(overlay.begin(), overlay.end(), [&](const auto& change) { return change.first == entry; });
        const int32_t value = current.at(static_cast<size_t>(entry->position));
        if (given || catalogue::InRange(*entry, value))
            continue;
        context.Fail(kDeviceFailed,
            "the device reports " + std::string(entry->key) + " = " + std::to_string(value) + " ("
                + std::string(group.getter->function) + "), which is not one of " + catalogue::Allowed(*entry) + "; "
                + std::string(group.setter) + " would send it back, so nothing was sent");
        return false;
    }
    return true;
}

} // namespace

bool Plan(Context& context, const std::vector<std::pair<const Entry*, int32_t>>& settings, bool onlyChanges,
    std::vector<Step>& steps)
{
    std::map<const Group*, catalogue::Overlay> byGroup;
    for (const auto& [entry, value] : settings)
        byGroup[entry->group].emplace_back(entry, value);
    std::map<const catalogue::Getter*, catalogue::Outs> read;
    for (const Group& group : catalogue::Groups()) {
        const auto it = byGroup.find(&group);
        if (it == byGroup.end())
            continue;
        auto known = read.find(group.getter);
        if (known == read.end()) {
            const auto outs = catalogue::Read(*group.getter);
            if (!outs) {
                context.Fail(kDeviceFailed,
                    "cannot read the device (" + std::string(group.getter->function) + " failed); nothing was sent");
                return false;
            }
            known = read.emplace(group.getter, *outs).first;
        }
        if (onlyChanges && !catalogue::Changes(group, known->second, it->second))
            continue;
        if (!SendsOnlyKnownValues(context, group, known->second, it->second))
            return false;
        steps.push_back({ &group, known->second, it->second });
    }
    return true;
}

namespace {

// The settings of a step whose value changes; all of them when none does (a
// set to the value the device already holds).
catalogue::Overlay Shown(const Step& step)
{
    catalogue::Overlay changing;
    for (const auto& [entry, value] : step.overlay) {
        if (step.current.at(static_cast<size_t>(entry->position)) != value)
            changing.emplace_back(entry, value);
    }
    return changing.empty() ? step.overlay : changing;
}

} // namespace

nlohmann::json StepJson(const Step& step)
{
    nlohmann::json changes = nlohmann::json::object();
    for (const auto& [entry, value] : Shown(step)) {
        const int32_t from = step.current.at(static_cast<size_t>(entry->position));
        changes[std::string(entry->key)]
            = { { "from", ValueForProfile(*entry, from) }, { "to", ValueForProfile(*entry, value) } };
    }
    return { { "group", step.group->setter }, { "changes", changes } };
}

namespace {

std::vector<std::pair<std::string, std::string>> StepRows(const std::string& what, const Step& step)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [entry, value] : Shown(step)) {
        const int32_t from = step.current.at(static_cast<size_t>(entry->position));
        rows.emplace_back(what + "  " + std::string(step.group->setter),
            std::string(entry->key) + ": " + ValueWords(*entry, from) + " -> " + ValueWords(*entry, value));
    }
    return rows;
}

} // namespace

void PrintPlan(Context& context, const std::vector<Step>& steps)
{
    if (context.Json()) {
        nlohmann::json plan = nlohmann::json::array();
        for (const Step& step : steps)
            plan.push_back(StepJson(step));
        context.Emit({ { "changed", !steps.empty() }, { "dry_run", true }, { "plan", plan } });
        return;
    }
    if (steps.empty()) {
        context.Out() << "nothing to change: the device already holds these settings\n";
        return;
    }
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Step& step : steps) {
        for (auto& row : StepRows("would set", step))
            rows.push_back(std::move(row));
    }
    PrintColumns(context.Out(), rows);
}

bool SaveFlash(Context& context)
{
    const bool ok = ::SetFlashUpdate() == 1;
    if (!context.Json())
        context.Out() << (ok ? "Update Flash Success.\n" : "Update Flash Failed!!!\n");
    return ok;
}

Outcome ApplyAndReport(Context& context, const std::vector<Step>& steps, bool save)
{
    Outcome outcome;
    for (const Step& step : steps) {
        if (!outcome.failed.empty()) {
            outcome.skipped.push_back(&step);
            continue;
        }
        const auto result = catalogue::WriteFrom(*step.group, step.current, step.overlay, context.clock);
        if (result.status == catalogue::WriteResult::Status::Applied)
            outcome.applied.push_back(&step);
        else
            outcome.failed.emplace_back(&step, result.reason);
    }

    std::vector<std::pair<std::string, std::string>> rows;
    for (const Step* step : outcome.applied) {
        for (auto& row : StepRows("applied", *step))
            rows.push_back(std::move(row));
    }
    for (const auto& [step, reason] : outcome.failed) {
        for (auto& row : StepRows("failed ", *step))
            rows.emplace_back(std::move(row.first), row.second + "  (" + reason + ")");
    }
    for (const Step* step : outcome.skipped) {
        for (auto& row : StepRows("skipped", *step))
            rows.push_back(std::move(row));
    }
    if (!context.Json()) {
        if (steps.empty())
            context.Out() << "nothing to change: the device already holds these settings\n";
        PrintColumns(context.Out(), rows);
    }

    // Saved even when nothing changed: the device cannot read its flash back,
    // and working settings that match prove nothing about it.
    if (save && outcome.failed.empty()) {
        outcome.saved = SaveFlash(context);
        outcome.saveFailed = !outcome.saved;
    } else if (save && !outcome.failed.empty() && !context.Json()) {
        context.Out() << "flash left alone: not every group applied\n";
    }

    if (context.Json()) {
        nlohmann::json applied = nlohmann::json::array(), failed = nlohmann::json::array(),
                       skipped = nlohmann::json::array();
        for (const Step* step : outcome.applied)
            applied.push_back(StepJson(*step));
        for (const auto& [step, reason] : outcome.failed) {
            nlohmann::json item = StepJson(*step);
            item["reason"] = reason;
            failed.push_back(item);
        }
        for (const Step* step : outcome.skipped)
            skipped.push_back(StepJson(*step));
        nlohmann::json document
            = { { "changed", !outcome.applied.empty() }, { "applied", applied }, { "failed", failed },
                  { "skipped", skipped }, { "saved", outcome.saved }, { "flash_may_differ", !outcome.saved } };
        if (!outcome.failed.empty())
            document["error"] = { { "message", "not every group applied" } };
        else if (outcome.saveFailed)
            document["error"] = { { "message", "Update Flash Failed!!!" } };
        context.Emit(document);
    }
    if (!save && outcome.failed.empty() && !context.Json())
        context.Out() << "flash not written: it may still hold other settings (--save writes it)\n";
    for (const auto& [step, reason] : outcome.failed)
        context.Note(std::string(step->group->setter) + " did not apply: " + reason);
    if (outcome.saveFailed)
        context.Note("the settings were applied but not saved (SetFlashUpdate failed)");
    return outcome;
}

} // namespace cli
