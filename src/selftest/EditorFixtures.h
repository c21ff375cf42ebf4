// The images the editor checks draw on. The editor fixture is a capture whose every pixel is
// known: a grey ramp with deterministic noise (so a shifted, flipped or resampled redraw shows at
// once) around a pattern of 2 x 2 red and blue checks (so a blur has fine detail to remove and
// hues to keep).
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSizeF>

namespace zandrel::SelfTest {

// w x h opaque pixels at the given point size. Outside the pattern rectangle (pixels) the grey
// 40 + 140 y / h + 30 x / w + noise; inside it checks of +-24 around red (200,30,30) left of the
// rectangle's centre and blue (30,30,200) from it on. An empty rectangle gives the ramp alone.
QImage makeEditorFixture(int w, int h, const QSizeF& pointSize, const QRect& patternRect);

// The suite's fixture: 640 x 400 pixels at one pixel per point, the pattern at (240, 140, 160, 120).
QImage makeEditorFixture();
inline constexpr QRect kEditorPatternRect{240, 140, 160, 120};

// w x h pixels of one colour, one pixel per point.
QImage solidImage(const QColor& color, int w, int h);

} // namespace zandrel::SelfTest
