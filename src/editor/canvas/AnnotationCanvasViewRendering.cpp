// The drawing of the canvas: background, the image's drop shadow, the image and its hairline
// border, the annotations in z order (blur regions from the on-screen blurred copy), the shape
// being drawn, the selection chrome, the crop overlay, and the outline of the inline editor.
//
// What lies under the gesture in progress is kept between passes (CanvasImageCache): a lower
// layer (background, shadow, image, border and the annotations below the one being moved) and an
// upper layer (the annotations above it), each redrawn only when its inputs change. A drag
// therefore costs a blit or two plus the parts that move. Both layers, the moved selection and an
// upper run that holds a highlight (which cannot be kept as a layer: it blends with what lies
// beneath) are put together from each annotation's kept ink (CanvasInkCache), so that no pass
// strokes a path or blurs a shadow that did not change. Chrome lengths are view lengths divided
// by the display scale where drawn in image space.
#include "editor/canvas/AnnotationCanvasView.h"

#include "base/Geometry.h"
#include "chrome/ChromeAppearance.h"
#include "model/AnnotationGeometry.h"
#include "model/Colors.h"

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

QColor withAlpha(const QColor& c, double alpha) { return ChromeAppearance::withAlpha(c, alpha); }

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

qint64 blurredKey(const std::optional<QImage>& blurred) { return blurred ? blurred->cacheKey() : 0; }

// Annotations [from, to) over the painter, whose world transformation is the view's own, each
// through its kept ink; false when some could not be drawn completely.
bool compositeInks(CanvasInkCache& inks, QPainter& painter, const AnnotationList& annotations, qsizetype from,
                   qsizetype to, const CanvasInkCache::Draw& draw)
{
    bool complete = true;
    for (qsizetype i = from; i < to; ++i)
        complete = inks.composite(painter, annotations[i], draw) && complete;
    return complete;
}

// A kept layer over the painter, one to one: without the smooth-pixmap hint, which would send it
// through the resampling path for the same pixels.
void drawLayer(QPainter& painter, const QPointF& at, const QImage& layer, const QRect& source = {})
{
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    if (source.isNull())
        painter.drawImage(at, layer);
    else
        painter.drawImage(at, layer, source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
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

    // A pen stroke in progress strokes only what is new since the last pass; its layers are kept
    // while the pen is the tool.
    const FreehandAnnotation* pen = m_inProgressAnnotation ? m_inProgressAnnotation->as<FreehandAnnotation>() : nullptr;
    const std::optional<CanvasInkCache::View>& view = m_imageCache.inks.view();
    CanvasStrokeLayer& stroke = m_imageCache.stroke;
    if (pen && view) {
        stroke.draw(painter, *pen, view->toImage, view->devicePixelRatio, view->devicePx);
    } else if (view && m_toolState && m_toolState->currentTool() == ToolType::pen) {
        stroke.clear();
        stroke.prepare(view->toDevice(), view->devicePx);
    } else {
        stroke.release();
    }

    painter.save();
    painter.translate(r.x(), r.y());
    painter.scale(s, s);
    if (m_inProgressAnnotation && !(pen && view))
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
        painter.setPen(dashedPen(withAlpha(SystemColors::blue(ChromeAppearance::of(this)), 0.8), 1.0, 4.0, 3.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(editor->exactFrame().adjusted(-3, -2, 3, 2));
    }
    painter.restore();
}

void AnnotationCanvasView::drawScene(QPainter& painter, const QRectF& r, double s)
{
    const Appearance appearance = ChromeAppearance::of(this);
    const double dpr = devicePixelRatioOf(painter);

    CanvasImageCache::BaseKey key;
    key.devicePx = QSize(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
    key.devicePixelRatio = dpr;
    key.fittedImageRect = r;
    key.image = m_document->baseImage().get();
    key.background = SystemColors::underPageBackground(appearance).rgba();
    key.border = withAlpha(SystemColors::labelColor(appearance), 0.12).rgba();

    // The annotations in z order (stable: equal z keeps document order), less the text being
    // edited inline, which the editor shows instead.
    AnnotationList ordered;
    ordered.reserve(m_document->annotations().size());
    for (const AnyAnnotation& a : m_document->annotations()) {
        if (!m_textEdit.isEditing(a.id()))
            ordered.append(a);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const AnyAnnotation& a, const AnyAnnotation& b) { return a.zIndex() < b.zIndex(); });

    // While the selection is moved or resized only it changes: the annotations below and above
    // it are kept as two layers and only the selection is drawn every frame.
    qsizetype split = ordered.size();
    if (std::holds_alternative<Moving>(m_interaction) || std::holds_alternative<Resizing>(m_interaction)) {
        if (const std::optional<QUuid> selected = m_document->selectedAnnotationID()) {
            for (qsizetype i = 0; i < ordered.size(); ++i) {
                if (ordered[i].id() == *selected) {
                    split = i;
                    break;
                }
            }
        }
    }
    const AnnotationList lower = ordered.mid(0, split);
    const AnnotationList upper = split < ordered.size() ? ordered.mid(split + 1) : AnnotationList();
    const QTransform toImage = QTransform::fromTranslate(r.x(), r.y()).scale(s, s);

    const ImageRef& image = m_document->baseImage();
    CanvasInkCache& inks = m_imageCache.inks;
    inks.setView({toImage, dpr, key.devicePx, image});
    inks.retain(ordered);

    if (!drawLowerLayer(painter, key, lower))
        return;
    if (split == ordered.size())
        return;
    const bool blends = std::any_of(upper.cbegin(), upper.cend(),
                                    [](const AnyAnnotation& a) { return a.kind() == AnyAnnotation::Kind::highlight; });
    const qsizetype end = blends ? ordered.size() : split + 1;
    compositeInks(inks, painter, ordered, split, end, inkDrawer());
    // A highlight blends with what lies beneath it: on a layer of its own it would blend with
    // nothing, so an upper run that holds one was composited from its inks just now.
    if (blends)
        m_imageCache.above.reset();
    else if (!upper.isEmpty())
        drawUpperLayer(painter, key, upper);
}

void AnnotationCanvasView::paintBase(QImage& layer, const CanvasImageCache::BaseKey& key)
{
    const double dpr = key.devicePixelRatio;
    const QRectF r = key.fittedImageRect;
    // The image on whole device pixels, so the resampled copy lands one to one.
    const QRect imagePx(static_cast<int>(std::round(r.x() * dpr)), static_cast<int>(std::round(r.y() * dpr)),
                        std::max(1, static_cast<int>(std::round(r.width() * dpr))),
                        std::max(1, static_cast<int>(std::round(r.height() * dpr))));
    layer.fill(QColor::fromRgba(key.background));
    // The image's drop shadow, only outside the image.
    CanvasImageCache::paintRectangleShadow(
        layer, QRectF(r.x() * dpr, (r.y() + imageShadowOffsetY) * dpr, r.width() * dpr, r.height() * dpr),
        imageShadowBlur / 2.0 * dpr, imageShadowAlpha, imagePx);

    QPainter p(&layer);
    QImage scaled = m_imageCache.scaledBase(m_document->baseImage(), imagePx.size());
    if (!scaled.isNull()) {
        scaled.setDevicePixelRatio(dpr);
        p.drawImage(QPointF(imagePx.x() / dpr, imagePx.y() / dpr), scaled);
    }
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(chromePen(QColor::fromRgba(key.border), 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(-0.5, -0.5, 0.5, 0.5));
}

// The view's mapping reaches the annotations through the kept inks' view, set for the pass.
bool AnnotationCanvasView::drawAnnotationsInto(QImage& layer, const AnnotationList& annotations, qsizetype from)
{
    QPainter p(&layer);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    return compositeInks(m_imageCache.inks, p, annotations, from, annotations.size(), inkDrawer());
}

CanvasInkCache::Draw AnnotationCanvasView::inkDrawer()
{
    return [this](QPainter& p, const AnyAnnotation& a) {
        drawAnnotation(a, p, m_document->baseImage());
        return a.kind() != AnyAnnotation::Kind::blur || m_blurredBase.has_value();
    };
}

namespace {

// A layer's pixels, reusing the old buffer when the size is the same: fresh memory for a
// full-window layer costs page faults on every rebuild.
QImage layerImage(std::optional<CanvasImageCache::AnnotationLayer>& old, const CanvasImageCache::BaseKey& key)
{
    QImage image;
    if (old && old->image.size() == key.devicePx)
        image = std::move(old->image);
    old.reset();
    if (image.isNull())
        image = QImage(key.devicePx, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(key.devicePixelRatio);
    return image;
}

} // namespace

bool AnnotationCanvasView::drawLowerLayer(QPainter& painter, const CanvasImageCache::BaseKey& key,
                                          const AnnotationList& lower)
{
    const qint64 blurred = blurredKey(m_blurredBase);
    std::optional<CanvasImageCache::AnnotationLayer>& kept = m_imageCache.below;
    const bool sameBase = kept && kept->base == key && kept->blurredBase == blurred;
    if (sameBase && kept->annotations.size() == lower.size() &&
        CanvasInkCache::sameAnnotations(kept->annotations, lower, lower.size())) {
        drawLayer(painter, QPointF(0, 0), kept->image);
        return true;
    }
    // Annotations only added on top (a shape just finished): draw the new ones over the kept
    // layer instead of all of them again.
    const bool extends = sameBase && kept->annotations.size() < lower.size() &&
        CanvasInkCache::sameAnnotations(kept->annotations, lower, kept->annotations.size());
    const qsizetype from = extends ? kept->annotations.size() : 0;
    CanvasImageCache::AnnotationLayer layer;
    layer.base = key;
    layer.baseImage = m_document->baseImage();
    layer.image = layerImage(kept, key);
    if (layer.image.isNull())
        return false;
    if (!extends)
        paintBase(layer.image, key);
    const bool complete = drawAnnotationsInto(layer.image, lower, from);
    drawLayer(painter, QPointF(0, 0), layer.image);
    // A layer whose blur regions could not be drawn is not kept: the next pass tries again.
    if (complete) {
        layer.blurredBase = blurredKey(m_blurredBase);
        layer.annotations = lower;
        kept = std::move(layer);
    }
    return true;
}

void AnnotationCanvasView::drawUpperLayer(QPainter& painter, const CanvasImageCache::BaseKey& key,
                                          const AnnotationList& upper)
{
    const qint64 blurred = blurredKey(m_blurredBase);
    std::optional<CanvasImageCache::AnnotationLayer>& kept = m_imageCache.above;
    if (!(kept && kept->base == key && kept->blurredBase == blurred && kept->annotations.size() == upper.size() &&
          CanvasInkCache::sameAnnotations(kept->annotations, upper, upper.size()))) {
        CanvasImageCache::AnnotationLayer layer;
        layer.base = key;
        layer.baseImage = m_document->baseImage();
        layer.image = layerImage(kept, key);
        if (layer.image.isNull())
            return;
        layer.image.fill(Qt::transparent);
        const bool complete = drawAnnotationsInto(layer.image, upper, 0);
        layer.inkPx = CanvasInkCache::inkBounds(layer.image);
        layer.blurredBase = blurredKey(m_blurredBase);
        layer.annotations = upper;
        kept = std::move(layer);
        if (!complete) {
            const QImage once = std::move(kept->image);
            kept.reset();
            drawLayer(painter, QPointF(0, 0), once);
            return;
        }
    }
    if (kept->inkPx.isEmpty())
        return;
    const double dpr = key.devicePixelRatio;
    drawLayer(painter, QPointF(kept->inkPx.x() / dpr, kept->inkPx.y() / dpr), kept->image, kept->inkPx);
}

void AnnotationCanvasView::drawAnnotation(const AnyAnnotation& annotation, QPainter& painter, const ImageRef& image)
{
    const BlurAnnotation* blur = annotation.as<BlurAnnotation>();
    if (!blur) {
        annotation.draw(painter);
        return;
    }
    const QRectF rect = Geometry::standardized(QRectF(blur->origin, blur->size));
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
    const Appearance appearance = ChromeAppearance::of(this);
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
