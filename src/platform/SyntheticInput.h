// Input events made up by the program itself: the scroll steps of a scrolling capture and
// pointer moves. Locations are global points with a top-left origin (see ShareableContent.h).
#pragma once

#include "base/Result.h"

#include <QPointF>

namespace zandrel::platform {

class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;

    // Whether synthetic events can be posted at all.
    virtual bool isAvailable() = 0;

    // One wheel step at the location: negative lines scroll the content up (towards its end),
    // as a wheel turned towards the user does. The pointer is put back where it was right after
    // the step, so it does not stay over the scrolled area.
    virtual Result<void> scrollStep(QPointF location, int lines) = 0;

    virtual Result<void> warpPointer(QPointF location) = 0;
    virtual Result<QPointF> pointerLocation() = 0;
};

} // namespace zandrel::platform
