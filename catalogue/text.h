// The BIOS text arrives as UTF-16; everything the command line prints is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace text {

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(std::u16string_view text);

} // namespace text
