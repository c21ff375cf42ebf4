/*
 * Compares rendered images pixel by pixel for the annotation checks. readPixels copies an image
 * into a PixelReading of tightly packed premultiplied RGBA bytes, and pixelBox turns a point rect
 * into a clamped, half-open range of pixels. The comparison and measuring helpers all work over
 * readings and boxes. In every comparison, a pixel counts as changed only when a colour channel
 * moves by more than the tolerance. The render helpers pair a reading of the base image with a
 * reading of the composited document.
 */
#include "selftest/PixelProbes.h"

#include "base/Geometry.h"
#include "model/AnnotationDocument.h"
#include "model/ImageCompositor.h"
#include "selftest/Harness.h"
#include "selftest/SampleTools.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace zandrel::SelfTest {

namespace {

// Two readings of the same pixel count as unchanged when each of red, green and blue differs by at
// most 2: (100,100,100) against (102,100,100) is unchanged, and against (103,100,100) it is
// changed. Alpha is not compared.
constexpr int kUnchangedTolerance = 2;

bool differs(const std::uint8_t* a, const std::uint8_t* b)
{
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(a[c]) - int(b[c])) > kUnchangedTolerance)
            return true;
    }
    return false;
}

template <typename Visit>
void forEachIn(const PixelBox& box, Visit&& visit)
{
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            visit(x, y);
}

} // namespace

QString PixelReading::colorText(int x, int y) const
{
    const std::uint8_t* p = at(x, y);
    return QStringLiteral("(%1,%2,%3)").arg(p[0]).arg(p[1]).arg(p[2]);
}

PixelReading readPixels(const QImage& image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        throw Failure{QStringLiteral("image has no CGImage")};
    // The image is converted to premultiplied RGBA, so the first three bytes of a pixel are red,
    // green and blue already scaled by its alpha.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (rgba.isNull())
        throw Failure{QStringLiteral("could not build a pixel-reading context")};
    PixelReading reading;
    reading.width = rgba.width();
    reading.height = rgba.height();
    const std::size_t row = static_cast<std::size_t>(reading.width) * 4;
    reading.bytes.resize(row * static_cast<std::size_t>(reading.height));
    // Rows of a QImage may be padded; the reading's rows are exactly width x 4 bytes.
    for (int y = 0; y < reading.height; ++y)
        std::memcpy(reading.bytes.data() + row * static_cast<std::size_t>(y), rgba.constScanLine(y), row);
    return reading;
}

PixelBox pixelBox(int width, int height, const QRectF& rect)
{
    const QRectF r = Geometry::standardized(rect);
    PixelBox box;
    // Left and top are truncated and right and bottom rounded up, so any pixel the rect touches is
    // included. For example, (10.6, 3.2, 5 × 4) gives x 10 to 16 and y 3 to 8, end excluded. A
    // rect outside the image gives an empty box, and the loops then do nothing.
    box.x0 = std::max(0, static_cast<int>(std::trunc(r.left())));
    box.x1 = std::min(width, static_cast<int>(std::ceil(r.right())));
    box.y0 = std::max(0, static_cast<int>(std::trunc(r.top())));
    box.y1 = std::min(height, static_cast<int>(std::ceil(r.bottom())));
    return box;
}

bool pixelChanged(const PixelReading& before, const PixelReading& after, int x, int y)
{
    return differs(before.at(x, y), after.at(x, y));
}

std::optional<ChangedPixel> firstChangedPixel(const PixelReading& before, const PixelReading& after,
                                              std::optional<QRectF> region, std::optional<QRectF> excluded)
{
    // The box is sized from before, so after must be at least as large; flattenAndRead checks that
    // the sizes match.
    const PixelBox box =
        region ? pixelBox(before.width, before.height, *region) : PixelBox{0, before.width, 0, before.height};
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            // The excluded rect is tested at the pixel's top-left corner point (x, y), not at the
            // pixel's centre.
            if (excluded && Geometry::containsPoint(*excluded, QPointF(x, y)))
                continue;
            if (pixelChanged(before, after, x, y))
                return ChangedPixel{x, y, before.colorText(x, y), after.colorText(x, y)};
        }
    }
    return std::nullopt;
}

int changedPixelCount(const PixelReading& before, const PixelReading& after, const QRectF& rect)
{
    int count = 0;
    forEachIn(pixelBox(before.width, before.height, rect), [&](int x, int y) {
        if (pixelChanged(before, after, x, y))
            ++count;
    });
    return count;
}

int changedRowSpan(const PixelReading& before, const PixelReading& after, const QRectF& rect)
{
    int lowest = -1;
    int highest = -1;
    // The scan goes row by row from the top, so the first changed pixel gives the lowest row and
    // the last gives the highest. Changes in rows 12 and 15 give a span of 4, and no change gives
    // 0.
    forEachIn(pixelBox(before.width, before.height, rect), [&](int x, int y) {
        if (!pixelChanged(before, after, x, y))
            return;
        if (lowest < 0)
            lowest = y;
        highest = y;
    });
    return lowest < 0 ? 0 : highest - lowest + 1;
}

PixelReading renderAndRead(const AnnotationDocument& document, const QString& nilReason)
{
    const std::optional<QImage> output = ImageCompositor::render(document);
    if (!output)
        throw Failure{nilReason};
    return readPixels(*output);
}

Flattened renderBeside(const AnnotationDocument& document, const QImage& base)
{
    // The document is rendered before the base image is read, so a render failure throws first. It
    // uses renderAndRead's default reason.
    PixelReading after = renderAndRead(document);
    return {readPixels(base), std::move(after)};
}

Flattened flattenAndRead(const AnnotationDocument& document, const QImage& base)
{
    Flattened f = renderBeside(document, base);
    // A render that is not the capture's size would make the pixel-by-pixel comparisons read
    // mismatched pixels, so it fails here with both sizes.
    if (f.after.width != f.before.width || f.after.height != f.before.height) {
        throw Failure{QStringLiteral("output is %1x%2, capture was %3x%4")
                          .arg(f.after.width)
                          .arg(f.after.height)
                          .arg(f.before.width)
                          .arg(f.before.height)};
    }
    return f;
}

double lumaContrast(const PixelReading& reading, const QRectF& rect)
{
    std::vector<double> lumas;
    forEachIn(pixelBox(reading.width, reading.height, rect), [&](int x, int y) {
        const std::uint8_t* p = reading.at(x, y);
        // Luma uses the Rec. 601 weights, applied to the premultiplied channels.
        lumas.push_back(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
    });
    return meanAbsoluteDeviation(lumas);
}

MeanColor meanColor(const PixelReading& reading, const QRectF& rect)
{
    MeanColor sum;
    int count = 0;
    forEachIn(pixelBox(reading.width, reading.height, rect), [&](int x, int y) {
        const std::uint8_t* p = reading.at(x, y);
        sum.r += p[0];
        sum.g += p[1];
        sum.b += p[2];
        ++count;
    });
    // An empty box gives a default MeanColor, which also avoids dividing by zero.
    if (count == 0)
        return {};
    return {sum.r / count, sum.g / count, sum.b / count};
}

std::optional<ChangedPixel> firstRegionMismatch(const PixelReading& input, const PixelReading& output, int dx, int dy)
{
    for (int y = 0; y < output.height; ++y) {
        for (int x = 0; x < output.width; ++x) {
            // The output is compared as a crop of the input shifted by (dx, dy). With dx = 20 and
            // dy = 10, output (0, 0) is compared with input (20, 10), so the input must cover the
            // whole output at that offset.
            if (differs(input.at(x + dx, y + dy), output.at(x, y)))
                return ChangedPixel{x, y, input.colorText(x + dx, y + dy), output.colorText(x, y)};
        }
    }
    return std::nullopt;
}

int inkWindow(const Flattened& f, const QPointF& p, double r)
{
    // This counts changed pixels in a square of side 2r centred on p. With p = (50, 50) and r = 3,
    // the rect is (47, 47, 6 × 6), which covers pixels 47 to 52 on each axis.
    return changedPixelCount(f.before, f.after, QRectF(p.x() - r, p.y() - r, 2 * r, 2 * r));
}

void requireCleanOutside(const Flattened& f, const QRectF& rect, double margin)
{
    // The rect is grown by margin on every side, and the whole image outside it is scanned. The
    // first changed pixel in reading order is the one reported.
    const QRectF excluded = Geometry::standardized(rect).adjusted(-margin, -margin, margin, margin);
    if (const std::optional<ChangedPixel> hit = firstChangedPixel(f.before, f.after, std::nullopt, excluded)) {
        throw Failure{QStringLiteral("pixel (%1,%2) changed well outside the annotation: %3 -> %4")
                          .arg(hit->x)
                          .arg(hit->y)
                          .arg(hit->before, hit->after)};
    }
}

} // namespace zandrel::SelfTest
