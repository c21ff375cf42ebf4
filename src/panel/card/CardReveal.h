// How a quick-access card shows and hides its button bar and its caption: showing fades the view
// in over 0.16 s while it rises 7 points into place on a spring (mass 1, stiffness 420, damping
// 26); hiding fades it out over 0.14 s while it sinks 7 points with an ease-in. A reveal that
// interrupts another starts from where the view is on screen. With reduced motion only the fade
// runs. The view's frame never moves and it is never hidden: only its look changes, and its
// alpha (the model value a reader sees) turns at once.
#pragma once

class QWidget;

namespace zandrel {

inline constexpr double revealRiseDistance = 7.0;

void animateReveal(QWidget* view, bool shown, bool reduceMotion);

} // namespace zandrel
