#include "editor/canvas/CanvasInkCache.h"

#include "base/Geometry.h"
#include "model/AnnotationRendering.h"
#include "model/DevicePixels.h"
#include "model/ImageAllocation.h"
#include "model/SoftShadow.h"

#include <QPainter>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <variant>

namespace zandrel {

namespace {

// Positions that differ by less than this (image points) count as equal when telling a moved
// value from a changed one: repeated small moves add rounding noise far below it.
constexpr double kSamePosition = 1e-6;
// A moved ink is reused when its device offset is this close to whole pixels; the antialiased
// edges of a redrawn ink would differ by a thousandth of a level.
constexpr double kWholePixel = 1e-3;

double sanitizedWidth(double w) { return std::isfinite(w) ? std::max(w, 0.0) : 0.0; }

bool finiteRect(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

QRectF outset(const QRectF& r, double by) { return Geometry::standardized(r).adjusted(-by, -by, by, by); }

bool near(const QPointF& a, const QPointF& b)
{
    return std::abs(a.x() - b.x()) <= kSamePosition && std::abs(a.y() - b.y()) <= kSamePosition;
}

// The image-space rectangle the ink of a kind can touch, before antialiasing and shadow.
QRectF inkReach(const RectangleAnnotation& r)
{
    return outset(QRectF(r.origin, r.size), sanitizedWidth(r.strokeWidth) / 2);
}
QRectF inkReach(const EllipseAnnotation& e)
{
    return outset(QRectF(e.origin, e.size), sanitizedWidth(e.strokeWidth) / 2);
}
QRectF inkReach(const LineAnnotation& l)
{
    return outset(QRectF(l.startPoint, l.endPoint), sanitizedWidth(l.strokeWidth) / 2);
}
// The bounds' margin already holds the head and the round cap of the tail.
QRectF inkReach(const ArrowAnnotation& a) { return outset(a.bounds(), sanitizedWidth(a.strokeWidth) / 2); }
// The smoothed spline overshoots the recorded points by under a point: its control points lie
// within a third of a resampling step (2 points) of them.
QRectF inkReach(const FreehandAnnotation& f) { return outset(f.bounds(), sanitizedWidth(f.strokeWidth) / 2 + 1); }
// Glyphs may overhang their advance box (italic-like shapes, wide capitals): half the font size
// is far more than any face in use does.
QRectF inkReach(const TextAnnotation& t)
{
    return outset(t.bounds(), std::isfinite(t.fontSize) ? std::abs(t.fontSize) / 2 : 0.0);
}
QRectF inkReach(const BlurAnnotation& b) { return Geometry::standardized(QRectF(b.origin, b.size)); }
QRectF inkReach(const HighlightAnnotation& h) { return Geometry::standardized(QRectF(h.origin, h.size)); }
// Many digits are wider than the disc.
QRectF inkReach(const NumberAnnotation& n)
{
    const QRectF disc(n.center.x() - n.radius, n.center.y() - n.radius, 2 * n.radius, 2 * n.radius);
    if (!finiteRect(disc))
        return disc;
    return Geometry::unionOf(disc, badgeDigits(n).boundingRect());
}

bool castsShadow(AnyAnnotation::Kind kind)
{
    switch (kind) {
    case AnyAnnotation::Kind::rectangle:
    case AnyAnnotation::Kind::ellipse:
    case AnyAnnotation::Kind::arrow:
    case AnyAnnotation::Kind::line:
    case AnyAnnotation::Kind::freehand:
    case AnyAnnotation::Kind::number:
        return true;
    case AnyAnnotation::Kind::text:
    case AnyAnnotation::Kind::blur:
    case AnyAnnotation::Kind::highlight:
        return false;
    }
    return false;
}

// Highlights blend with the pixels beneath them (multiply, screen) and are a single fill. Text
// is blended gamma-corrected over opaque pixels but linearly over transparent ones, so its ink
// drawn into a layer of its own would come out lighter at the edges. A blur region's clip lands
// on whole pixels by rounding, which at a half-pixel edge can fall either way under another
// translation. All three cost a fill or a glyph blit: they are always drawn directly.
bool kept(AnyAnnotation::Kind kind)
{
    return kind != AnyAnnotation::Kind::highlight && kind != AnyAnnotation::Kind::text &&
        kind != AnyAnnotation::Kind::blur;
}

// Whether any pixel of the given border of an image holds ink.
bool rowHasInk(const QImage& image, int y)
{
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    return std::any_of(line, line + image.width(), [](QRgb v) { return v != 0; });
}

bool columnHasInk(const QImage& image, int x)
{
    for (int y = 0; y < image.height(); ++y) {
        if (reinterpret_cast<const QRgb*>(image.constScanLine(y))[x] != 0)
            return true;
    }
    return false;
}

// Ink on an edge of the image that is not an edge of the canvas: the reach was underestimated.
bool inkAtInnerEdge(const QImage& image, const QRect& rectPx, const QRect& framePx)
{
    return (rectPx.left() > framePx.left() && columnHasInk(image, 0)) ||
        (rectPx.right() < framePx.right() && columnHasInk(image, image.width() - 1)) ||
        (rectPx.top() > framePx.top() && rowHasInk(image, 0)) ||
        (rectPx.bottom() < framePx.bottom() && rowHasInk(image, image.height() - 1));
}

auto fields(const RectangleAnnotation& r)
{
    return std::tie(r.id, r.zIndex, r.strokeColor, r.strokeWidth, r.origin, r.size);
}
auto fields(const EllipseAnnotation& r)
{
    return std::tie(r.id, r.zIndex, r.strokeColor, r.strokeWidth, r.origin, r.size);
}
auto fields(const ArrowAnnotation& r)
{
    return std::tie(r.id, r.zIndex, r.strokeColor, r.strokeWidth, r.startPoint, r.endPoint);
}
auto fields(const LineAnnotation& r)
{
    return std::tie(r.id, r.zIndex, r.strokeColor, r.strokeWidth, r.startPoint, r.endPoint);
}
auto fields(const FreehandAnnotation& r) { return std::tie(r.id, r.zIndex, r.strokeColor, r.strokeWidth, r.points); }
auto fields(const TextAnnotation& r)
{
    return std::tie(r.id, r.zIndex, r.strokeColor, r.strokeWidth, r.position, r.text, r.fontSize);
}
auto fields(const BlurAnnotation& r)
{
    return std::tie(r.id, r.zIndex, r.strokeColor, r.strokeWidth, r.origin, r.size);
}
auto fields(const HighlightAnnotation& r)
{
    return std::tie(r.id, r.zIndex, r.strokeColor, r.strokeWidth, r.origin, r.size, r.backdropIsDark);
}
auto fields(const NumberAnnotation& r)
{
    return std::tie(r.id, r.zIndex, r.strokeColor, r.strokeWidth, r.center, r.number, r.radius);
}

} // namespace

std::optional<QPoint> CanvasInkCache::deviceOffset(const QPainter& painter, double dpr)
{
    const QTransform t = painter.deviceTransform();
    const double dx = t.dx();
    const double dy = t.dy();
    if (t.type() > QTransform::TxScale || std::abs(t.m11() - dpr) > 1e-9 || std::abs(t.m22() - dpr) > 1e-9 ||
        std::abs(dx - std::round(dx)) > 1e-6 || std::abs(dy - std::round(dy)) > 1e-6)
        return std::nullopt;
    return QPoint(static_cast<int>(std::round(dx)), static_cast<int>(std::round(dy)));
}

QRect CanvasInkCache::pixelsTouched(const QRectF& rectPx)
{
    const QRectF i = Geometry::integral(rectPx);
    return {static_cast<int>(i.x()), static_cast<int>(i.y()), static_cast<int>(i.width()),
            static_cast<int>(i.height())};
}

void CanvasInkCache::blit(QPainter& painter, const QImage& image, const QPoint& topLeft)
{
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    DevicePixels::drawImage(painter, image, topLeft);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

QTransform CanvasInkCache::View::toDevice() const
{
    return toImage * QTransform::fromScale(devicePixelRatio, devicePixelRatio);
}

bool CanvasInkCache::View::operator==(const View& o) const
{
    return toImage == o.toImage && devicePixelRatio == o.devicePixelRatio && devicePx == o.devicePx &&
        image.get() == o.image.get();
}

std::optional<QRect> CanvasInkCache::reachPx(const AnyAnnotation& annotation, const QTransform& toDevice, double grow)
{
    const QRectF reach = std::visit([](const auto& r) { return inkReach(r); }, annotation.payload());
    if (!finiteRect(reach))
        return std::nullopt;
    // Antialiasing touches one pixel beyond the ink; one more for rounding.
    double margin = 2.0 + std::max(grow, 0.0);
    if (castsShadow(annotation.kind())) {
        const SoftShadow shadow = SoftShadow::forTransform(toDevice);
        margin +=
            std::ceil(3.0 * shadow.sigma()) + 1.0 + std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()));
    }
    const QRectF px = toDevice.mapRect(reach).adjusted(-margin, -margin, margin, margin);
    // Beyond this the ink is clipped to the canvas anyway; the guard keeps the integer rectangle
    // from overflowing.
    constexpr double limit = 1 << 24;
    if (!finiteRect(px) || std::abs(px.left()) > limit || std::abs(px.right()) > limit || std::abs(px.top()) > limit ||
        std::abs(px.bottom()) > limit)
        return std::nullopt;
    return pixelsTouched(px);
}

std::optional<QPointF> CanvasInkCache::translation(const AnyAnnotation& from, const AnyAnnotation& to)
{
    if (from.kind() != to.kind())
        return std::nullopt;
    return std::visit(
        [&to](const auto& a) -> std::optional<QPointF> {
            using R = std::decay_t<decltype(a)>;
            const R& b = *to.as<R>();
            if (a.id != b.id || a.zIndex != b.zIndex || a.strokeColor != b.strokeColor ||
                a.strokeWidth != b.strokeWidth)
                return std::nullopt;
            if constexpr (std::is_same_v<R, RectangleAnnotation> || std::is_same_v<R, EllipseAnnotation> ||
                          std::is_same_v<R, BlurAnnotation>) {
                if (a.size != b.size)
                    return std::nullopt;
                return b.origin - a.origin;
            } else if constexpr (std::is_same_v<R, HighlightAnnotation>) {
                if (a.size != b.size || a.backdropIsDark != b.backdropIsDark)
                    return std::nullopt;
                return b.origin - a.origin;
            } else if constexpr (std::is_same_v<R, ArrowAnnotation> || std::is_same_v<R, LineAnnotation>) {
                const QPointF d = b.startPoint - a.startPoint;
                if (!near(a.endPoint + d, b.endPoint))
                    return std::nullopt;
                return d;
            } else if constexpr (std::is_same_v<R, FreehandAnnotation>) {
                if (a.points.size() != b.points.size())
                    return std::nullopt;
                if (a.points.isEmpty())
                    return QPointF(0, 0);
                const QPointF d = b.points.front() - a.points.front();
                for (qsizetype i = 1; i < a.points.size(); ++i) {
                    if (!near(a.points[i] + d, b.points[i]))
                        return std::nullopt;
                }
                return d;
            } else if constexpr (std::is_same_v<R, TextAnnotation>) {
                if (a.text != b.text || a.fontSize != b.fontSize)
                    return std::nullopt;
                return b.position - a.position;
            } else {
                static_assert(std::is_same_v<R, NumberAnnotation>);
                if (a.number != b.number || a.radius != b.radius)
                    return std::nullopt;
                return b.center - a.center;
            }
        },
        from.payload());
}

void CanvasInkCache::setView(const View& view)
{
    ++m_pass;
    if (m_view && *m_view == view)
        return;
    clear();
    m_view = view;
}

qsizetype CanvasInkCache::capBytes() const
{
    const qsizetype frame = m_view ? qsizetype(m_view->devicePx.width()) * m_view->devicePx.height() * 4 : 0;
    return std::max<qsizetype>(qsizetype(64) << 20, 2 * frame);
}

std::optional<CanvasInkCache::Entry> CanvasInkCache::render(const AnyAnnotation& annotation, const Draw& draw,
                                                            bool& complete) const
{
    const QTransform toDevice = m_view->toDevice();
    const QRect framePx = m_view->framePx();
    Entry entry{annotation, {}, {}, false, m_pass};
    // The reach is an estimate; ink found on an inner edge of the image means it fell short, and
    // the ink is drawn again with room to spare, last into the whole canvas.
    double grow = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::optional<QRect> reach = reachPx(annotation, toDevice, grow);
        const QRect rectPx = attempt == 2 || !reach ? framePx : (*reach & framePx);
        entry.whole = attempt < 2 && reach && framePx.contains(*reach);
        if (rectPx.isEmpty()) {
            complete = true;
            return entry; // nothing of it on the canvas
        }
        QImage image = allocateImage(rectPx.size(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return std::nullopt;
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            // No smooth-pixmap hint: the kinds kept draw no images but their shadow layer, which
            // lands one to one and would only take the slower resampling path with it.
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            p.setTransform(toDevice * QTransform::fromTranslate(-rectPx.x(), -rectPx.y()));
            complete = draw(p, annotation);
        }
        entry.image = std::move(image);
        entry.topLeft = rectPx.topLeft();
        if (attempt == 2 || !reach) {
            // Drawn into the whole canvas for want of a reach: kept only as large as its ink.
            const QRect ink = inkBounds(entry.image);
            entry.image = ink.isEmpty() ? QImage() : entry.image.copy(ink);
            entry.topLeft += ink.isEmpty() ? QPoint() : ink.topLeft();
            return entry;
        }
        if (rectPx == framePx || !inkAtInnerEdge(entry.image, rectPx, framePx))
            return entry;
        grow = std::max(16, std::max(rectPx.width(), rectPx.height()));
    }
    return entry;
}

void CanvasInkCache::store(const QUuid& id, Entry entry)
{
    const qsizetype size = entry.image.sizeInBytes();
    if (auto it = m_entries.find(id); it != m_entries.end()) {
        m_bytes -= it->image.sizeInBytes();
        m_entries.erase(it);
    }
    // Least recently used first, never one this pass still needs.
    while (m_bytes + size > capBytes()) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->used < m_pass && (oldest == m_entries.end() || it->used < oldest->used))
                oldest = it;
        }
        if (oldest == m_entries.end())
            return; // over the cap with this pass's inks alone: this one is used once
        m_bytes -= oldest->image.sizeInBytes();
        m_entries.erase(oldest);
    }
    m_bytes += size;
    m_entries.insert(id, std::move(entry));
}

bool CanvasInkCache::composite(QPainter& painter, const AnyAnnotation& annotation, const Draw& draw)
{
    const auto direct = [&] {
        painter.save();
        if (m_view)
            painter.setTransform(m_view->toImage, true);
        const bool complete = draw(painter, annotation);
        painter.restore();
        return complete;
    };
    const std::optional<QPoint> offset = m_view ? deviceOffset(painter, m_view->devicePixelRatio) : std::nullopt;
    if (!offset || !kept(annotation.kind()))
        return direct();
    const QUuid id = annotation.id();
    const auto it = m_entries.find(id);
    if (it != m_entries.end()) {
        it->used = m_pass;
        if (sameAnnotation(it->value, annotation)) {
            if (!it->image.isNull())
                blit(painter, it->image, it->topLeft + *offset);
            return true;
        }
        // Moved by whole device pixels: the same ink at a new place.
        if (const std::optional<QPointF> moved = translation(it->value, annotation); moved && it->whole) {
            const QTransform toDevice = m_view->toDevice();
            const QPointF shift = toDevice.map(*moved) - toDevice.map(QPointF(0, 0));
            const QPointF whole(std::round(shift.x()), std::round(shift.y()));
            if (std::abs(shift.x() - whole.x()) < kWholePixel && std::abs(shift.y() - whole.y()) < kWholePixel) {
                if (!it->image.isNull())
                    blit(painter, it->image, it->topLeft + whole.toPoint() + *offset);
                return true;
            }
        }
    }
    bool complete = true;
    std::optional<Entry> entry = render(annotation, draw, complete);
    if (!entry)
        return direct(); // no memory for the ink: drawn directly, as it always could be
    if (!entry->image.isNull())
        blit(painter, entry->image, entry->topLeft + *offset);
    if (complete)
        store(id, std::move(*entry));
    return complete;
}

void CanvasInkCache::retain(const AnnotationList& annotations)
{
    QSet<QUuid> ids;
    ids.reserve(annotations.size());
    for (const AnyAnnotation& a : annotations)
        ids.insert(a.id());
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (ids.contains(it.key())) {
            ++it;
        } else {
            m_bytes -= it->image.sizeInBytes();
            it = m_entries.erase(it);
        }
    }
}

void CanvasInkCache::clear()
{
    m_entries.clear();
    m_bytes = 0;
    m_view.reset();
}

bool CanvasInkCache::sameAnnotation(const AnyAnnotation& a, const AnyAnnotation& b)
{
    if (a.kind() != b.kind())
        return false;
    return std::visit(
        [&b](const auto& ra) {
            using R = std::decay_t<decltype(ra)>;
            return fields(ra) == fields(*b.as<R>());
        },
        a.payload());
}

bool CanvasInkCache::sameAnnotations(const AnnotationList& a, const AnnotationList& b, qsizetype count)
{
    if (a.size() < count || b.size() < count)
        return false;
    for (qsizetype i = 0; i < count; ++i) {
        if (!sameAnnotation(a[i], b[i]))
            return false;
    }
    return true;
}

QRect CanvasInkCache::inkBounds(const QImage& layer)
{
    int top = layer.height(), bottom = -1, left = layer.width(), right = -1;
    for (int y = 0; y < layer.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < layer.width(); ++x) {
            if (line[x]) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
        if (first < 0)
            continue;
        top = std::min(top, y);
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    return bottom < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace zandrel
