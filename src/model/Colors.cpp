/*
 * Fixed sRGB values for the named colours, each accessor returning its light or dark variant
 * through pick. No accessor consults the desktop theme; the appearance argument alone chooses the
 * table, so the same call gives the same colour every time.
 */
#include "model/Colors.h"

namespace zandrel {

namespace {
// Only Appearance::dark selects the dark value; the light value is the fallback of the two-way
// choice.
QColor pick(Appearance a, QColor light, QColor dark) { return a == Appearance::dark ? dark : light; }
} // namespace

// Each hue's dark variant is equal or brighter on every channel than its light one, e.g. red goes
// from 255, 59, 48 to 255, 69, 58.
QColor SystemColors::red(Appearance a) { return pick(a, QColor(255, 59, 48), QColor(255, 69, 58)); }
QColor SystemColors::orange(Appearance a) { return pick(a, QColor(255, 149, 0), QColor(255, 159, 10)); }
QColor SystemColors::yellow(Appearance a) { return pick(a, QColor(255, 204, 0), QColor(255, 214, 10)); }
QColor SystemColors::green(Appearance a) { return pick(a, QColor(40, 205, 65), QColor(50, 215, 75)); }
QColor SystemColors::teal(Appearance a) { return pick(a, QColor(48, 176, 199), QColor(64, 200, 224)); }
QColor SystemColors::blue(Appearance a) { return pick(a, QColor(0, 122, 255), QColor(10, 132, 255)); }
QColor SystemColors::indigo(Appearance a) { return pick(a, QColor(88, 86, 214), QColor(94, 92, 230)); }
QColor SystemColors::purple(Appearance a) { return pick(a, QColor(175, 82, 222), QColor(191, 90, 242)); }
QColor SystemColors::pink(Appearance a) { return pick(a, QColor(255, 45, 85), QColor(255, 55, 95)); }
QColor SystemColors::gray(Appearance a) { return pick(a, QColor(142, 142, 147), QColor(152, 152, 157)); }

// Label colours are black or white at partial alpha rather than opaque greys, so they blend with
// what lies beneath; 217 of 255 is about 85% opacity.
QColor SystemColors::labelColor(Appearance a) { return pick(a, QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)); }
QColor SystemColors::secondaryLabelColor(Appearance a)
{
    return pick(a, QColor(0, 0, 0, 128), QColor(255, 255, 255, 140));
}
QColor SystemColors::tertiaryLabelColor(Appearance a)
{
    return pick(a, QColor(0, 0, 0, 66), QColor(255, 255, 255, 64));
}
QColor SystemColors::separatorColor(Appearance a) { return pick(a, QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)); }
// The backgrounds are opaque except the light under-page colour, which keeps an alpha of 230.
QColor SystemColors::windowBackground(Appearance a) { return pick(a, QColor(236, 236, 236), QColor(50, 50, 50)); }
QColor SystemColors::controlBackground(Appearance a) { return pick(a, QColor(255, 255, 255), QColor(30, 30, 30)); }
QColor SystemColors::underPageBackground(Appearance a)
{
    return pick(a, QColor(150, 150, 150, 230), QColor(40, 40, 40));
}

} // namespace zandrel
