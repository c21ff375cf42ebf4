// Reading a capture as a grid of colour samples, so that two captures of the same part of the
// screen can be compared (SampleTools.h: sampleDistance) however many pixels per point each has.
// Positions are fractions of the image's width and height from its top-left corner.
#pragma once

#include "selftest/SampleTools.h"

#include <QImage>

#include <vector>

namespace zandrel::SelfTest {

// Samples per side of the grid.
inline constexpr int kSampleGrid = 24;

// The colour of pixel (x, y), each channel 0...1 without premultiplication; (-1, -1, -1) for a
// pixel outside the image.
ColorSample colorSampleAt(const QImage& image, int x, int y);

// 24 x 24 samples at the cell centres of the region (fx, fy, fw, fh), column by column: column
// i (outer) and row j (inner) read pixel ((fx + fw (i + 0.5) / 24) width, (fy + fh (j + 0.5) / 24)
// height), each truncated toward zero.
std::vector<ColorSample> sampleRegion(const QImage& image, double fx, double fy, double fw, double fh);

// The same grid over the whole image.
std::vector<ColorSample> sampleImage(const QImage& image);

} // namespace zandrel::SelfTest
