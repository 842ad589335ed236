/*
 * Turns UTF-16 into UTF-8, escapes what a terminal would act on, and formats time stamps. Utf8
 * joins surrogate pairs and encodes through AppendUtf8. Printable walks its input with Decode,
 * which rejects malformed sequences, and asks Unsafe about each decoded character. IsoLocalTime
 * depends on the time zone of the process.
 */
#include "text.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace text {

namespace {

// Picks the length by the size of c: U+20AC falls in the three-byte range and becomes E2 82 AC. c
// is not checked, so the caller must replace lone surrogates first, as Utf8 does.
void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Hex(const char* format, uint32_t value)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// Length of the UTF-8 sequence at text[i] and its code point; 0 when invalid.
size_t Decode(std::string_view text, size_t i, uint32_t& c)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = b(0);
    size_t length = 0;
    uint32_t min = 0;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, c = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, c = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads the following bytes without a bounds check.
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((b(k) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (b(k) & 0x3F);
    }
    // min refuses overlong forms: C0 AF decodes to 0x2F, which is below 0x80 and belongs in one
    // byte.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

bool Unsafe(uint32_t c)
{
    // Newline and tab lie below 0x20, so Printable escapes them too.
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) // C0, DEL, C1
        || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) // direction overrides
        || c == 0x200E || c == 0x200F || c == 0x061C;
}

} // namespace

std::string Utf8(std::u16string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Printable(std::string_view text)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        uint32_t c = 0;
        const size_t length = Decode(text, i, c);
        if (length == 0) {
            // Only one byte is consumed, so decoding resumes at the next: E2 82 41 shows as
            // \xe2\x82A.
            out += Hex("\\x%02x", static_cast<unsigned char>(text[i]));
            ++i;
            continue;
        }
        if (Unsafe(c))
            out += c < 0x80 ? Hex("\\x%02x", c) : Hex("\\u%04x", c);
        else
            out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

std::string IsoLocalTime(std::chrono::system_clock::time_point when)
{
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    // Rounds down before 1970, so the milliseconds stay within 0 to 999: ms = -1 gives second -1
    // and 999.
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    const int millis = static_cast<int>(((ms % 1000) + 1000) % 1000);
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    // Minutes east of UTC. The sign is printed apart from the digits, because -30 / 60 is 0 and
    // would lose it; -210 becomes -03:30.
    const long offset = local.tm_gmtoff / 60;
    char zone[40];
    std::snprintf(
        zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    char millisText[8];
    std::snprintf(millisText, sizeof millisText, ".%03d", millis);
    return std::string(stamp) + millisText + zone;
}

} // namespace text
