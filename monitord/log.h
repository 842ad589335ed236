// Log lines for journald: standard error, each line one write with its
// "<N>" priority prefix (sd-daemon.h's levels).
#pragma once

#include <functional>
#include <string>

namespace monitord {

enum Priority { kCritical = 2, kError = 3, kWarning = 4, kNotice = 5, kInfo = 6, kDebug = 7 };

using Logger = std::function<void(Priority, const std::string&)>;

// "<3>text\n" on standard error; control characters in text are escaped.
void LogToStandardError(Priority priority, const std::string& text);

} // namespace monitord
