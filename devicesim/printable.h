// Text from outside (file contents, keys, names, paths) made safe for a
// terminal line: control characters and broken UTF-8 shown as escapes.
#pragma once

#include <string>
#include <string_view>

namespace sim {

// C0 controls, DEL and bytes that are not UTF-8 become "\xNN"; C1 controls
// and the bidirectional overrides become "\uNNNN". Everything else stays.
std::string Printable(std::string_view text);

// Printable, cut to at most maxBytes of the original with "..." after the cut.
std::string PrintablePrefix(std::string_view text, size_t maxBytes);

} // namespace sim
