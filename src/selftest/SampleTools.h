// Small measuring tools that several self-test sections share: how much the brightness of an
// image varies (a capture made without access comes back uniform), how far apart two lists of
// colour samples are, and a quiet file removal for the files a check leaves behind.
#pragma once

#include <QImage>
#include <QString>

#include <optional>
#include <vector>

namespace zandrel::SelfTest {

// One colour read from a bitmap, each channel 0...1; an unreadable pixel reads (-1, -1, -1).
struct ColorSample {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// The mean absolute deviation of the brightness (HSB, 0...255) of pixels sampled on a grid whose
// step is a fortieth of the shorter side (every pixel below 40). Nothing for an empty image or one
// that yields fewer than 5 samples.
std::optional<double> brightnessSpread(const QImage& image);

// The mean absolute deviation of the values from their mean; 0 for none.
double meanAbsoluteDeviation(const std::vector<double>& values);

// The mean per-channel difference (0...255) of two equally long sample lists; 999 when either is
// empty or their lengths differ.
double sampleDistance(const std::vector<ColorSample>& a, const std::vector<ColorSample>& b);

// Removes a file or a folder with its contents; a failed removal is ignored. A symbolic link is
// removed itself, never what it points at.
void removeFile(const QString& path);

} // namespace zandrel::SelfTest
