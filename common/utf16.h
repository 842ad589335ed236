#pragma once
// Wide texts of the device library (UTF-16) as UTF-8.
#include <string>
#include <string_view>

namespace ostrel {

// A lone surrogate becomes U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);

} // namespace ostrel
