#include "catalogue/text.h"

#include "common/utf16.h"

namespace text {

std::string Utf8(std::u16string_view text)
{
    return ostrel::Utf8FromUtf16(text);
}

} // namespace text
