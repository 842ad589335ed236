// Profiles: every writable setting of one unit, with where it came from, as
// JSON that carries a configuration to the next vehicle.
//
//   {"format": "ostrel-profile", "version": 1,
//    "origin": {"bios_version": ..., "mcu_version": ..., "library_version": ..., "exported_at": ...},
//    "settings": {"watchdog": "Enable", "watchdog_interval": 60, ...}}
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"

namespace profile {

inline constexpr std::string_view kFormat = "ostrel-profile";
inline constexpr int kVersion = 1;

struct Problem {
    std::string key; // "settings.watchdog", "format", "" for the whole file
    std::string reason;
};

struct Checked {
    // In catalogue order; empty when there are problems.
    std::vector<std::pair<const catalogue::Entry*, int32_t>> settings;
    std::vector<Problem> problems;
};

// The whole file is checked before anything is sent: every problem is listed.
// A profile may hold fewer settings than a full export.
Checked Check(std::string_view text);

// A profile document from settings read off a device, in catalogue order.
nlohmann::ordered_json Build(
    const std::vector<std::pair<const catalogue::Entry*, int32_t>>& settings, const nlohmann::json& origin);

} // namespace profile
