/*
 * Walks an image's pixels and aggregates a result per pixel: how many pass a predicate, the first
 * column holding a match, how many differ from computed colours, and mean differences or
 * luminance. Every walk but leftmostColumn goes through forEach, which clips the requested
 * rectangle to the image. Colour differences use largestChannelDifference, the largest absolute
 * gap among red, green and blue, so alpha never counts. blockAverage wraps one colour function in
 * another, so differingPixels can check a downscaled capture against colours computed at full
 * resolution.
 */
#include "support/PixelCompare.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zandrel::test {

namespace {

// For example (10,200,30) against (15,190,30) gives max(5,10,0) = 10.
int largestChannelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

template <typename Visit>
void forEach(const QImage& image, const QRect& area, Visit visit)
{
    // Clipping keeps every pixel() call inside the image; an area wholly outside it visits
    // nothing.
    const QRect cut = area & image.rect();
    for (int y = cut.top(); y <= cut.bottom(); ++y)
        for (int x = cut.left(); x <= cut.right(); ++x)
            visit(x, y);
}

} // namespace

int countPixels(const QImage& image, const QRect& area, const PixelTest& test)
{
    int n = 0;
    forEach(image, area, [&](int x, int y) { n += test(image.pixel(x, y)) ? 1 : 0; });
    return n;
}

int leftmostColumn(const QImage& image, const PixelTest& test)
{
    // Columns on the outside, so the first hit is already the leftmost column.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (test(image.pixel(x, y)))
                return x;
    return -1;
}

int differingPixels(const QImage& image, const PixelColors& expected, int tolerance)
{
    int n = 0;
    forEach(image, image.rect(), [&](int x, int y) {
        n += largestChannelDifference(image.pixel(x, y), expected(x, y)) > tolerance ? 1 : 0;
    });
    return n;
}

PixelColors blockAverage(PixelColors fine, int n)
{
    // For n = 2, pixel (3,1) averages fine at x 6..7 and y 2..3; integer division truncates, and n
    // * n is the divisor, so n must be at least 1.
    return [fine = std::move(fine), n](int x, int y) {
        int r = 0, g = 0, b = 0;
        for (int dy = 0; dy < n; ++dy)
            for (int dx = 0; dx < n; ++dx) {
                const QRgb c = fine(n * x + dx, n * y + dy);
                r += qRed(c);
                g += qGreen(c);
                b += qBlue(c);
            }
        return qRgb(r / (n * n), g / (n * n), b / (n * n));
    };
}

double meanDifference(const QImage& a, const QImage& b, const QRect& area)
{
    double sum = 0;
    int n = 0;
    // The area is clipped to b here and to a inside forEach, so both reads stay in range.
    forEach(a, area & b.rect(), [&](int x, int y) {
        sum += largestChannelDifference(a.pixel(x, y), b.pixel(x, y));
        ++n;
    });
    // An empty overlap gives 0 instead of dividing by zero.
    return n ? sum / n : 0.0;
}

double meanLuminance(const QImage& image, const QRect& area)
{
    double sum = 0;
    int n = 0;
    forEach(image, area, [&](int x, int y) {
        const QRgb c = image.pixel(x, y);
        sum += 0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c);
        ++n;
    });
    return n ? sum / n : 0.0;
}

} // namespace zandrel::test
