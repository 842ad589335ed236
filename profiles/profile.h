// Profiles: every writable setting of one unit, with where it came from, as
// JSON that carries a configuration to the next vehicle. Qt-free: ostrel-cli
// and the window both read and write them here.
//
//   {"format": "ostrel-profile", "version": 1,
//    "origin": {"bios_version": ..., "mcu_version": ..., "library_version": ..., "exported_at": ...},
//    "settings": {"watchdog": "Enable", "watchdog_interval": 60, ...}}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"

namespace profile {

inline constexpr std::string_view kFormat = "ostrel-profile";
inline constexpr int kVersion = 1;

using Settings = std::vector<std::pair<const catalogue::Entry*, int32_t>>;

struct Problem {
    std::string key; // "settings.watchdog", "format", "" for the whole file
    std::string reason;
};

struct Checked {
    // In catalogue order; empty when there are problems.
    Settings settings;
    std::vector<Problem> problems;
};

// The whole file is checked before anything is sent: every problem is listed.
// A profile may hold fewer settings than a full export.
Checked Check(std::string_view text);

// "unit.json is refused, nothing was sent:" and a line "  key: reason" per
// problem ("file" for the whole file); printable. shown is printable already.
std::string Refusal(const std::string& shown, const std::vector<Problem>& problems);

// A profile document from settings read off a device, in catalogue order.
nlohmann::ordered_json Build(const Settings& settings, const nlohmann::json& origin);
// The profile's form of a value: the list's words where it has them.
nlohmann::json ValueForProfile(const catalogue::Entry& entry, int32_t value);

// Every setting as the device holds it, each Get function called once.
struct Reading {
    Settings settings;
    // The first setting, in catalogue order, that could not be read.
    const catalogue::Entry* failed = nullptr;
};
Reading ReadSettings();
// "cannot read watchdog (GetWatchdogConfig failed); no profile written".
std::string CannotRead(const catalogue::Entry& entry);
// The BIOS, MCU and library versions as the window shows them (null where a
// read failed) and the time now; each read on its own.
nlohmann::json ReadOrigin();
// The whole file as export writes it.
std::string Document(const Settings& settings, const nlohmann::json& origin);

} // namespace profile
