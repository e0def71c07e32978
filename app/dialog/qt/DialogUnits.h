// Dialog units to pixels, the way Windows converts the units of a dialog
// template: the horizontal base unit is the font's average character width
// (of the 52 Latin letters, rounded), the vertical one the font's character
// height; x = du * width / 4 and y = du * height / 8, each rounded.
#pragma once

#include <QFont>
#include <QRect>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int averageCharWidth, int charHeight) : m_width(averageCharWidth), m_height(charHeight) {}

    int X(int du) const;
    int Y(int du) const;
    // A template rectangle (x, y, w, h in dialog units) in pixels.
    QRect Rect(int x, int y, int w, int h) const;

    int AverageCharWidth() const { return m_width; }
    int CharHeight() const { return m_height; }

private:
    int m_width;
    int m_height;
};
