// Where the editor's chrome floats over its canvas: the places of the tool palette, the style,
// action and crop bars, the status chip and the notice for a view of a given size. Pure geometry
// on the sizes the widgets already have, so the placement is checked without building a view.
//
// Every place is measured from the view's edges in Qt's top-left coordinates, and nothing is
// clamped: a view smaller than a slab puts that slab partly outside it.
#pragma once

#include <QPoint>
#include <QSize>

namespace zandrel {

struct EditorChromeLayout {
    // The margin between a slab and the view's left, right and bottom edges.
    static constexpr int edgeMargin = 14;
    static constexpr int actionBarTop = 8;
    static constexpr int cropBarTop = 52;
    // The gap between the notice and the style bar above which it floats.
    static constexpr int noticeGap = 10;

    struct Sizes {
        QSize view;
        QSize palette;
        QSize styleBar;
        QSize actionBar;
        QSize cropBar;
        QSize statusChip;
        QSize notice;
    };
    // Top-left corners in the view.
    struct Places {
        QPoint palette;
        QPoint styleBar;
        QPoint actionBar;
        QPoint cropBar;
        QPoint statusChip;
        QPoint notice;
    };

    // The palette centred down the left edge (of an odd spare pixel the larger half lies below),
    // the style bar centred above the bottom edge, the action bar in the top-right corner, the
    // crop bar centred near the top, the status chip in the bottom-left corner and the notice
    // centred just above the style bar. Centring rounds halves away from zero.
    static Places place(const Sizes& sizes);
};

} // namespace zandrel
