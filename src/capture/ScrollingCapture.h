// Scrolling capture: the user selects an area, then the content under it is scrolled one wheel
// step at a time, captured again after it settled and stitched, until the stitcher refuses a
// frame (the content stopped moving) or 50 frames were added. Gives the stitched image, or
// nothing; it neither publishes the image nor touches ScreenCaptureManager's previous area.
//
// Main thread. Failures after the first frame end the capture with what was stitched so far and
// one line in the system log. The pointer is put back after each wheel step, so it is not
// stamped into the frames.
#pragma once

#include "base/Image.h"
#include "platform/CaptureAccess.h"
#include "platform/ScreenSource.h"
#include "platform/SyntheticInput.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

namespace zandrel {

class ScrollingCapture {
public:
    ScrollingCapture(platform::ScreenSource& source, platform::CaptureAccess& access, platform::SyntheticInput& input);

    static constexpr int maxAddedFrames = 50;
    static constexpr int scrollLines = -3;

    // How long the content gets to settle after each wheel step.
    std::chrono::milliseconds settleTime{400};
    // Whether the frames include the pointer (the user's setting).
    bool showsCursor = true;
    // Shown when capture access is missing; the permission alert by default.
    std::function<void()> showPermissionAlert;

    QCoro::Task<ImageRef> start();

private:
    platform::ScreenSource& m_source;
    platform::CaptureAccess& m_access;
    platform::SyntheticInput& m_input;
};

} // namespace zandrel
