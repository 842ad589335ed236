// Dialog units: a dialog's layout scales with its font. One horizontal unit is
// a quarter of the font's average character width, one vertical unit an eighth
// of its character height.
#pragma once

#include <QRect>
#include <QSize>

class QFont;

namespace fw {

struct DialogBaseUnits {
    int cx; // average character width, pixels
    int cy; // character height, pixels
};

DialogBaseUnits dialogBaseUnits(const QFont& font);

// Rounds to the nearest pixel, as a*b/c with halves away from zero.
int mulDivRound(int a, int b, int c);

QRect dialogUnitsToPixels(const QRect& du, DialogBaseUnits base);
QSize dialogUnitsToPixels(const QSize& du, DialogBaseUnits base);

// The font a template names; fonts that exist only on the original platform
// map to the desktop's general font at the template's size.
QFont dialogFont(const QString& family, int pointSize);

} // namespace fw
