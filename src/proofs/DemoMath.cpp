/*
 * Easing curves for t in 0 to 1 and a shortest round-trip decimal text for doubles.
 */
#include "proofs/DemoMath.h"

#include <charconv>
#include <cmath>

namespace zandrel::proofs::DemoMath {

double easeOutCubic(double t)
{
    const double u = 1 - t;
    return 1 - u * u * u;
}

double easeInOut(double t)
{
    // Both branches give 0.5 at t = 0.5, so the curve has no jump there.
    if (t < 0.5)
        return 2 * t * t;
    const double u = 2 - 2 * t;
    return 1 - u * u / 2;
}

double easeInCubic(double t) { return t * t * t; }

QString shortestDecimal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buffer[64];
    // to_chars without a precision writes the shortest digits that read back to the same double.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, error == std::errc() ? end - buffer : 0);
    // Exponent forms such as "1e+20" stay as they are, while "3" becomes "3.0".
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace zandrel::proofs::DemoMath
