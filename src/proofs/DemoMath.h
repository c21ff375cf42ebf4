// The numbers the demo movies share: their easing curves, evaluated per frame at t = i / n, and
// the decimal form of a number in a failure text.
#pragma once

#include <QString>

namespace zandrel::proofs::DemoMath {

// 1 − (1 − t)³: fast start, gentle landing.
double easeOutCubic(double t);
// 2t² below one half, else 1 − (2 − 2t)² / 2: 0 at 0, 0.5 at 0.5, exactly 1 at 1.
double easeInOut(double t);
// t³.
double easeInCubic(double t);

// The shortest decimal that reads back as the same double, a whole number keeping one decimal
// place: 0 is "0.0", 3 is "3.0", 0.1 + 0.2 is "0.30000000000000004".
QString shortestDecimal(double value);

} // namespace zandrel::proofs::DemoMath
