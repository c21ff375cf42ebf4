// A view whose picture the slabs stacked above it show, blurred, through their backdrop.
//
// Slabs do not re-render arbitrary sibling widgets (QWidget::render nested inside another
// widget's paint is redirected unpredictably by Qt's own rendering), so the view beneath a slab
// (the editor's canvas, an image under a floating panel) offers its picture explicitly. It
// draws cheaply: the result is scaled down and blurred, so overlays and fine detail may be left
// out.
#pragma once

class QPainter;
class QRect;

namespace zandrel {

class SlabBackdropSource {
public:
    virtual ~SlabBackdropSource() = default;

    // Draws what the view shows in the given area (the view's own coordinates) through the
    // painter, whose transformation places the view's origin.
    virtual void drawSlabBackdrop(QPainter& painter, const QRect& area) const = 0;
};

} // namespace zandrel
