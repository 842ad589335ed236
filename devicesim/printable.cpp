/*
 * Shortens and escapes outside text for a terminal line; the limit counts bytes before escaping,
 * so the result, with its "...", can be longer.
 */
#include "devicesim/printable.h"

#include "common/terminaltext.h"

namespace sim {

std::string PrintablePrefix(std::string_view text, std::size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return ostrel::EscapeForTerminal(text);
    // Cut between characters, not inside one.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return ostrel::EscapeForTerminal(text.substr(0, cut)) + "...";
}

} // namespace sim
