// What the full-screen overlays (area selection, window picker, self-timer) share: the window
// set-up over one screen, above everything and outside the window manager's control; the frozen
// frame they show where no compositing manager makes real translucency possible; and taking the
// window down so that no later capture contains a pixel of it.
#pragma once

#include "platform/ScreenSource.h"

#include <QImage>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class QScreen;
class QWidget;

namespace zandrel::OverlayWindow {

// X has no window levels: the overlays carry the level they stand for as a marker of our own, so
// that code driving an overlay in-process (the hero demo) can find it among the application's
// windows. The status bar's level is 25; the area selection stands one above it.
inline constexpr int kSelectionOverlayLevel = 26;
void setWindowLevel(QWidget& window, int level);
// The marked level; 0 (the normal level) for a window without a marker.
int windowLevel(const QWidget& window);

// Makes `window` a frameless, override-redirect, stay-on-top window covering `screen`; translucent
// when asked (a compositing manager runs).
void configure(QWidget& window, QScreen& screen, bool translucent);

// What an overlay shows over: the main screen, whether it can be translucent, and else the
// screen's frozen pixels (nothing when they cannot be read). No screen: `screen` is null.
struct Backdrop {
    QScreen* screen = nullptr;
    bool translucent = false;
    std::optional<QImage> frozen;
};
QCoro::Task<Backdrop> backdrop(platform::ScreenSource& source);

// The screen's current pixels without the pointer, at full density (device pixel ratio set to
// the screen's), or nothing when they cannot be read. `topRows` > 0: only that many pixel rows
// from the screen's top (all of them when the screen has fewer).
QCoro::Task<std::optional<QImage>> freezeScreen(platform::ScreenSource& source, QScreen* screen, int topRows = 0);

// Notes which window holds the keyboard focus before `window`, about to be shown, takes it.
// X moves the focus of a hidden override-redirect window to the root, where keys reach nobody:
// takeDown hands it back, so the user types on where they were before the overlay.
void noteFocusBefore(QWidget& window, platform::ScreenSource& source);

// How long a capture after an overlay waits at most for the programs beneath to paint again: a
// busy machine delays their answer to the uncovering by a few hundred milliseconds.
inline constexpr std::chrono::milliseconds kRepaintBound{1000};

// Hides the window (announcing it to the source first, so the next grab waits until what lay
// beneath has been repainted), gives back keyboard and mouse grabs and the focus noted before it
// was shown; then deletes it later, unless it is kept for reuse. `beneath`: the frozen frame the
// window showed, if any (what the user saw there, which the next grab then waits to see again).
void takeDown(QWidget* window, platform::ScreenSource& source, bool keep = false, const QImage& beneath = QImage());

// Takes the keyboard for the shown `window`, from a hot key of this program whose keys are still
// down too, and, while another client still holds it, keeps asking (every 10 ms, for at most a
// second) until the window is hidden or has it.
void grabKeyboard(QWidget& window);

// Allocates and touches the window's backing store without showing it. A full-screen window's
// first paint otherwise pays for faulting in tens of megabytes, which on some machines takes
// longer than everything else its showing does.
void prepareBackingStore(QWidget& window);

} // namespace zandrel::OverlayWindow
