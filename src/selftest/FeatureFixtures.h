// Images the Features checks draw in code, so that they need neither the screen nor a capture.
// Sizes are in points; each image is drawn at the primary screen's pixel ratio unless a ratio is
// given, as a drawing made for the screen would be, so at scale 2 its pixels are twice its points.
#pragma once

#include <QColor>
#include <QImage>

namespace zandrel::SelfTest {

// width x height points of one colour with one white band across the whole width, 4 points
// high, whose lower edge lies at half the height (drawn upwards from the bottom edge, the band
// spans height / 2 to height / 2 + 4; from the top, height / 2 - 4 to height / 2).
QImage solidFixture(const QColor& color, double width, double height, double ratio = 0);

// Two frames of a page scrolled down by `shift` points, each 400 x `frameHeight` points.
struct ScrollFixture {
    QImage topFrame; // the page's upper part, seen before scrolling
    QImage bottomFrame; // its lower part, seen after scrolling down by `shift`
    int shift = 0;
};

// The page is 400 x (frameHeight + shift) points of white with full-width bands counted upwards
// from its bottom edge: band i has hue (13 i mod 100) / 100 at saturation 0.8 and brightness 0.9,
// is (37 i mod 23) + 6 points high, and the next band starts (37 i mod 23) + 11 points above its
// start, so 5 white points separate neighbours and no two gaps repeat in step. The two frames
// overlap by frameHeight - shift points.
ScrollFixture scrollFixtureFrames(int shift, double frameHeight, double ratio = 0);

} // namespace zandrel::SelfTest
