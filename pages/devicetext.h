// Text that comes from the device, made fit to show: the device may deliver
// anything, and control or direction-override characters in a field would
// garble it or make the text around it lie.
#pragma once

#include <cstdint>

#include <QString>
#include <QStringView>

namespace pages {

// Shown in place of each character a device string must not carry.
inline constexpr char16_t kReplacedCharacter = u'\uFFFD';

// True for characters that would hide or reorder text: C0 and C1 controls,
// DEL, the bidirectional marks, embeddings, overrides and isolates, line and
// paragraph separators, lone surrogates, non-characters and values outside
// Unicode.
bool IsUnsafeCharacter(char32_t code);

// The device's text with every unsafe character (a lone surrogate counts as
// one) replaced by kReplacedCharacter.
QString ShownDeviceText(QStringView text);

// The character with this code as one visible glyph, or empty when the code
// names none: unsafe characters, other format characters, private use,
// unassigned codes, blanks and separators.
QString VisibleCharacter(int64_t code);

} // namespace pages
