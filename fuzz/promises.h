// What every parser promises whatever text it gets, and how a fuzz target
// says that one was broken: a line on standard error and an abort, which
// libFuzzer keeps as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void Broken(const char* parser, const char* what)
{
    std::fprintf(stderr, "%s broke a promise: %s\n", parser, what);
    std::abort();
}

// A reason fit for one terminal line: no control characters.
inline bool PrintableLine(std::string_view text)
{
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace fuzz
