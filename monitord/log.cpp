#include "monitord/log.h"

#include <unistd.h>

#include "common/terminaltext.h"

namespace monitord {

void LogToStandardError(Priority priority, const std::string& text)
{
    // Escaped, so a device or hook text cannot start a line of its own.
    const std::string line
        = "<" + std::to_string(static_cast<int>(priority)) + ">" + ostrel::EscapeForTerminal(text) + "\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace monitord
