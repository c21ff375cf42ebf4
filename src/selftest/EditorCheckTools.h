// Small pieces the editor checks share: a fresh document on an image, one annotation flattened
// and read, the colour classes of ink, and the texts in which reasons print numbers.
#pragma once

#include "model/Annotation.h"
#include "model/AnnotationDocument.h"
#include "selftest/PixelProbes.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>

namespace zandrel::SelfTest {

inline std::shared_ptr<AnnotationDocument> documentOn(const QImage& image)
{
    return std::make_shared<AnnotationDocument>(makeImageRef(image));
}

// A document on the base with the one annotation added as a tool adds it, flattened and read.
Flattened flattenWith(const QImage& base, AnyAnnotation annotation);

// The system red drawn opaquely, with room for antialiasing.
inline bool isRedInk(const std::uint8_t* p) { return p[0] >= 191 && p[1] <= 129 && p[2] <= 129; }
// The white digits of a badge.
inline bool isWhiteInk(const std::uint8_t* p) { return p[0] >= 226 && p[1] >= 226 && p[2] >= 226; }

struct InkCentroid {
    int count = 0;
    double x = 0;
    double y = 0;
};
// How many pixels of the rectangle's box are of the class, and their mean column and row.
InkCentroid inkCentroid(const PixelReading& reading, const QRectF& rect, bool (*isInk)(const std::uint8_t*));

// A floating-point number as the report prints one: shortest exact form, with at least one
// fractional digit (80 prints as 80.0).
QString decimal(double v);
// The text in double quotes.
inline QString quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
// "(x, y)" and "(x, y, width, height)" with numbers in decimal().
QString pointText(const QPointF& p);
QString sizeText(const QSizeF& s);
QString rectText(const QRectF& r);

// Fails with "output (x,y) is <output colour> but input (x+dx,y+dy) held <input colour>" and the
// tail, when the output differs from the input region at the offset (firstRegionMismatch).
void requireRegionMatch(const PixelReading& input, const PixelReading& output, int dx, int dy, const QString& tail);

} // namespace zandrel::SelfTest
