// Light and dark for the chrome views, and the colour arithmetic their looks use.
//
// A chrome view takes the appearance of its own palette: dark when the palette's window colour
// is dark. Qt 6.4 has no colour-scheme API, so forcing an appearance on a view gives it (and,
// through Qt's palette propagation, every view inside it) the palette of that appearance; each
// chrome view hears QEvent::PaletteChange and resolves its colours again, without animation.
// Two views side by side can therefore show both appearances at once.
#pragma once

#include "model/Colors.h"

#include <QColor>
#include <QPalette>

class QEvent;
class QWidget;

namespace zandrel {

struct ChromeAppearance {
    // Dark when the view's palette window colour is dark; a null view counts as light.
    static Appearance of(const QWidget* view);

    // Gives the view the palette of the appearance; the views inside it follow.
    static void force(QWidget* view, Appearance appearance);

    // A complete palette built from the system colour table of one appearance.
    static QPalette palette(Appearance appearance);

    // True for the events after which a chrome view must resolve its colours again.
    static bool isChange(const QEvent* event);

    // The tint of the chrome's translucent material (slabs, the cards and their bars): a light or
    // dark grey, at 0.8 over content that shows through blurred, and denser, 0.94, where nothing
    // beneath can be read.
    static QColor materialTint(Appearance appearance, bool overContent);

    // The colour with its alpha replaced (not multiplied), as a named colour "with alpha" is.
    static QColor withAlpha(QColor color, double alpha);

    // The colour moved the given fraction of the way to another, every component including alpha.
    static QColor blended(const QColor& color, double fraction, const QColor& other);
};

} // namespace zandrel
