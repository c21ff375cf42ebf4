#include "proofs/HeroScript.h"

#include "model/SoftShadow.h"
#include "proofs/DemoDraw.h"
#include "proofs/DemoMath.h"
#include "proofs/DemoPointer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace zandrel::proofs::HeroScript {

using DemoMath::easeInCubic;
using DemoMath::easeInOut;
using DemoMath::easeOutCubic;

double dampedSpring(double t, double lambda, double omega)
{
    return 1 - std::exp(-lambda * t) * (std::cos(omega * t) + lambda / omega * std::sin(omega * t));
}

double arrivalSpring(double t) { return dampedSpring(t, 13, std::sqrt(171.0)); }

double hoverSpring(double t) { return dampedSpring(t, 14, std::sqrt(184.0)); }

QPointF dragPoint(int i)
{
    const double e = easeInOut(i / double(kDragSteps));
    return {360 + 560 * e, 250 + 350 * e};
}

QPointF approachPoint(int i)
{
    const double e = easeOutCubic(i / 6.0);
    return {290 + 70 * e, 206 + 44 * e};
}

double arrivalScale(int i) { return 0.94 + 0.06 * arrivalSpring(i / 30.0); }

double arrivalOpacity(int i)
{
    const double u = 1 - std::min(i / 30.0 / 0.2, 1.0);
    return 1 - u * u * u;
}

double hoverScale(int i) { return 1 + 0.012 * hoverSpring(0.25 * i / 6.0); }

double dragOutHoverOpacity(int i) { return std::max(0.0, 1 - 4 * easeInOut(i / 26.0)); }

QRectF panelAt(double s)
{
    const QPointF c = kCardCentre;
    return {c.x() + s * (kPanelRect.x() - c.x()), c.y() + s * (kPanelRect.y() - c.y()), kPanelRect.width() * s,
            kPanelRect.height() * s};
}

QRectF dismissalRect(int i)
{
    const double k = easeInCubic(i / 6.0);
    const double dx = 0.03 * k * kPanelRect.width();
    const double dy = 0.03 * k * kPanelRect.height();
    return kPanelRect.adjusted(dx, dy, -dx, -dy);
}

QRectF chipRect(const QImage& chip)
{
    const double top = std::min(kChipTop, kStageSize.height() - kChipMargin - chip.height());
    return {(kStageSize.width() - chip.width()) / 2.0, top, double(chip.width()), double(chip.height())};
}

namespace {

// An image of exactly twice the stage's pixels (the overlay photographed on a 2× screen), halved
// by averaging each 2 × 2 block of premultiplied pixels: what a smooth scale gives for this
// ratio, at a fraction of its cost on each of the 34 drag frames.
QImage halved(const QImage& source)
{
    const QImage s = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(s.width() / 2, s.height() / 2, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    for (int y = 0; y < out.height(); ++y) {
        const auto* a = reinterpret_cast<const quint32*>(s.constScanLine(2 * y));
        const auto* b = reinterpret_cast<const quint32*>(s.constScanLine(2 * y + 1));
        auto* o = reinterpret_cast<quint32*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const quint32 p[4] = {a[2 * x], a[2 * x + 1], b[2 * x], b[2 * x + 1]};
            // Two channels per 32-bit lane, each sum of four (at most 1020) kept apart.
            quint32 rb = 0x00020002u, ag = 0x00020002u;
            for (const quint32 v : p) {
                rb += v & 0x00ff00ffu;
                ag += (v >> 8) & 0x00ff00ffu;
            }
            o[x] = (((ag >> 2) & 0x00ff00ffu) << 8) | ((rb >> 2) & 0x00ff00ffu);
        }
    }
    return out;
}

// One frame under construction: the background already placed, layers added in drawing order.
class Composer {
public:
    explicit Composer(const Stage& stage)
        : m_frame(DemoDraw::Frame::make(kStageSize.width(), kStageSize.height())), m_stage(stage)
    {
        if (!m_frame)
            return;
        m_painter.begin(&m_frame->image());
        DemoDraw::prepare(m_painter);
        place(stage.background, QRectF(QPointF(0, 0), QSizeF(kStageSize)));
    }

    // The image scaled to fill the rectangle (an opacity of 0 or less leaves the frame alone).
    Composer& place(const QImage& image, const QRectF& rect, double opacity = 1)
    {
        if (!m_painter.isActive() || opacity <= 0 || image.isNull())
            return *this;
        m_painter.save();
        m_painter.setOpacity(std::min(opacity, 1.0));
        DemoDraw::drawScaled(m_painter, image, rect);
        m_painter.restore();
        return *this;
    }

    Composer& chip(double opacity = 1) { return place(m_stage.chip, chipRect(m_stage.chip), opacity); }

    // The overlay window's own black at 30 % (no part of a snapshot of its view), then the
    // snapshot of the view over the whole stage.
    Composer& dimmedOverlay(const QImage& snapshot)
    {
        if (m_painter.isActive())
            m_painter.fillRect(QRectF(QPointF(0, 0), QSizeF(kStageSize)), QColor::fromRgbF(0, 0, 0, 0.3f));
        const QRectF whole(QPointF(0, 0), QSizeF(kStageSize));
        if (snapshot.size() == kStageSize * 2)
            return place(halved(snapshot), whole);
        return place(snapshot, whole);
    }

    // The pointer with its hot spot on q.
    Composer& pointer(const DemoPointer& cursor, QPointF q, double opacity = 1)
    {
        return place(cursor.image, cursor.rectAt(q), opacity);
    }

    // The captured image as it is dragged: translucent, over a soft shadow 6 points below it
    // that fades with it.
    Composer& dragImage(const QRectF& rect, double opacity)
    {
        if (!m_painter.isActive() || opacity <= 0)
            return *this;
        static constexpr ShadowStyle kDragShadow{QPointF(0, 6), 18, 0.45};
        m_painter.save();
        m_painter.setOpacity(std::min(opacity, 1.0));
        drawWithSoftShadow(m_painter, rect, kDragShadow,
                           [&](QPainter& p) { DemoDraw::drawScaled(p, m_stage.selection, rect); });
        m_painter.restore();
        return *this;
    }

    Result<QImage> finish()
    {
        if (!m_frame)
            return m_frame.error();
        m_painter.end();
        return m_frame->makeImage();
    }

private:
    Result<DemoDraw::Frame> m_frame;
    const Stage& m_stage;
    QPainter m_painter;
};

// Appends frames i = first … last, each built by compose(i) and held one tick.
template <typename Compose>
Result<void> run(int first, int last, const FrameSink& sink, Compose compose)
{
    for (int i = first; i <= last; ++i)
        if (Result<void> r = sink(compose(i), 1); !r)
            return r;
    return {};
}

Result<void> chain(std::initializer_list<std::function<Result<void>()>> steps)
{
    for (const auto& step : steps)
        if (Result<void> r = step(); !r)
            return r;
    return {};
}

const DemoPointer& arrow() { return DemoPointer::arrow(); }
const DemoPointer& crosshair() { return DemoPointer::crosshair(); }

} // namespace

Result<void> recordOpening(const Stage& stage, const FrameSink& sink)
{
    return chain({
        [&] { return sink(Composer(stage).finish(), 12); },
        [&] { return run(1, 8, sink, [&](int i) { return Composer(stage).chip(i / 8.0).finish(); }); },
        [&] { return sink(Composer(stage).chip().finish(), 8); },
    });
}

Result<void> recordApproach(const Stage& stage, const QImage& snapshot, const FrameSink& sink)
{
    return run(0, 6, sink, [&](int i) {
        return Composer(stage).dimmedOverlay(snapshot).chip().pointer(crosshair(), approachPoint(i)).finish();
    });
}

Result<QImage> dragFrame(const Stage& stage, const QImage& snapshot, int i)
{
    return Composer(stage).dimmedOverlay(snapshot).chip().pointer(crosshair(), dragPoint(i)).finish();
}

Result<void> recordRelease(const Stage& stage, const QImage& snapshot, const FrameSink& sink)
{
    return sink(
        Composer(stage).dimmedOverlay(snapshot).chip().pointer(crosshair(), kSelectionRect.bottomRight()).finish(), 7);
}

Result<void> recordCardStory(const Stage& stage, const FrameSink& sink)
{
    const QRectF R = stage.card;
    const QPointF c = R.center();
    const QPointF d = kDropPoint - c;
    const QPointF travelStart(588.8, 496); // 46 % of the stage's width, 62 % of its height
    const auto frame = [&] { return Composer(stage); };
    return chain({
        // 7: the overlay has closed; the keycap fades.
        [&] { return run(1, 5, sink, [&](int i) { return frame().chip(1 - i / 5.0).finish(); }); },
        // 8: the card arrives with its spring and fade.
        [&] {
            return run(0, 16, sink, [&](int i) {
                return frame().place(stage.rest, panelAt(arrivalScale(i)), arrivalOpacity(i)).finish();
            });
        },
        // 9: at rest.
        [&] { return sink(frame().place(stage.rest, kPanelRect).finish(), 10); },
        // 10: the pointer travels onto the card.
        [&] {
            return run(0, 14, sink, [&](int i) {
                const double e = easeInOut(i / 14.0);
                return frame()
                    .place(stage.rest, kPanelRect)
                    .pointer(arrow(), travelStart + (c - travelStart) * e)
                    .finish();
            });
        },
        // 11: the hover springs in while its look fades in.
        [&] {
            return run(1, 6, sink, [&](int i) {
                const QRectF at = panelAt(hoverScale(i));
                return frame().place(stage.rest, at).place(stage.hover, at, i / 6.0).pointer(arrow(), c).finish();
            });
        },
        // 12: hovered.
        [&] { return sink(frame().place(stage.hover, kPanelRect).pointer(arrow(), c).finish(), 18); },
        // 13: the capture is dragged out towards the drop point.
        [&] {
            return run(1, 26, sink, [&](int i) {
                const double e = easeInOut(i / 26.0);
                return frame()
                    .place(stage.rest, kPanelRect)
                    .place(stage.hover, kPanelRect, dragOutHoverOpacity(i))
                    .dragImage(R.translated(d * e), 0.78)
                    .pointer(arrow(), c + d * e)
                    .finish();
            });
        },
        // 14: dropped; the drag image fades.
        [&] {
            return run(1, 4, sink, [&](int i) {
                return frame()
                    .place(stage.rest, kPanelRect)
                    .dragImage(R.translated(d), 0.78 * (1 - i / 4.0))
                    .pointer(arrow(), kDropPoint)
                    .finish();
            });
        },
        // 15: the card leaves, shrinking and fading.
        [&] {
            return run(1, 6, sink, [&](int i) {
                return frame()
                    .place(stage.rest, dismissalRect(i), 1 - easeInCubic(i / 6.0))
                    .pointer(arrow(), kDropPoint)
                    .finish();
            });
        },
        // 16: the pointer fades.
        [&] {
            return run(1, 8, sink, [&](int i) { return frame().pointer(arrow(), kDropPoint, 1 - i / 8.0).finish(); });
        },
        // 17: the page alone.
        [&] { return sink(frame().finish(), 16); },
    });
}

} // namespace zandrel::proofs::HeroScript
