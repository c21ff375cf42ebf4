/*
 * Places a slab next to the selected area and clamps it into the visible frame of that area's
 * screen, then turns the slab's position into the window's origin. The overload without screen
 * lists takes them from the application's screens.
 */
#include "ocr/AnchoredOrigin.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace zandrel {

QPointF anchoredOrigin(const std::optional<QRectF>& anchor, QSizeF slabSize, QPointF margins,
                       const std::vector<ScreenFrames>& screens, const std::optional<ScreenFrames>& mainScreen)
{
    std::optional<ScreenFrames> screen;
    // Takes the first screen in list order whose frame meets the area, so an area that spans two
    // screens goes to the earlier one.
    if (anchor) {
        for (const ScreenFrames& candidate : screens) {
            if (candidate.frame.intersects(*anchor)) {
                screen = candidate;
                break;
            }
        }
    }
    if (!screen)
        screen = mainScreen;
    if (!screen)
        return {0, 0};
    const QRectF bounds = screen->visibleFrame.adjusted(10, 10, -10, -10);
    const double w = slabSize.width();
    const double h = slabSize.height();
    double x = 0;
    double y = 0;
    if (!anchor) {
        x = bounds.center().x() - w / 2;
        y = bounds.center().y() - h / 2;
    } else {
        // Below the area; above it when the slab would pass the bottom of the bounds.
        y = anchor->bottom() + 12;
        // Example: with an area bottom of 700, a slab height of 100 and a bounds bottom of 790, y
        // is 712; 812 passes 790, so the slab moves above the area.
        if (y + h > bounds.bottom())
            y = anchor->top() - 12 - h;
        x = anchor->center().x() - w / 2;
    }
    // When the slab is wider than the bounds, right less w wins over left, so its left edge leaves
    // the bounds.
    x = std::min(std::max(x, bounds.left()), bounds.right() - w);
    // When the slab is taller than the bounds its top stays inside them, not its bottom.
    y = std::max(std::min(y, bounds.bottom() - h), bounds.top());
    // Moves back by the margins, because the slab sits that far into the window.
    return {x - margins.x(), y - margins.y()};
}

QPointF anchoredOrigin(const std::optional<QRectF>& anchor, QSizeF slabSize, QPointF margins)
{
    std::vector<ScreenFrames> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), screen->availableGeometry()});
    std::optional<ScreenFrames> mainScreen;
    if (const QScreen* primary = QGuiApplication::primaryScreen())
        mainScreen = ScreenFrames{primary->geometry(), primary->availableGeometry()};
    return anchoredOrigin(anchor, slabSize, margins, screens, mainScreen);
}

} // namespace zandrel
