// Input events made up by the program itself: the wheel steps of a scrolling capture and pointer
// moves. Locations are global points with a top-left origin (see ShareableContent.h).
#pragma once

#include "base/Result.h"

#include <QPointF>

#include <chrono>
#include <functional>

namespace zandrel::platform {

class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;

    // What became of a wheel step that was posted.
    enum class Step {
        // The program under the wheel answered after the click: it has read it.
        read,
        // Posted, but the program cannot be asked whether it read the click.
        posted,
        // The program under the wheel did not answer by the deadline: it is hung, or too busy to
        // wait for. Nothing more should be posted to it.
        unanswered,
        // Another window holds the pointer (an open menu, a drag): nothing was posted, and a
        // wheel turned now would reach that window, not the content.
        interrupted,
    };
    using StepDone = std::function<void(Result<Step>)>;

    // Whether synthetic events can be posted at all.
    virtual bool isAvailable() = 0;

    // One wheel step at the location: negative lines scroll the content up (towards its end),
    // as a wheel turned towards the user does. Wherever the platform allows, the step leaves the
    // user's pointer where the user put it, so that the user's clicks land where the user points,
    // not in the scrolled window. It waits for the program under the wheel without holding the
    // calling thread: it returns at once, and `done` is called exactly once, on any thread
    // (possibly before the return), no later than shortly after `deadline`. A failure means the
    // step could not be posted.
    virtual void scrollStep(QPointF location, int lines, std::chrono::steady_clock::time_point deadline,
                            StepDone done) = 0;
    // Whether another window holds the pointer that the wheel steps go through (an open menu, a
    // drag), told to `done` once that pointer is free: false at once when nobody held it, true
    // once the holder let it go (the user closed the menu), or as soon as that can no longer be
    // told. On any thread, possibly before the return, never holding the calling thread
    // meanwhile; the wheel stays where the steps left it until then.
    virtual void whenPointerFree(std::function<void(bool held)> done) = 0;
    // A run of wheel steps is over: whatever the steps left on the screen for themselves goes.
    virtual void endScrolling() = 0;

    // The user's pointer.
    virtual Result<void> warpPointer(QPointF location) = 0;
    virtual Result<QPointF> pointerLocation() = 0;
};

} // namespace zandrel::platform
