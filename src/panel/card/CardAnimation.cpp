/*
 * Turns easing curves or a damped spring into progress at a time, and uses it to find what an
 * animated value shows: presentation measures time from the run's begin, blends from towards to by
 * that progress, and shows the model value after the end, or before the start unless fillBackwards
 * is set. cardNow supplies the times from one timer started on first use.
 */
#include "panel/card/CardAnimation.h"

#include <QElapsedTimer>
#include <QPointF>

namespace zandrel {

namespace {

QEasingCurve cubicBezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    // The curve starts at (0,0) implicitly and this single segment ends at (1,1), so the eased
    // progress finishes at exactly 1.
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

CardTiming curved(double seconds, QEasingCurve curve)
{
    CardTiming t;
    t.duration = seconds;
    t.curve = std::move(curve);
    return t;
}

} // namespace

CardTiming CardTiming::linear(double seconds) { return curved(seconds, QEasingCurve(QEasingCurve::Linear)); }
CardTiming CardTiming::easeIn(double seconds) { return curved(seconds, cubicBezier(0.42, 0.0, 1.0, 1.0)); }
CardTiming CardTiming::easeOut(double seconds) { return curved(seconds, cubicBezier(0.0, 0.0, 0.58, 1.0)); }
CardTiming CardTiming::easeInEaseOut(double seconds) { return curved(seconds, cubicBezier(0.42, 0.0, 0.58, 1.0)); }
CardTiming CardTiming::standard(double seconds) { return curved(seconds, cubicBezier(0.25, 0.1, 0.25, 1.0)); }

CardTiming CardTiming::springy(double mass, double stiffness, double damping)
{
    CardTiming t;
    t.spring = DampedSpring{mass, stiffness, damping};
    t.duration = t.spring->settlingDuration();
    return t;
}

double CardTiming::progress(double seconds) const
{
    // Tested before the zero case, so a zero-duration timing yields 1 at once and never divides by
    // zero.
    if (seconds >= duration)
        return 1.0;
    if (seconds <= 0.0)
        return 0.0;
    if (spring)
        return 1.0 - spring->displacement(seconds);
    return curve.valueForProgress(seconds / duration);
}

void CardAnimation::set(double value)
{
    m_model = value;
    m_run.reset();
}

void CardAnimation::animate(double from, double to, const CardTiming& timing, double begin, bool fillBackwards)
{
    m_model = to;
    m_run = Run{from, to, timing, begin, fillBackwards};
}

double CardAnimation::presentation(double now) const
{
    if (!m_run)
        return m_model;
    const Run& r = *m_run;
    const double t = now - r.begin;
    if (t < 0)
        return r.fillBackwards ? r.from : m_model;
    if (t >= r.timing.duration)
        return m_model;
    // Example: a linear 0.5 s run from 1.0 to 0.0, read 0.2 s after begin, has progress 0.4 and
    // shows 1.0 + (−1.0 × 0.4) = 0.6.
    return r.from + (r.to - r.from) * r.timing.progress(t);
}

bool CardAnimation::running(double now) const { return m_run && now - m_run->begin < m_run->timing.duration; }

double cardNow()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

} // namespace zandrel
