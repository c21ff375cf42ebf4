// How the editor checks judge a flattened image: the image read into plain RGBA bytes, and the
// probes that compare two readings pixel by pixel. A pixel counts as changed when any of R, G
// or B differs by 3 or more, so the last bit of rounding of a redraw never counts as ink. Pixel
// coordinates are columns and rows from the top-left corner; a rectangle given to a probe is
// turned into whole pixels by pixelBox() and clipped to the image. Failures are thrown as
// SelfTest::Failure with the texts the report prints.
#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QImage;

namespace zandrel {
class AnnotationDocument;
}

namespace zandrel::SelfTest {

// An image as 8-bit RGBA bytes, alpha premultiplied and last, rows of width x 4 bytes, top row
// first. Alpha is never compared.
struct PixelReading {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;

    const std::uint8_t* at(int x, int y) const
    {
        return bytes.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4;
    }
    // "(R,G,B)" in decimal bytes.
    QString colorText(int x, int y) const;
};

// Half-open pixel ranges x0 <= x < x1, y0 <= y < y1.
struct PixelBox {
    int x0 = 0;
    int x1 = 0;
    int y0 = 0;
    int y1 = 0;
};

// A pixel that differs between two readings, with both colours as text (before first).
struct ChangedPixel {
    int x = 0;
    int y = 0;
    QString before;
    QString after;
};

struct MeanColor {
    double r = 0;
    double g = 0;
    double b = 0;
};

// The pixels of the capture and of the flattened document, always of one size.
struct Flattened {
    PixelReading before;
    PixelReading after;
};

// Throws "image has no CGImage" for an image without pixels.
PixelReading readPixels(const QImage& image);

// The integer part of the origin and the ceiling of the far edges, clipped to the image.
PixelBox pixelBox(int width, int height, const QRectF& rect);

bool pixelChanged(const PixelReading& before, const PixelReading& after, int x, int y);

// The first changed pixel in reading order, within the region's box (the whole image without
// one), skipping pixels whose top-left corner lies in the excluded rectangle.
std::optional<ChangedPixel> firstChangedPixel(const PixelReading& before, const PixelReading& after,
                                              std::optional<QRectF> region = std::nullopt,
                                              std::optional<QRectF> excluded = std::nullopt);
int changedPixelCount(const PixelReading& before, const PixelReading& after, const QRectF& rect);
// Rows from the highest to the lowest that hold a changed pixel in the rectangle; 0 without one.
int changedRowSpan(const PixelReading& before, const PixelReading& after, const QRectF& rect);

// The document flattened through the compositor and read; throws the reason when the compositor
// gives nothing.
PixelReading renderAndRead(const AnnotationDocument& document,
                           const QString& nilReason = QStringLiteral("composite returned nil"));
// The base read beside the flattened document, whatever their sizes.
Flattened renderBeside(const AnnotationDocument& document, const QImage& base);
// renderBeside(), failing when the two sizes differ.
Flattened flattenAndRead(const AnnotationDocument& document, const QImage& base);

// Mean absolute deviation of the luma (0.299 R + 0.587 G + 0.114 B) over the rectangle's box.
double lumaContrast(const PixelReading& reading, const QRectF& rect);
MeanColor meanColor(const PixelReading& reading, const QRectF& rect);

// The first output pixel (reading order) that differs by more than 2 from the input pixel at
// the offset; the caller promises the shifted output lies inside the input. The texts are the
// input's colour first, then the output's.
std::optional<ChangedPixel> firstRegionMismatch(const PixelReading& input, const PixelReading& output, int dx, int dy);

// Changed pixels in the square of half-size r around the point.
int inkWindow(const Flattened& f, const QPointF& p, double r);

// Fails with "pixel (x,y) changed well outside the annotation: before -> after" when a pixel
// changed outside the rectangle outset by the margin.
void requireCleanOutside(const Flattened& f, const QRectF& rect, double margin);

} // namespace zandrel::SelfTest
