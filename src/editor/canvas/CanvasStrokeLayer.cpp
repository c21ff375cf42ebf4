#include "editor/canvas/CanvasStrokeLayer.h"

#include "editor/canvas/CanvasInkCache.h"
#include "model/FreehandSmoothing.h"
#include "model/ImageAllocation.h"
#include "model/SoftShadow.h"

#include <QPainter>
#include <QPen>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zandrel {

namespace {

// A new point moves the last resampled point and, through two moving averages over 7 points,
// the 7 smoothed points before it; a spline segment also reads one point before and two after
// its own. So all but the last 8 segments of a spline are final.
constexpr qsizetype kTailSegments = 8;
// The soft shadow is blurred at full resolution up to this sigma (device pixels); beyond it a
// reduced copy is blurred, whose grid follows the layer, so a part of the stroke composed on its
// own would not match the whole.
constexpr double kFullResolutionSigma = 8.0;

struct Mapping {
    void* data;
    size_t bytes;
};

void unmap(void* info)
{
    auto* m = static_cast<Mapping*>(info);
    munmap(m->data, m->bytes);
    delete m;
}

// A transparent canvas-sized layer in fresh anonymous pages: the kernel hands them out zeroed
// (transparent) when first touched, so the layer costs nothing until a stroke reaches it, and
// then only where it goes. Filling it up front costs a fault on every page, tens of milliseconds
// at density 2. A null image without memory for it.
QImage transparentLayer(const QSize& size)
{
    if (size.isEmpty() || size.width() > std::numeric_limits<int>::max() / 4)
        return {};
    const size_t bytesPerLine = size_t(size.width()) * 4;
    const size_t bytes = bytesPerLine * size_t(size.height());
    void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (data == MAP_FAILED)
        return {};
    QImage image(static_cast<uchar*>(data), size.width(), size.height(), qsizetype(bytesPerLine),
                 QImage::Format_ARGB32_Premultiplied, unmap, new Mapping{data, bytes});
    return image;
}

// The pixels of `rect` of an image, sharing its memory (read only).
QImage view(const QImage& image, const QRect& rect)
{
    const QRect r = rect & image.rect();
    if (r.isEmpty())
        return {};
    return QImage(image.constBits() + r.y() * image.bytesPerLine() + r.x() * 4, r.width(), r.height(),
                  image.bytesPerLine(), image.format());
}

// The parts of `outer` outside `hole`: up to four bands.
QList<QRect> without(const QRect& outer, const QRect& hole)
{
    const QRect h = outer & hole;
    if (h.isEmpty())
        return {outer};
    QList<QRect> bands{QRect(QPoint(outer.left(), outer.top()), QPoint(outer.right(), h.top() - 1)),
                       QRect(QPoint(outer.left(), h.bottom() + 1), QPoint(outer.right(), outer.bottom())),
                       QRect(QPoint(outer.left(), h.top()), QPoint(h.left() - 1, h.bottom())),
                       QRect(QPoint(h.right() + 1, h.top()), QPoint(outer.right(), h.bottom()))};
    bands.removeIf([](const QRect& r) { return r.isEmpty(); });
    return bands;
}

bool layered(const QTransform& toDevice, double width)
{
    return toDevice.type() <= QTransform::TxScale && toDevice.m11() > 0 && toDevice.m11() == toDevice.m22() &&
        std::isfinite(width) && width > 0 && SoftShadow::forTransform(toDevice).sigma() <= kFullResolutionSigma;
}

} // namespace

// The smoothed points of the stroke and, per segment, the device pixels its stroke can touch.
struct CanvasStrokeLayer::Spline {
    QList<QPointF> points;
    QList<QRect> boundsPx;
    bool valid = true; // every segment on a reasonable stretch of device pixels

    qsizetype segments() const { return points.size() - 1; }
    QPointF at(qsizetype i) const { return points[std::clamp<qsizetype>(i, 0, points.size() - 1)]; }
    // The control points as the shared drawing computes them, to the bit.
    QPointF c1(qsizetype i) const { return at(i) + (at(i + 1) - at(i - 1)) / 6.0; }
    QPointF c2(qsizetype i) const { return at(i + 1) - (at(i + 2) - at(i)) / 6.0; }

    Spline(const QList<QPointF>& raw, const QTransform& toDevice, double width) : points(smoothedPoints(raw))
    {
        // Half the pen, antialiasing one pixel beyond it, one more for rounding.
        const double reach = width / 2 * toDevice.m11() + 2;
        boundsPx.reserve(std::max<qsizetype>(0, segments()));
        for (qsizetype i = 0; i < segments(); ++i) {
            // A cubic lies within the hull of its control points.
            const QPointF p[] = {at(i), c1(i), c2(i), at(i + 1)};
            double x0 = p[0].x(), x1 = x0, y0 = p[0].y(), y1 = y0;
            for (const QPointF& q : p) {
                x0 = std::min(x0, q.x()), x1 = std::max(x1, q.x());
                y0 = std::min(y0, q.y()), y1 = std::max(y1, q.y());
            }
            const QRectF px = toDevice.mapRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
            // Beyond this (or not a number) the integer rectangle would overflow.
            constexpr double limit = 1 << 24;
            if (!(std::abs(px.left()) < limit && std::abs(px.right()) < limit && std::abs(px.top()) < limit &&
                  std::abs(px.bottom()) < limit)) {
                valid = false;
                return;
            }
            boundsPx.append(CanvasInkCache::pixelsTouched(px.adjusted(-reach, -reach, reach, reach)));
        }
    }

    QRect reach(qsizetype from, qsizetype to) const
    {
        QRect r;
        for (qsizetype i = from; i < to; ++i)
            r |= boundsPx[i];
        return r;
    }
};

bool CanvasStrokeLayer::sameStroke(const FreehandAnnotation& stroke, const QTransform& toDevice,
                                   const QSize& devicePx) const
{
    return m_active && stroke.id == m_id && stroke.strokeColor == m_color && stroke.strokeWidth == m_width &&
        toDevice == m_toDevice && devicePx == m_devicePx && stroke.points.size() >= m_points.size() &&
        std::equal(m_points.cbegin(), m_points.cend(), stroke.points.cbegin());
}

int CanvasStrokeLayer::marginFor(const QTransform& toDevice)
{
    const SoftShadow shadow = SoftShadow::forTransform(toDevice);
    return static_cast<int>(std::ceil(3.0 * shadow.sigma()) + 1 +
                            std::ceil(std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()))) + 1);
}

bool CanvasStrokeLayer::prepare(const QTransform& toDevice, const QSize& devicePx)
{
    const int margin = marginFor(toDevice);
    if (!m_composed.isNull() && m_composed.size() == devicePx && margin == m_margin)
        return true;
    release();
    m_margin = margin;
    m_ink = transparentLayer(devicePx + QSize(2 * m_margin, 2 * m_margin));
    m_composed = transparentLayer(devicePx);
    if (m_ink.isNull() || m_composed.isNull()) {
        release();
        return false;
    }
    m_inkTopLeft = QPoint(-m_margin, -m_margin);
    return true;
}

bool CanvasStrokeLayer::begin(const FreehandAnnotation& stroke, const QTransform& toDevice, const QSize& devicePx)
{
    clear();
    if (!prepare(toDevice, devicePx))
        return false;
    m_active = true;
    m_id = stroke.id;
    m_color = stroke.strokeColor;
    m_width = stroke.strokeWidth;
    m_toDevice = toDevice;
    m_devicePx = devicePx;
    return true;
}

void CanvasStrokeLayer::clear()
{
    // Only what the stroke touched is wiped, so that the next stroke finds clean layers.
    if (!m_inkPx.isEmpty() || !m_composedPx.isEmpty()) {
        QPainter ink(&m_ink);
        ink.setCompositionMode(QPainter::CompositionMode_Source);
        ink.fillRect(m_inkPx.translated(-m_inkTopLeft), Qt::transparent);
        ink.end();
        QPainter composed(&m_composed);
        composed.setCompositionMode(QPainter::CompositionMode_Source);
        composed.fillRect(m_composedPx, Qt::transparent);
    }
    m_inkPx = {};
    m_composedPx = {};
    m_points.clear();
    m_kept = 0;
    m_active = false;
    m_id = {};
}

void CanvasStrokeLayer::release()
{
    clear();
    m_ink = {};
    m_composed = {};
    m_margin = 0;
}

void CanvasStrokeLayer::strokeRegion(QImage& ink, const QPoint& inkTopLeft, const QRect& regionPx, const Spline& spline,
                                     qsizetype segments) const
{
    const QRect local = regionPx.translated(-inkTopLeft) & ink.rect();
    if (local.isEmpty())
        return;
    // Every segment that touches the region, runs of neighbours as one subpath.
    QPainterPath path;
    qsizetype previous = -2;
    for (qsizetype i = 0; i < segments; ++i) {
        if (!spline.boundsPx[i].intersects(regionPx))
            continue;
        if (i != previous + 1)
            path.moveTo(spline.at(i));
        path.cubicTo(spline.c1(i), spline.c2(i), spline.at(i + 1));
        previous = i;
    }
    QPainter p(&ink);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(local, Qt::transparent);
    if (path.isEmpty())
        return;
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setClipRect(local);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(m_toDevice * QTransform::fromTranslate(-inkTopLeft.x(), -inkTopLeft.y()));
    // The pen of the shared drawing of pen strokes.
    QPen pen(m_color, m_width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(5.0);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

QImage CanvasStrokeLayer::composeRegion(const QRect& regionPx, const QImage& ink, const QPoint& inkTopLeft) const
{
    bool invertible = false;
    const QTransform toImage = m_toDevice.inverted(&invertible);
    QImage out = allocateImage(regionPx.size(), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull() || !invertible)
        return {};
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setTransform(m_toDevice * QTransform::fromTranslate(-regionPx.x(), -regionPx.y()));
    // The shared soft shadow, cast by the kept ink's pixels: its layer is drawn as the shared
    // drawing would, and the ink painted into it is the ink those pixels hold.
    drawWithSoftShadow(p, toImage.mapRect(QRectF(QRect(inkTopLeft, ink.size()))), [&](QPainter& q) {
        const QTransform d = q.deviceTransform();
        // q's device is the shadow layer; its pixel (0, 0) lies here among the canvas's pixels.
        const QPoint layerTopLeft(static_cast<int>(std::lround(m_toDevice.dx() - d.dx())),
                                  static_cast<int>(std::lround(m_toDevice.dy() - d.dy())));
        const QRect layerPx(layerTopLeft, QSize(q.device()->width(), q.device()->height()));
        const QRect source = (layerPx & QRect(inkTopLeft, ink.size())).translated(-inkTopLeft);
        CanvasInkCache::blit(q, view(ink, source), source.topLeft() + inkTopLeft - layerTopLeft);
    });
    p.end();
    return out;
}

void CanvasStrokeLayer::draw(QPainter& painter, const FreehandAnnotation& stroke, const QTransform& toImage,
                             double devicePixelRatio, const QSize& devicePx)
{
    const QTransform toDevice = toImage * QTransform::fromScale(devicePixelRatio, devicePixelRatio);
    const std::optional<QPoint> offset = CanvasInkCache::deviceOffset(painter, devicePixelRatio);
    const auto direct = [&] {
        clear();
        painter.save();
        painter.setTransform(toImage, true);
        AnyAnnotation(stroke).draw(painter);
        painter.restore();
    };
    if (!offset || !layered(toDevice, stroke.strokeWidth) || devicePx.isEmpty())
        return direct();
    const Spline spline(stroke.points, toDevice, stroke.strokeWidth);
    const qsizetype segments = spline.segments();
    if (segments < minimumSegments || !spline.valid)
        return direct();
    if (!sameStroke(stroke, toDevice, devicePx) && !begin(stroke, toDevice, devicePx))
        return direct();
    for (qsizetype i = m_points.size(); i < stroke.points.size(); ++i)
        m_points.append(stroke.points[i]);

    const QRect canvasPx(QPoint(0, 0), devicePx);
    const QRect inkPx(m_inkTopLeft, m_ink.size());
    const int m = m_margin;

    // Segments that became final: stroked into the kept ink, whose shadow is cast again around them.
    const qsizetype final = segments - kTailSegments;
    if (final > m_kept) {
        const QRect changed = spline.reach(m_kept, final) & inkPx;
        if (!changed.isEmpty()) {
            strokeRegion(m_ink, m_inkTopLeft, changed, spline, final);
            m_inkPx |= changed;
            const QRect region = changed.adjusted(-m, -m, m, m) & canvasPx;
            if (!region.isEmpty()) {
                const QImage patch = composeRegion(region, m_ink, m_inkTopLeft);
                if (patch.isNull())
                    return direct();
                QPainter p(&m_composed);
                p.setCompositionMode(QPainter::CompositionMode_Source);
                p.drawImage(region.topLeft(), patch);
                m_composedPx |= region;
            }
        }
        m_kept = final;
    }

    // The tail, over a copy of the kept ink around it, with its own shadow.
    const QRect tail = spline.reach(m_kept, segments) & inkPx;
    const QRect patchPx = tail.isEmpty() ? QRect() : (tail.adjusted(-m, -m, m, m) & canvasPx);
    QImage patch;
    if (!patchPx.isEmpty()) {
        const QRect inkNeeded = patchPx.adjusted(-m, -m, m, m) & inkPx;
        QImage ink = m_ink.copy(inkNeeded.translated(-m_inkTopLeft));
        if (ink.isNull())
            return direct();
        strokeRegion(ink, inkNeeded.topLeft(), tail, spline, segments);
        patch = composeRegion(patchPx, ink, inkNeeded.topLeft());
        if (patch.isNull())
            return direct();
    }
    for (const QRect& band : without(m_composedPx, patchPx))
        CanvasInkCache::blit(painter, view(m_composed, band), band.topLeft() + *offset);
    if (!patch.isNull())
        CanvasInkCache::blit(painter, patch, patchPx.topLeft() + *offset);
}

} // namespace zandrel
