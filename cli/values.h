// Reading catalogue values from the device, each Get function called once,
// and showing them as JSON or as words.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/catalogue.h"

namespace cli {

struct Value {
    const catalogue::Entry* entry;
    bool ok = false;
    nlohmann::json raw; // the delivered number; text for the BIOS and library versions
    std::string text; // as the window's page shows it
};

std::vector<Value> ReadValues(const std::vector<const catalogue::Entry*>& entries);

// {"value": 13800, "text": "13.8 V", "unit": "mV"} or {"error": "GetSupplyVoltage failed"}.
nlohmann::json ValueJson(const Value& value);
// "13.8 V", "5 Mins (2)", or "? (GetSupplyVoltage failed)"; printable.
std::string ValueWords(const Value& value);
// "5 Mins (2)": the text of a setting's value with its number.
std::string ValueWords(const catalogue::Entry& entry, int32_t value);

} // namespace cli
