#include "cli/apply.h"

#include "cli/values.h"

namespace cli {

using catalogue::Entry;

bool Plan(Context& context, const std::vector<std::pair<const Entry*, int32_t>>& settings, bool onlyChanges,
    std::vector<Step>& steps)
{
    if (const auto why = profile::Plan(settings, onlyChanges, steps)) {
        context.Fail(kDeviceFailed, *why);
        return false;
    }
    return true;
}

nlohmann::json StepJson(const Step& step)
{
    nlohmann::json changes = nlohmann::json::object();
    for (const auto& [entry, value] : profile::Changing(step)) {
        const int32_t from = profile::Current(step, *entry);
        changes[std::string(entry->key)]
            = { { "from", profile::ValueForProfile(*entry, from) }, { "to", profile::ValueForProfile(*entry, value) } };
    }
    return { { "group", step.group->setter }, { "changes", changes } };
}

namespace {

std::vector<std::pair<std::string, std::string>> StepRows(const std::string& what, const Step& step)
{
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [entry, value] : profile::Changing(step)) {
        const int32_t from = profile::Current(step, *entry);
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

Outcome ApplyAndReport(Context& context, const std::vector<Step>& steps, bool save)
{
    const Outcome outcome = profile::Apply(steps, save, context.clock, [&](const Outcome& sent) {
        if (context.Json())
            return;
        std::vector<std::pair<std::string, std::string>> rows;
        for (const Step* step : sent.applied) {
            for (auto& row : StepRows("applied", *step))
                rows.push_back(std::move(row));
        }
        for (const auto& [step, reason] : sent.failed) {
            for (auto& row : StepRows("failed ", *step))
                rows.emplace_back(std::move(row.first), row.second + "  (" + reason + ")");
        }
        for (const Step* step : sent.skipped) {
            for (auto& row : StepRows("skipped", *step))
                rows.push_back(std::move(row));
        }
        if (steps.empty())
            context.Out() << "nothing to change: the device already holds these settings\n";
        PrintColumns(context.Out(), rows);
    });
    if (!context.Json()) {
        // "Update Flash Success." / "Update Flash Failed!!!", as the window says it.
        if (outcome.saved || outcome.saveFailed)
            context.Out() << (outcome.saved ? "Update Flash Success.\n" : "Update Flash Failed!!!\n");
        else if (save && !outcome.failed.empty())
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
