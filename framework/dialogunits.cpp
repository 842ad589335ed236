#include "framework/dialogunits.h"

#include <optional>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>

namespace fw {

DialogBaseUnits dialogBaseUnits(const QFont& font)
{
    // Every page of a window shares the window's font: measure it once. The
    // font is kept by its key: a QFont kept until exit would outlive Qt's fonts.
    static QString s_fontKey;
    static std::optional<DialogBaseUnits> s_units;
    const QString fontKey = font.key();
    if (s_units && fontKey == s_fontKey)
        return *s_units;
    const QFontMetrics metrics(font);
    // Average over the 52 Latin letters, rounded: how dialog fonts define their width.
    const int width = metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const int cx = (width / 26 + 1) / 2;
    s_fontKey = fontKey;
    s_units = DialogBaseUnits { cx > 0 ? cx : 1, metrics.height() > 0 ? metrics.height() : 1 };
    return *s_units;
}

int mulDivRound(int a, int b, int c)
{
    const long long product = static_cast<long long>(a) * b;
    const long long half = c / 2;
    const long long rounded = product >= 0 ? (product + half) / c : (product - half) / c;
    return static_cast<int>(rounded);
}

QRect dialogUnitsToPixels(const QRect& du, DialogBaseUnits base)
{
    const int left = mulDivRound(du.x(), base.cx, 4);
    const int top = mulDivRound(du.y(), base.cy, 8);
    const int right = mulDivRound(du.x() + du.width(), base.cx, 4);
    const int bottom = mulDivRound(du.y() + du.height(), base.cy, 8);
    return QRect(left, top, right - left, bottom - top);
}

QSize dialogUnitsToPixels(const QSize& du, DialogBaseUnits base)
{
    return { mulDivRound(du.width(), base.cx, 4), mulDivRound(du.height(), base.cy, 8) };
}

QFont dialogFont(const QString& family, int pointSize)
{
    // Asking the font database walks fontconfig's substitution rules for a
    // family it lacks, several milliseconds each time; every dialog asks for
    // the same family, so the answer is kept.
    static QString s_family;
    static std::optional<bool> s_bFound;
    if (!s_bFound || family != s_family) {
        s_family = family;
        s_bFound = QFontDatabase::hasFamily(family);
    }
    QFont font = QApplication::font();
    if (*s_bFound)
        font.setFamily(family);
    // Never smaller than the desktop's own choice: the layout scales with it.
    if (pointSize > font.pointSize())
        font.setPointSize(pointSize);
    return font;
}

} // namespace fw
