// The chrome's symbols: one table from the symbol names the chrome asks for to an icon of the
// freedesktop theme, or to a glyph drawn in code where no theme icon fits.
//
// Every symbol is monochrome: a theme icon is used as a silhouette and everything is tinted
// with the colour its button asks for, so symbols follow light, dark and the selected look
// like text does. Unknown names give a null image (a button then shows no symbol).
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace zandrel {

struct ChromeSymbols {
    // True when the name is in the table and its theme icon, if it uses one, can be found.
    static bool has(const QString& name);

    // The theme icon a name maps to; empty for glyphs drawn in code and unknown names.
    static QString themeName(const QString& name);

    // Side of the square a symbol of the given point size occupies, in logical pixels.
    static double boxSize(double pointSize);

    // The symbol in one colour on transparency, boxSize square, at the device pixel ratio.
    static QImage image(const QString& name, double pointSize, const QColor& tint, double devicePixelRatio);
};

} // namespace zandrel
