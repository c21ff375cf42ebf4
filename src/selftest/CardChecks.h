// The Features checks of the quick-access cards, 3rd to 10th of the section: real cards put on
// screen through the card stack and measured as they stand (placement, stacking, fixed size,
// hover, backdrop), and the one number easiest to get wrong at scale 2, the size in pixels (of a
// window capture, and in a card's caption).
//
// Frames are the ones the card stack set (the model values the windows glide to), printed from
// the bottom-left of the primary screen as the report prints rectangles; card-space rectangles
// are printed from the card's bottom-left. Every check closes the cards it put up on its way
// out, except where a misplaced first card is left up for the next check to notice.
#pragma once

#include "base/Image.h"
#include "platform/ScreenSource.h"
#include "selftest/Harness.h"

#include <QImage>

#include <functional>

namespace zandrel {
class CapturePanelController;
}

namespace zandrel::SelfTest {

// The stack the checks drive, and how they put a card up: the stack's own present (with a save
// action that does nothing) unless a test stands in for it.
struct CardStackAccess {
    CapturePanelController* controller = nullptr;
    std::function<void(const QImage&)> present;
};

// A stack whose cards are put up by its own present.
CardStackAccess cardStackOf(CapturePanelController& controller);

// Closes every card at once when it goes out of scope, whichever way a check ends.
struct CardsClosedOnExit {
    CapturePanelController* controller;
    ~CardsClosedOnExit();
};

// A measured value as a whole number, truncated toward zero.
QString truncated(double value);

// 900 x 220 points of white with the text once in black, semibold at 56 points, its line's lower
// left corner 40 points from the left and 80 from the bottom.
QImage textFixture(const QString& text, double ratio = 0);

Body quickAccessPanelShowsOnScreen(CardStackAccess stack, const ImageRef& captureSlot);
Body threePanelsStackWithoutOverlap(CardStackAccess stack, const ImageRef& captureSlot);
Body panelSizeIgnoresCaptureShape(CardStackAccess stack);
Body hoverNeverCoversTheCapture(CardStackAccess stack, const ImageRef& captureSlot);
Body panelBackdropMatchesTheOS(CardStackAccess stack, const ImageRef& captureSlot);

Body windowCaptureKeepsRetinaPixels(platform::ScreenSource& source);
Body captionDoesNotInflateARealCapture(CardStackAccess stack, platform::ScreenSource& source);
Body panelMetadataReportsRealPixels(CardStackAccess stack);

} // namespace zandrel::SelfTest
