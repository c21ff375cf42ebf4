// One animated number of a quick-access card's look (a scale, an opacity, the length of the
// countdown line): the model value, which is set at once and is what every reader sees, and the
// presentation value, which is what is on screen at a moment while a run eases it towards the
// model value.
//
// Qt widgets have no layers with implicit animations; the card keeps each of its layer values as
// one of these, reads the model value for geometry (so a check reads the hovered frame right
// after the hover), and draws the presentation value. Times are seconds on the card clock.
#pragma once

#include "chrome/DampedSpring.h"

#include <QEasingCurve>

#include <optional>

namespace zandrel {

// The timings the card uses: a curve over a fixed duration, or a spring running for its own
// settling time.
struct CardTiming {
    double duration = 0.0;
    QEasingCurve curve;
    std::optional<DampedSpring> spring;

    static CardTiming linear(double seconds);
    static CardTiming easeIn(double seconds);
    static CardTiming easeOut(double seconds);
    static CardTiming easeInEaseOut(double seconds);
    // The platform's default timing, a gentle ease in and out.
    static CardTiming standard(double seconds);
    static CardTiming springy(double mass, double stiffness, double damping);

    // Progress from 0 to 1 (a spring may overshoot) at the given seconds into the run.
    double progress(double seconds) const;
};

class CardAnimation {
public:
    explicit CardAnimation(double value = 0.0) : m_model(value) {}

    double model() const { return m_model; }

    // Sets the model value and ends any run: the value is on screen at once.
    void set(double value);

    // Runs from `from` to `to` (which becomes the model value), starting at `begin`. Before its
    // start a run with fillBackwards shows `from`; without it the model value shows.
    void animate(double from, double to, const CardTiming& timing, double begin, bool fillBackwards = false);

    // Ends the run; the model value shows.
    void remove() { m_run.reset(); }

    // What is on screen at the time.
    double presentation(double now) const;

    // True while a run has not reached its end at the time.
    bool running(double now) const;

private:
    struct Run {
        double from;
        double to;
        CardTiming timing;
        double begin;
        bool fillBackwards;
    };
    double m_model;
    std::optional<Run> m_run;
};

// The card clock: seconds since an arbitrary start, monotonic.
double cardNow();

} // namespace zandrel
