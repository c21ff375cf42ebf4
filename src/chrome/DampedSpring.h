// A damped harmonic oscillator that eases a value to rest, and the time it takes to settle.
//
// The chrome's spring motions are given as mass, stiffness and damping rather than as a
// duration: the animation runs for the spring's own settling time, and an interrupted motion
// starts a new spring from where the old one was on screen.
#pragma once

namespace zandrel {

struct DampedSpring {
    double mass = 1.0;
    double stiffness = 100.0;
    double damping = 10.0;

    // Displacement from rest at time t (seconds) of a spring released from displacement 1 at rest.
    double displacement(double seconds) const;

    // Seconds after which the displacement stays within 0.001 of rest.
    double settlingDuration() const;
};

} // namespace zandrel
