// Text from outside (files, keys, names, device strings) on its way to a
// terminal: control characters shown as escapes so that none of it can move
// the cursor, retitle or clear the terminal, or forge lines.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// UTF-8 in, UTF-8 out. C0 controls, DEL and bytes that are not valid UTF-8
// become "\xNN" (ESC is "\x1b", a line feed "\x0a"); C1 controls and the
// bidirectional marks, embeddings, overrides and isolates become "\uNNNN".
// Everything else, backslashes included, passes unchanged.
std::string EscapeForTerminal(std::string_view text);

} // namespace ostrel
