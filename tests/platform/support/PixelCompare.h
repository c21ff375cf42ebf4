// Pixel comparisons the X11 tests share: counts, a first column and means over an image's pixels,
// read one by one with QImage::pixel (red, green and blue as stored: the captures and frames
// compared are opaque), against colours the test computes itself (a known colour function, its
// average over blocks), never through the product's own conversions.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>

#include <functional>

namespace zandrel::test {

using PixelTest = std::function<bool(QRgb)>;
using PixelColors = std::function<QRgb(int x, int y)>;

// How many pixels of `area` (cut to the image) pass the test.
int countPixels(const QImage& image, const QRect& area, const PixelTest& test);
inline int countPixels(const QImage& image, const PixelTest& test) { return countPixels(image, image.rect(), test); }

// The leftmost column of the image holding a pixel that passes the test; -1 when none does.
int leftmostColumn(const QImage& image, const PixelTest& test);

// Pixels of the image whose red, green or blue differs from expected(x, y) by more than
// `tolerance` (alpha is not compared).
int differingPixels(const QImage& image, const PixelColors& expected, int tolerance = 0);

// The colours of `fine` averaged (truncated) over blocks of n × n device pixels: what an exact
// downscale by n shows at each pixel.
PixelColors blockAverage(PixelColors fine, int n);

// Mean over `area` of the largest channel difference between the two images' pixels.
double meanDifference(const QImage& a, const QImage& b, const QRect& area);

// Mean luminance (0.299 R + 0.587 G + 0.114 B) over `area`.
double meanLuminance(const QImage& image, const QRect& area);

} // namespace zandrel::test
