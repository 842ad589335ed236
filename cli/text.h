// Text that came from outside (the device, a file, the command line) made
// safe to show, and the time stamps the command line prints.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace text {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(std::u16string_view text);

// For a terminal: control characters, direction overrides and bytes that are
// not UTF-8 show escaped ("\x1b", "\u202e"); everything else as it is.
std::string Printable(std::string_view text);

// Local time with milliseconds and zone offset: 2024-05-01T12:00:00.123+02:00.
std::string IsoLocalTime(std::chrono::system_clock::time_point when);

} // namespace text
