/*
 * Reads a capture as a fixed 24 x 24 grid of unpremultiplied colour samples. Two images with
 * different pixel counts therefore yield sample lists of equal length that sampleDistance can
 * compare.
 */
#include "selftest/RegionSampling.h"

#include <QColor>

namespace zandrel::SelfTest {

ColorSample colorSampleAt(const QImage& image, int x, int y)
{
    // A pixel outside the image gives the marker (-1, -1, -1) instead of a read past the image's
    // edge.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height())
        return {-1, -1, -1};
    // pixelColor() undoes premultiplication, as a bitmap's colour of a pixel is read.
    const QColor c = image.pixelColor(x, y);
    return {c.redF(), c.greenF(), c.blueF()};
}

std::vector<ColorSample> sampleRegion(const QImage& image, double fx, double fy, double fw, double fh)
{
    std::vector<ColorSample> samples;
    samples.reserve(kSampleGrid * kSampleGrid);
    for (int i = 0; i < kSampleGrid; ++i) {
        // For example, with fx 0, fw 1 and i 0, u = 0.5 / 24 ≈ 0.0208, which on a 1920-wide image
        // lands on column 40.
        const double u = fx + fw * (i + 0.5) / kSampleGrid;
        for (int j = 0; j < kSampleGrid; ++j) {
            const double v = fy + fh * (j + 0.5) / kSampleGrid;
            samples.push_back(
                colorSampleAt(image, static_cast<int>(u * image.width()), static_cast<int>(v * image.height())));
        }
    }
    return samples;
}

std::vector<ColorSample> sampleImage(const QImage& image) { return sampleRegion(image, 0, 0, 1, 1); }

} // namespace zandrel::SelfTest
