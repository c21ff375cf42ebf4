/*
 * Each corner comes only from the view size and that widget's own size, except the notice, which
 * is measured from the style bar's place.
 */
#include "editor/chrome/EditorChromeLayout.h"

#include "base/Geometry.h"

namespace zandrel {

namespace {

// Rounds half away from zero: an outer of 101 and an inner of 50 give 25.5, so 26. An inner wider
// than the outer gives a negative offset.
int centred(int outer, int inner) { return static_cast<int>(Geometry::roundHalfAway((outer - inner) / 2.0)); }

} // namespace

EditorChromeLayout::Places EditorChromeLayout::place(const Sizes& s)
{
    const int W = s.view.width();
    const int H = s.view.height();
    Places p;
    // Integer division: the odd pixel goes below the palette.
    p.palette = QPoint(edgeMargin, (H - s.palette.height()) / 2);
    p.styleBar = QPoint(centred(W, s.styleBar.width()), H - edgeMargin - s.styleBar.height());
    p.actionBar = QPoint(W - s.actionBar.width() - edgeMargin, actionBarTop);
    p.cropBar = QPoint(centred(W, s.cropBar.width()), cropBarTop);
    p.statusChip = QPoint(edgeMargin, H - edgeMargin - s.statusChip.height());
    p.notice = QPoint(centred(W, s.notice.width()), p.styleBar.y() - noticeGap - s.notice.height());
    return p;
}

} // namespace zandrel
