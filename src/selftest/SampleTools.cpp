/*
 * Measures images and sample lists for the self-test checks, and removes the files those checks
 * leave behind. brightnessSpread samples HSB brightness, the largest of R, G and B, on a grid and
 * hands the values to meanAbsoluteDeviation. sampleDistance compares two lists index by index.
 */
#include "selftest/SampleTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace zandrel::SelfTest {

std::optional<double> brightnessSpread(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    // Brightness is read from unpremultiplied colour, as a bitmap reports it per pixel.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width();
    const int h = argb.height();
    // For example, a 1920x1080 image has step 1080 / 40 = 27, giving 72 x 40 = 2880 samples. A
    // side shorter than 40 makes the division 0, and the max raises the step to 1.
    const int step = std::max(1, std::min(w, h) / 40);

    std::vector<double> samples;
    for (int x = 0; x < w; x += step) {
        for (int y = 0; y < h; y += step) {
            const QRgb p = argb.pixel(x, y);
            samples.push_back(static_cast<double>(std::max({qRed(p), qGreen(p), qBlue(p)})));
        }
    }
    // A 2x2 image gives only 4 samples, which is too few to judge.
    if (samples.size() < 5)
        return std::nullopt;
    return meanAbsoluteDeviation(samples);
}

double meanAbsoluteDeviation(const std::vector<double>& values)
{
    if (values.empty())
        return 0;
    double mean = 0;
    for (double v : values)
        mean += v;
    mean /= static_cast<double>(values.size());
    double deviation = 0;
    for (double v : values)
        deviation += std::abs(v - mean);
    return deviation / static_cast<double>(values.size());
}

double sampleDistance(const std::vector<ColorSample>& a, const std::vector<ColorSample>& b)
{
    if (a.empty() || b.empty() || a.size() != b.size())
        return 999;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Each term is the mean channel difference scaled from 0...1 to 0...255, so a black sample
        // and a white sample differ by 255.
        sum += (std::abs(a[i].red - b[i].red) + std::abs(a[i].green - b[i].green) + std::abs(a[i].blue - b[i].blue)) /
            3.0 * 255.0;
    }
    return sum / static_cast<double>(a.size());
}

void removeFile(const QString& path)
{
    const QFileInfo info(path);
    // A link to a folder also reports isDir(), so the isSymLink() test sends it to QFile::remove
    // and leaves the linked folder untouched.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

} // namespace zandrel::SelfTest
