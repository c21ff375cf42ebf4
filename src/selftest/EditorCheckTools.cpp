/*
 * Holds the shared helpers of the editor checks. One flattens a single annotation on a fresh
 * document, one counts the pixels of an ink class in a rectangle and finds their mean position,
 * and the rest print numbers and geometry for failure reasons. A region comparison throws Failure
 * with the first differing pixel pair.
 */
#include "selftest/EditorCheckTools.h"

#include "selftest/Harness.h"

#include <QLocale>

#include <cmath>

namespace zandrel::SelfTest {

Flattened flattenWith(const QImage& base, AnyAnnotation annotation)
{
    auto doc = documentOn(base);
    doc->add(std::move(annotation));
    return flattenAndRead(*doc, base);
}

// Sums the coordinates of every matching pixel inside the rectangle's pixel box, then divides by
// the count. For example, ink at (10,4) and (12,6) gives count 2, x 11, y 5. With no ink, count
// stays 0 and x and y stay 0.
InkCentroid inkCentroid(const PixelReading& reading, const QRectF& rect, bool (*isInk)(const std::uint8_t*))
{
    const PixelBox box = pixelBox(reading.width, reading.height, rect);
    InkCentroid c;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            if (!isInk(reading.at(x, y)))
                continue;
            ++c.count;
            c.x += x;
            c.y += y;
        }
    }
    if (c.count > 0) {
        c.x /= c.count;
        c.y /= c.count;
    }
    return c;
}

QString decimal(double v)
{
    // Non-finite values print as nan, inf or -inf rather than through QString::number.
    if (!std::isfinite(v))
        return std::isnan(v) ? QStringLiteral("nan") : (v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    // The shortest form that reads back to the same double. ".0" is added only when the text has
    // neither a point nor an exponent, so 80 becomes "80.0" and 1e+20 stays as it is.
    QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString pointText(const QPointF& p) { return QStringLiteral("(%1, %2)").arg(decimal(p.x()), decimal(p.y())); }

QString sizeText(const QSizeF& s) { return QStringLiteral("(%1, %2)").arg(decimal(s.width()), decimal(s.height())); }

QString rectText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(decimal(r.x()), decimal(r.y()), decimal(r.width()), decimal(r.height()));
}

void requireRegionMatch(const PixelReading& input, const PixelReading& output, int dx, int dy, const QString& tail)
{
    const std::optional<ChangedPixel> m = firstRegionMismatch(input, output, dx, dy);
    if (!m)
        return;
    // The input coordinates printed are the output pixel's plus the offset, matching how
    // firstRegionMismatch pairs the two readings.
    throw Failure{QStringLiteral("output (%1,%2) is %3 but input (%4,%5) held %6")
                      .arg(m->x)
                      .arg(m->y)
                      .arg(m->after)
                      .arg(m->x + dx)
                      .arg(m->y + dy)
                      .arg(m->before) +
                  tail};
}

} // namespace zandrel::SelfTest
