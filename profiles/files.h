// Profiles in: a file is read as every state file is (regular, bounded, never
// blocking on a FIFO); "-" reads standard input, where a pipe is fine.
#pragma once

#include <cstddef>
#include <string>

namespace files {

inline constexpr size_t kMaxProfileBytes = 256 * 1024;

struct Loaded {
    bool ok = false;
    std::string content;
    std::string error; // one phrase, without the path
};

Loaded ReadInput(const std::string& path, size_t maxBytes = kMaxProfileBytes);

} // namespace files
