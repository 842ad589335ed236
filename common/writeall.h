// Writing a whole text to a file descriptor, whatever signals arrive meanwhile.
#pragma once

#include <string_view>

namespace ostrel {

// Writes all of text, again after a short write or an interruption (EINTR).
// False when the descriptor refuses; errno then says why (EIO when a write
// wrote nothing).
bool WriteAll(int fd, std::string_view text);

} // namespace ostrel
