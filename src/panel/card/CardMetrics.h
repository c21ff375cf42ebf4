// The card's measurements in points, one set for the view that draws a card and the controller
// that places its window: the window is 276 x 194; the card is the 240 x 160 rectangle in it, 18
// from the left and right edges, 12 from the top and 22 from the bottom; the margin around it is
// transparent. A dismissal shrinks the card by 3 % of the window's size on every side.
#pragma once

#include <QRect>

namespace zandrel::CardMetrics {

inline constexpr int panelWidth = 276;
inline constexpr int panelHeight = 194;
inline constexpr int cardWidth = 240;
inline constexpr int cardHeight = 160;
inline constexpr double cardRadius = 18.0;
inline constexpr int marginLeft = 18;
inline constexpr int marginRight = 18;
inline constexpr int marginBottom = 22;
inline constexpr int marginTop = 12;
inline constexpr double dismissShrink = 0.03;

static_assert(panelWidth == marginLeft + cardWidth + marginRight);
static_assert(panelHeight == marginTop + cardHeight + marginBottom);

// The card's rectangle in its window, in Qt's coordinates (y down).
inline QRect cardInWindow() { return QRect(marginLeft, marginTop, cardWidth, cardHeight); }

} // namespace zandrel::CardMetrics
