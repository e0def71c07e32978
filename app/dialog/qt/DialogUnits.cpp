/*
 * Converts dialog-template units to pixels from a font's average letter width and line height,
 * rounding each product like Windows' MulDiv.
 */
#include "app/dialog/qt/DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace {

// MulDiv of Windows: a * b / c rounded to the nearest integer.
int MulDiv(int a, int b, int c) {
    const long long product = static_cast<long long>(a) * b;
    // Rounds half away from zero: 179 * 6 = 1074, and (1074 + 2) / 4 = 269.
    return static_cast<int>(product >= 0 ? (product + c / 2) / c : (product - c / 2) / c);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    const int letters =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The total width divided by 26 is twice the average width of 52 letters; adding 1 before
    // halving rounds it, so 312 px gives (12 + 1) / 2 = 6.
    m_width = (letters / 26 + 1) / 2;
    m_height = metrics.height();
}

int DialogUnits::X(int du) const { return MulDiv(du, m_width, 4); }

int DialogUnits::Y(int du) const { return MulDiv(du, m_height, 8); }

QRect DialogUnits::Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }
