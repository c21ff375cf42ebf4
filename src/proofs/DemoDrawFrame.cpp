// The demos' frame kit: frames, crops, caption cards and the writer's pixel buffers. Pure
// drawing, no screen: usable off screen and in tests.
#include "base/Geometry.h"
#include "base/Image.h"
#include "model/Fonts.h"
#include "model/ImageAllocation.h"
#include "proofs/DemoDraw.h"
#include "proofs/ModeFrame.h"
#include "proofs/ProofDrawing.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zandrel::proofs::DemoDraw {

namespace {

// Past this a side is no frame a demo asks for, and more than QImage holds.
constexpr double kMaxSide = 32767;

// A side in whole pixels (truncated), or nothing for NaN, infinities and sizes out of range:
// converting such a double to an integer is undefined.
std::optional<int> wholePixels(double side)
{
    if (!std::isfinite(side) || side < 1 || side >= kMaxSide + 1)
        return std::nullopt;
    return static_cast<int>(side);
}

std::optional<QImage> transparentImage(double width, double height)
{
    const std::optional<int> w = wholePixels(width);
    const std::optional<int> h = wholePixels(height);
    if (!w || !h)
        return std::nullopt;
    QImage image = allocateImage(QSize(*w, *h), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::transparent);
    return image;
}

} // namespace

Result<Frame> Frame::make(double width, double height)
{
    std::optional<QImage> image = transparentImage(width, height);
    if (!image)
        return Error{QStringLiteral("no frame context")};
    return Frame(std::move(*image), QSizeF(width, height));
}

Result<QImage> Frame::makeImage() const
{
    if (m_image.isNull())
        return Error{QStringLiteral("frame refused to rasterise")};
    return m_image;
}

void prepare(QPainter& painter)
{
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
}

void drawScaled(QPainter& painter, const QImage& image, const QRectF& target)
{
    const QRectF device = painter.deviceTransform().mapRect(target);
    const QSize whole(static_cast<int>(std::lround(device.width())), static_cast<int>(std::lround(device.height())));
    const bool shrinks = whole.width() < image.width() && whole.height() < image.height();
    if (shrinks && !whole.isEmpty()) {
        const QImage smaller = image.scaled(whole, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter.drawImage(target, smaller);
    } else {
        painter.drawImage(target, image);
    }
}

Result<QImage> crop(const QImage& image, const QRectF& rectPt, double width, double height)
{
    std::optional<QImage> out = transparentImage(width, height);
    if (!out)
        return Error{QStringLiteral("no crop context")};
    const QRectF target(0, 0, out->width(), out->height());
    const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    const QRectF sourcePx(rectPt.x() * dpr, rectPt.y() * dpr, rectPt.width() * dpr, rectPt.height() * dpr);
    // Only the part of the region that lies on the image is drawn, onto its share of the output:
    // what lies past the image stays transparent instead of repeating the image's edge.
    const std::optional<QRectF> onImage =
        Geometry::intersection(Geometry::standardized(sourcePx), QRectF(0, 0, image.width(), image.height()));
    if (!onImage || onImage->isEmpty() || sourcePx.width() <= 0 || sourcePx.height() <= 0)
        return *out;
    const double sx = target.width() / sourcePx.width();
    const double sy = target.height() / sourcePx.height();
    const QRectF part((onImage->x() - sourcePx.x()) * sx, (onImage->y() - sourcePx.y()) * sy, onImage->width() * sx,
                      onImage->height() * sy);
    QPainter painter(&*out);
    prepare(painter);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Source rectangles are in the image's pixels whatever its pixel ratio.
    painter.drawImage(part, image, *onImage);
    painter.end();
    return *out;
}

std::optional<QImage> captionCard(const QString& text) { return captionCard(text, mainScreenScale()); }

std::optional<QImage> captionCard(const QString& text, double scale)
{
    const QFont font = Fonts::monospaced(15, QFont::DemiBold);
    const QSizeF textBox = textSize(text, font, Fonts::referenceDevice());
    const QSizeF card(std::ceil(textBox.width()) + 28, std::ceil(textBox.height()) + 16);
    QImage image = proofImage(card, scale);
    if (image.isNull())
        return std::nullopt;
    QPainter painter(&image);
    prepare(painter);
    QPainterPath body;
    body.addRoundedRect(QRectF(QPointF(0, 0), card), 9, 9);
    painter.fillPath(body, QColor::fromRgbF(0.07f, 0.07f, 0.07f, 0.82f));
    painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.22f), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(QPointF(0, 0), card).adjusted(0.5, 0.5, -0.5, -0.5), 8.5, 8.5);
    // The text's box stands 8 points above the card's bottom edge, 14 from its left.
    const QFont sized = Fonts::monospaced(15, QFont::DemiBold, &image);
    drawText(painter, text, sized, QColor::fromRgbF(0.95f, 0.95f, 0.95f),
             {14, card.height() - 8 - textSize(text, sized, &image).height()});
    painter.end();
    return image;
}

} // namespace zandrel::proofs::DemoDraw
