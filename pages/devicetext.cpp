#include "pages/devicetext.h"

#include <QChar>

namespace pages {

bool IsUnsafeCharacter(char32_t code)
{
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F))
        return true;
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return true;
    // Non-characters: U+FDD0..U+FDEF and the last two codes of every plane.
    if ((code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE)
        return true;
    switch (code) {
    case 0x061C: // ARABIC LETTER MARK
    case 0x200E: // LEFT-TO-RIGHT MARK
    case 0x200F: // RIGHT-TO-LEFT MARK
    case 0x2028: // LINE SEPARATOR
    case 0x2029: // PARAGRAPH SEPARATOR
        return true;
    default:
        break;
    }
    // Embeddings and overrides (LRE..RLO), isolates (LRI..PDI).
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

QString ShownDeviceText(QStringView text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text[i];
        if (unit.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(unit, text[i + 1]);
            if (IsUnsafeCharacter(code)) {
                shown += QChar(kReplacedCharacter);
            } else {
                shown += unit;
                shown += text[i + 1];
            }
            ++i;
            continue;
        }
        shown += IsUnsafeCharacter(unit.unicode()) ? QChar(kReplacedCharacter) : unit;
    }
    return shown;
}

QString VisibleCharacter(int64_t code)
{
    if (code < 0 || code > 0x10FFFF)
        return {};
    const auto ucs4 = static_cast<char32_t>(code);
    if (IsUnsafeCharacter(ucs4) || !QChar::isPrint(ucs4))
        return {};
    switch (QChar::category(ucs4)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return {};
    default:
        break;
    }
    return QString::fromUcs4(&ucs4, 1);
}

} // namespace pages
