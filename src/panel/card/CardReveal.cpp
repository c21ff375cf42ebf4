/*
 * Drives the view's ChromeMotion: the fade always runs, the rise only without reduced motion, and
 * a view without a ChromeMotion is left untouched.
 */
#include "panel/card/CardReveal.h"

#include "chrome/ChromeMotion.h"

namespace zandrel {

void animateReveal(QWidget* view, bool shown, bool reduceMotion)
{
    ChromeMotion* motion = ChromeMotion::of(view);
    if (!motion)
        return;
    if (!reduceMotion)
        motion->startRise(shown, revealRiseDistance);
    motion->animateAlphaValue(shown ? 1.0 : 0.0, shown ? ChromeMotion::showFadeMs : ChromeMotion::hideFadeMs);
}

} // namespace zandrel
