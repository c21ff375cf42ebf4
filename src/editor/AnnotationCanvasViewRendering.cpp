// The drawing of the canvas: background, the image's drop shadow, the image and its hairline
// border, the annotations in z order (blur regions from the on-screen blurred copy), the shape
// being drawn, the selection chrome, the crop overlay, and the outline of the inline editor.
//
// Everything up to the annotations is kept as one scene image between passes (CanvasImageCache)
// and redrawn only when one of its inputs changes, so a drag costs one blit plus the parts that
// move. Chrome lengths are view lengths divided by the display scale where drawn in image space.
#include "editor/AnnotationCanvasView.h"

#include "model/AnnotationGeometry.h"
#include "model/Colors.h"
#include "model/Geometry.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {

// The image's drop shadow: black at 0.32, 5 points below the image (a drop shadow falls
// downward on screen), blur 18 points, which is a gaussian of half that.
constexpr double imageShadowAlpha = 0.32;
constexpr double imageShadowOffsetY = 5.0;
constexpr double imageShadowBlur = 18.0;

Appearance appearanceOf(const QWidget& view)
{
    return view.palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(static_cast<float>(alpha));
    return c;
}

// Core Graphics' stroke defaults: butt caps, mitred joins.
QPen chromePen(const QColor& color, double width)
{
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(5.0);
    return pen;
}

// A dash of absolute lengths: Qt counts dash lengths in pen widths.
QPen dashedPen(const QColor& color, double width, double on, double off)
{
    QPen pen = chromePen(color, width);
    pen.setDashPattern({on / width, off / width});
    pen.setDashOffset(0);
    return pen;
}

double devicePixelRatioOf(const QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    return device ? std::max(device->devicePixelRatioF(), 1.0 / 64) : 1.0;
}

} // namespace

void AnnotationCanvasView::drawContents(QPainter& painter)
{
    if (!painter.isActive() || !m_document || !m_document->baseImage())
        return;
    const QRectF r = fittedImageRect();
    m_imageRect = r;
    const double s = displayScale();

    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    drawScene(painter, r, s);

    painter.save();
    painter.translate(r.x(), r.y());
    painter.scale(s, s);
    if (m_inProgressAnnotation)
        drawAnnotation(*m_inProgressAnnotation, painter, m_document->baseImage());
    if (const std::optional<QUuid> selected = m_document->selectedAnnotationID()) {
        // The first with that id in document order, not z order.
        const AnnotationList& list = m_document->annotations();
        const auto it =
            std::find_if(list.cbegin(), list.cend(), [&](const AnyAnnotation& a) { return a.id() == *selected; });
        if (it != list.cend())
            drawSelection(s, *it, painter);
    }
    if (m_toolState && m_toolState->currentTool() == ToolType::crop) {
        if (const std::optional<QRectF> crop = m_toolState->cropRect(); crop && crop->width() > 0 && crop->height() > 0)
            drawCropOverlay(*crop, pointSize(m_document->baseImage()), s, painter);
    }
    painter.restore();

    if (InlineTextEditor* editor = m_textEditor.data()) {
        painter.setPen(dashedPen(withAlpha(SystemColors::blue(appearanceOf(*this)), 0.8), 1.0, 4.0, 3.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(editor->exactFrame().adjusted(-3, -2, 3, 2));
    }
    painter.restore();
}

void AnnotationCanvasView::drawScene(QPainter& painter, const QRectF& r, double s)
{
    const Appearance appearance = appearanceOf(*this);
    const QColor background = SystemColors::underPageBackground(appearance);
    const QColor border = withAlpha(SystemColors::labelColor(appearance), 0.12);
    const ImageRef& image = m_document->baseImage();
    const AnnotationList& annotations = m_document->annotations();
    const double dpr = devicePixelRatioOf(painter);
    const QSize devicePx(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));

    CanvasImageCache::SceneKey key;
    key.devicePx = devicePx;
    key.devicePixelRatio = dpr;
    key.fittedImageRect = r;
    key.image = image.get();
    key.annotations = annotations.constData();
    key.hiddenAnnotation = m_textSession ? m_textSession->annotationID : std::nullopt;
    key.blurredBase = m_blurredBase ? m_blurredBase->cacheKey() : 0;
    key.background = background.rgba();
    key.border = border.rgba();
    if (const QImage* cached = m_imageCache.scene(key)) {
        painter.drawImage(QPointF(0, 0), *cached);
        return;
    }

    QImage scene(devicePx, QImage::Format_ARGB32_Premultiplied);
    if (scene.isNull())
        return;
    scene.setDevicePixelRatio(dpr);
    bool complete = true;
    {
        QPainter p(&scene);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRectF(0, 0, width(), height()), background);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);

        // The image's drop shadow, only outside the image.
        const double sigmaPx = imageShadowBlur / 2.0 * dpr;
        const QImage shadow = CanvasImageCache::rectangleShadow(
            QSizeF(r.width() * dpr, r.height() * dpr), sigmaPx, withAlpha(Qt::black, imageShadowAlpha));
        if (!shadow.isNull()) {
            p.save();
            QPainterPath outside;
            outside.setFillRule(Qt::OddEvenFill);
            outside.addRect(QRectF(0, 0, width(), height()));
            outside.addRect(r);
            p.setClipPath(outside);
            const double margin = CanvasImageCache::shadowMargin(sigmaPx) / dpr;
            QImage placed = shadow;
            placed.setDevicePixelRatio(dpr);
            p.drawImage(QPointF(r.x() - margin, r.y() + imageShadowOffsetY - margin), placed);
            p.restore();
        }

        // The image, resampled once per size to the device pixels it covers, placed on whole pixels.
        const QRect imagePx(static_cast<int>(std::round(r.x() * dpr)), static_cast<int>(std::round(r.y() * dpr)),
                            std::max(1, static_cast<int>(std::round(r.width() * dpr))),
                            std::max(1, static_cast<int>(std::round(r.height() * dpr))));
        QImage scaled = m_imageCache.scaledBase(image, imagePx.size());
        if (!scaled.isNull()) {
            scaled.setDevicePixelRatio(dpr);
            p.drawImage(QPointF(imagePx.x() / dpr, imagePx.y() / dpr), scaled);
        }

        p.setPen(chromePen(border, 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));

        p.translate(r.x(), r.y());
        p.scale(s, s);
        AnnotationList ordered = annotations;
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const AnyAnnotation& a, const AnyAnnotation& b) { return a.zIndex() < b.zIndex(); });
        for (const AnyAnnotation& annotation : ordered) {
            if (m_textSession && m_textSession->annotationID == annotation.id())
                continue; // the inline editor shows this text instead
            drawAnnotation(annotation, p, image);
            if (annotation.kind() == AnyAnnotation::Kind::blur && !m_blurredBase)
                complete = false;
        }
    }
    painter.drawImage(QPointF(0, 0), scene);
    key.blurredBase = m_blurredBase ? m_blurredBase->cacheKey() : 0;
    // A scene whose blur regions could not be drawn is not kept: the next pass tries again.
    if (complete)
        m_imageCache.storeScene(key, std::move(scene), annotations, image);
}

void AnnotationCanvasView::drawAnnotation(const AnyAnnotation& annotation, QPainter& painter, const ImageRef& image)
{
    const BlurAnnotation* blur = annotation.as<BlurAnnotation>();
    if (!blur) {
        annotation.draw(painter);
        return;
    }
    const QRectF rect = geom::standardized(QRectF(blur->origin, blur->size));
    if (rect.width() < 1 || rect.height() < 1 || !image)
        return;
    if (!m_blurredBase)
        m_blurredBase = CanvasImageCache::blurredCopy(*image);
    if (!m_blurredBase)
        return;
    const QSizeF size = pointSize(*image);
    painter.save();
    painter.setClipRect(rect, Qt::IntersectClip);
    painter.drawImage(QRectF(0, 0, size.width(), size.height()), *m_blurredBase);
    painter.restore();
}

void AnnotationCanvasView::drawSelection(double s, const AnyAnnotation& annotation, QPainter& painter) const
{
    const Appearance appearance = appearanceOf(*this);
    const QColor blue = SystemColors::blue(appearance);
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(dashedPen(blue, 1.5 / s, 4.0 / s, 4.0 / s));
    painter.drawRect(annotation.bounds());
    painter.setPen(chromePen(blue, 1.0 / s));
    painter.setBrush(SystemColors::white());
    for (const auto& [handle, square] : annotation.handles(s))
        painter.drawRect(square);
    painter.restore();
}

void AnnotationCanvasView::drawCropOverlay(const QRectF& rect, const QSizeF& imageSize, double s,
                                           QPainter& painter) const
{
    const QRectF image(QPointF(0, 0), imageSize);
    painter.save();
    {
        // Only the image outside the crop rectangle darkens, never the view's margin.
        QPainterPath outside;
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(image);
        outside.addRect(rect);
        painter.save();
        painter.setClipPath(outside, Qt::IntersectClip);
        painter.fillRect(image, withAlpha(Qt::black, 0.45));
        painter.restore();
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(chromePen(withAlpha(Qt::white, 0.35), 1.0 / s));
    QPainterPath thirds;
    thirds.moveTo(rect.x() + rect.width() / 3, rect.top());
    thirds.lineTo(rect.x() + rect.width() / 3, rect.bottom());
    thirds.moveTo(rect.left(), rect.y() + rect.height() / 3);
    thirds.lineTo(rect.right(), rect.y() + rect.height() / 3);
    thirds.moveTo(rect.x() + 2 * rect.width() / 3, rect.top());
    thirds.lineTo(rect.x() + 2 * rect.width() / 3, rect.bottom());
    thirds.moveTo(rect.left(), rect.y() + 2 * rect.height() / 3);
    thirds.lineTo(rect.right(), rect.y() + 2 * rect.height() / 3);
    painter.drawPath(thirds);

    // A white line with a dark edge on both sides.
    painter.setPen(chromePen(withAlpha(Qt::black, 0.5), 3.0 / s));
    painter.drawRect(rect);
    painter.setPen(chromePen(Qt::white, 1.5 / s));
    painter.drawRect(rect);

    painter.setPen(chromePen(withAlpha(Qt::black, 0.5), 1.0 / s));
    painter.setBrush(Qt::white);
    for (const auto& [handle, square] : handleRects(rect, 9.0 / s))
        painter.drawRect(square);
    painter.restore();
}

} // namespace zandrel
