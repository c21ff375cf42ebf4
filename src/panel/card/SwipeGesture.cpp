#include "panel/card/SwipeGesture.h"

#include <QWheelEvent>

#include <cmath>

namespace zandrel {

void SwipeGesture::reset()
{
    m_x = 0.0;
    m_y = 0.0;
    m_consumed = false;
}

std::optional<int> SwipeGesture::feed(qint64 timestampMs, QPointF travel, Phase phase)
{
    const bool gap = !m_lastEventMs || timestampMs - *m_lastEventMs > gestureGapMs || timestampMs < *m_lastEventMs;
    m_lastEventMs = timestampMs;
    switch (phase) {
    case Phase::begin:
        reset();
        return std::nullopt;
    case Phase::momentum:
    case Phase::end:
        return std::nullopt;
    case Phase::none:
        if (gap)
            reset();
        break;
    case Phase::update:
        break;
    }
    if (m_consumed)
        return std::nullopt;
    m_x += travel.x();
    m_y += travel.y();
    if (std::abs(m_x) >= threshold && 2.0 * std::abs(m_y) < std::abs(m_x)) {
        m_consumed = true;
        return m_x > 0 ? 1 : -1;
    }
    return std::nullopt;
}

QPointF SwipeGesture::fingerTravel(const QWheelEvent& event)
{
    // Qt's deltas are positive when the content is scrolled towards its start (the wheel's top
    // turns away, or to the left), which is the way the fingers move only when the system
    // scrolls "naturally" (inverted); otherwise the fingers move the other way.
    QPointF delta = event.pixelDelta();
    if (delta.isNull())
        delta = QPointF(event.angleDelta()) * pointsPerAngleUnit;
    const QPointF fingers(-delta.x(), -delta.y());
    return event.inverted() ? -fingers : fingers;
}

SwipeGesture::Phase SwipeGesture::phaseOf(const QWheelEvent& event)
{
    switch (event.phase()) {
    case Qt::ScrollBegin:
        return Phase::begin;
    case Qt::ScrollUpdate:
        return Phase::update;
    case Qt::ScrollMomentum:
        return Phase::momentum;
    case Qt::ScrollEnd:
        return Phase::end;
    case Qt::NoScrollPhase:
        break;
    }
    return Phase::none;
}

} // namespace zandrel
