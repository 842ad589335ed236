// Text from outside (file contents, keys, names, paths) cut short for a
// terminal line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sim {

// At most maxBytes of the text, cut between characters with "..." after the
// cut, shown as ostrel::EscapeForTerminal shows it.
std::string PrintablePrefix(std::string_view text, std::size_t maxBytes);

} // namespace sim
