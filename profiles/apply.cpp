#include "profiles/apply.h"

#include <algorithm>
#include <map>

#include "device/ostrel.h"

namespace profile {

using catalogue::Entry;
using catalogue::Group;

namespace {

// The values a group sends unchanged come from the device: one it reports
// outside the catalogue would be sent back as it is, so nothing is sent.
std::optional<std::string> UnknownValueSentBack(
    const Group& group, const catalogue::Outs& current, const catalogue::Overlay& overlay)
{
    for (const Entry* entry : catalogue::EntriesOf(group)) {
        const bool given
            = std::any_of(overlay.begin(), overlay.end(), [&](const auto& change) { return change.first == entry; });
        const int32_t value = current.at(static_cast<size_t>(entry->position));
        if (given || catalogue::InRange(*entry, value))
            continue;
        return "the device reports " + std::string(entry->key) + " = " + std::to_string(value) + " ("
            + std::string(group.getter->function) + "), which is not one of " + catalogue::Allowed(*entry) + "; "
            + std::string(group.setter) + " would send it back, so nothing was sent";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> Plan(const Settings& settings, bool onlyChanges, std::vector<Step>& steps)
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
            if (!outs)
                return "cannot read the device (" + std::string(group.getter->function) + " failed); nothing was sent";
            known = read.emplace(group.getter, *outs).first;
        }
        if (onlyChanges && !catalogue::Changes(group, known->second, it->second))
            continue;
        if (auto why = UnknownValueSentBack(group, known->second, it->second))
            return why;
        steps.push_back({ &group, known->second, it->second });
    }
    return std::nullopt;
}

int32_t Current(const Step& step, const Entry& entry)
{
    return step.current.at(static_cast<size_t>(entry.position));
}

catalogue::Overlay Changing(const Step& step)
{
    catalogue::Overlay changing;
    for (const auto& [entry, value] : step.overlay) {
        if (Current(step, *entry) != value)
            changing.emplace_back(entry, value);
    }
    return changing.empty() ? step.overlay : changing;
}

Outcome Apply(const std::vector<Step>& steps, bool save, const catalogue::Clock& clock,
    const std::function<void(const Outcome&)>& sent)
{
    Outcome outcome;
    for (const Step& step : steps) {
        if (!outcome.failed.empty()) {
            outcome.skipped.push_back(&step);
            continue;
        }
        const auto result = catalogue::WriteFrom(*step.group, step.current, step.overlay, clock);
        if (result.status == catalogue::WriteResult::Status::Applied)
            outcome.applied.push_back(&step);
        else
            outcome.failed.emplace_back(&step, result.reason);
    }
    if (sent)
        sent(outcome);
    // Saved even when nothing changed: the device cannot read its flash back,
    // and working settings that match prove nothing about it.
    if (save && outcome.failed.empty()) {
        outcome.saved = ::SetFlashUpdate() == 1;
        outcome.saveFailed = !outcome.saved;
    }
    return outcome;
}

} // namespace profile
