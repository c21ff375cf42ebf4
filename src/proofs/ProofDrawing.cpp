/*
 * Makes transparent images sized in points at a given density, copies a centred or chosen point
 * region of one image onto a painter, and measures and draws single lines of text by their box's
 * top-left corner. Each copy turns points into the source image's pixels by its device pixel
 * ratio, because QPainter takes source rectangles in pixels.
 */
#include "proofs/ProofDrawing.h"

#include "base/Geometry.h"
#include "base/Image.h"
#include "proofs/ModeFrame.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace zandrel::proofs {

QImage proofImage(QSizeF points, double scale)
{
    // Each side rounds to whole pixels: 276 points at scale 2 gives 552, while 0.2 points at scale
    // 2 rounds 0.4 down to 0, leaving an empty size and a null image.
    const QSize pixels(static_cast<int>(Geometry::roundHalfAway(points.width() * scale)),
                       static_cast<int>(Geometry::roundHalfAway(points.height() * scale)));
    if (pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    // With the ratio set, painters on the image work in points.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

QImage centerCrop(const QImage& image, double width, double height)
{
    // The new image takes the main screen's density, whatever the source's density is.
    QImage out = proofImage({width, height}, mainScreenScale());
    if (out.isNull() || image.isNull())
        return out;
    const double dpr = image.devicePixelRatio();
    const QSizeF source = pointSize(image);
    const double sourceWidth = source.width();
    const double sourceHeight = source.height();
    // Example: a 1440 × 900 point source cropped to 276 × 194 takes origin (582, 353) and extent
    // 276 × 194; a source narrower than the crop starts at x 0 with its full width.
    const QRectF region(std::max(0.0, (sourceWidth - width) / 2), std::max(0.0, (sourceHeight - height) / 2),
                        std::min(sourceWidth, width), std::min(sourceHeight, height));
    QPainter painter(&out);
    // Source mode replaces the transparent pixels, so the source's own alpha is kept.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // QPainter takes the source rectangle in the image's pixels.
    const QRectF sourcePx(region.x() * dpr, region.y() * dpr, region.width() * dpr, region.height() * dpr);
    painter.drawImage(QRectF(0, 0, width, height), image, sourcePx);
    return out;
}

void drawRegion(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& regionPt)
{
    if (image.isNull() || regionPt.isEmpty() || target.isEmpty())
        return;
    // QPainter takes the source in the image's pixels, and where the source reaches past the
    // image it shrinks the target with it, so nothing is stretched into the bands.
    const double dpr = image.devicePixelRatio();
    const QRectF sourcePx(regionPt.x() * dpr, regionPt.y() * dpr, regionPt.width() * dpr, regionPt.height() * dpr);
    // Saving and restoring leave the caller's render hints as they were.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image, sourcePx);
    painter.restore();
}

QSizeF textSize(const QString& text, const QFont& font, const QPaintDevice* device)
{
    const QFontMetricsF metrics(font, device);
    return {metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent()};
}

void drawText(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF topLeft)
{
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    // QPainter places text by its baseline, so adding the ascent puts the box's top at topLeft.
    painter.drawText(QPointF(topLeft.x(), topLeft.y() + QFontMetricsF(font, painter.device()).ascent()), text);
    painter.restore();
}

} // namespace zandrel::proofs
