// Turns horizontal scrolling on a quick-access card into a swipe that flings it away.
//
// X11 reports no gesture phases: scroll events less than 150 ms apart count as one gesture, and
// a gap starts a new one (where Qt does report phases, a begin starts one and momentum is
// ignored). Touchpads deliver pixel deltas; a wheel delivers angle deltas, which count at one
// fixed rate, low enough that a single tilt-wheel notch never swipes. Within a gesture the deltas
// add up; once the horizontal travel reaches 70 points while the vertical travel stays under half
// of it, the gesture swipes, once, in the direction the fingers moved.
#pragma once

#include <QPointF>

#include <optional>

class QWheelEvent;

namespace zandrel {

class SwipeGesture {
public:
    static constexpr double threshold = 70.0;
    static constexpr qint64 gestureGapMs = 150;
    // Points per eighth of a degree: one 15-degree notch (120) moves 24 points.
    static constexpr double pointsPerAngleUnit = 0.2;

    enum class Phase { none, begin, update, momentum, end };

    // One scroll event: its time, its travel in points in the direction the fingers moved (x to
    // the right, y down) and its phase. Returns +1 or -1 (the direction to fly) when this event
    // completes a swipe.
    std::optional<int> feed(qint64 timestampMs, QPointF fingerTravel, Phase phase = Phase::none);

    // The travel of a wheel event in the direction the fingers moved.
    static QPointF fingerTravel(const QWheelEvent& event);
    static Phase phaseOf(const QWheelEvent& event);

    QPointF accumulated() const { return {m_x, m_y}; }
    bool consumed() const { return m_consumed; }

private:
    void reset();

    double m_x = 0.0;
    double m_y = 0.0;
    bool m_consumed = false;
    std::optional<qint64> m_lastEventMs;
};

} // namespace zandrel
