// Named system colours as fixed sRGB values, one table per appearance.
//
// Annotation colours are fixed values so that exports are deterministic whatever the desktop
// theme; chrome picks the table of its own appearance.
#pragma once

#include <QColor>

namespace zandrel {

enum class Appearance { light, dark };

struct SystemColors {
    static QColor red(Appearance a = Appearance::light);
    static QColor orange(Appearance a = Appearance::light);
    static QColor yellow(Appearance a = Appearance::light);
    static QColor green(Appearance a = Appearance::light);
    static QColor teal(Appearance a = Appearance::light);
    static QColor blue(Appearance a = Appearance::light);
    static QColor indigo(Appearance a = Appearance::light);
    static QColor purple(Appearance a = Appearance::light);
    static QColor pink(Appearance a = Appearance::light);
    static QColor gray(Appearance a = Appearance::light);
    static QColor black() { return QColor(0, 0, 0); }
    static QColor white() { return QColor(255, 255, 255); }
    // The plain grey (50% white) of the blur placeholder, not the appearance-dependent system grey.
    static QColor plainGray() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f); }
    static QColor controlAccent(Appearance a = Appearance::light) { return blue(a); }
    static QColor labelColor(Appearance a);
    static QColor secondaryLabelColor(Appearance a);
    static QColor tertiaryLabelColor(Appearance a);
    static QColor separatorColor(Appearance a);
    static QColor windowBackground(Appearance a);
    static QColor controlBackground(Appearance a);
    static QColor underPageBackground(Appearance a);
};

} // namespace zandrel
