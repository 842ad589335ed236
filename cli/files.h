// Profiles in and out: inputs opened without blocking and taken only when they
// are regular files of a sane size; outputs replaced atomically.
#pragma once

#include <cstddef>
#include <string>

namespace files {

inline constexpr size_t kMaxProfileBytes = 256 * 1024;

struct Loaded {
    bool ok = false;
    std::string content;
    std::string error; // one line, without the path
};

// "-" reads standard input (a pipe is fine there), still bounded.
Loaded ReadInput(const std::string& path, size_t maxBytes = kMaxProfileBytes);

// A unique temporary file beside the target, synced, renamed over it, and the
// folder synced. Empty on success, else why not.
std::string WriteAtomically(const std::string& path, const std::string& content);

} // namespace files
