#include "chrome/DampedSpring.h"

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {
constexpr double settleTolerance = 0.001;
constexpr double longestSettle = 10.0;
} // namespace

double DampedSpring::displacement(double t) const
{
    if (t <= 0)
        return 1.0;
    const double m = mass > 0 ? mass : 1.0;
    const double k = std::max(stiffness, 1e-9);
    const double c = std::max(damping, 0.0);
    const double w0 = std::sqrt(k / m);
    const double zeta = c / (2.0 * std::sqrt(k * m));

    if (zeta < 1.0) {
        const double wd = w0 * std::sqrt(1.0 - zeta * zeta);
        return std::exp(-zeta * w0 * t) * (std::cos(wd * t) + (zeta * w0 / wd) * std::sin(wd * t));
    }
    if (zeta == 1.0)
        return std::exp(-w0 * t) * (1.0 + w0 * t);
    // Overdamped: two real decay rates r1, r2 with x(0) = 1 and x'(0) = 0.
    const double s = w0 * std::sqrt(zeta * zeta - 1.0);
    const double r1 = -zeta * w0 + s;
    const double r2 = -zeta * w0 - s;
    const double a = -r2 / (r1 - r2);
    const double b = r1 / (r1 - r2);
    return a * std::exp(r1 * t) + b * std::exp(r2 * t);
}

double DampedSpring::settlingDuration() const
{
    // Sampled rather than read off the envelope so that every damping regime is covered alike.
    constexpr double step = 0.001;
    double lastOutside = 0.0;
    for (double t = 0.0; t <= longestSettle; t += step) {
        if (std::abs(displacement(t)) >= settleTolerance)
            lastOutside = t;
    }
    return std::min(lastOutside + step, longestSettle);
}

} // namespace zandrel
