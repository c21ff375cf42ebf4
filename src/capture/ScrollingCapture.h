// Scrolling capture: the user selects an area, then the content under it is scrolled one wheel
// step at a time, captured again after it settled and stitched, until the stitcher refuses a
// frame (the content stopped moving, also at a second look) or 50 frames were added: at most 50
// wheel steps, and one for content that does not scroll. Gives the stitched image, or nothing;
// it neither publishes the image nor touches ScreenCaptureManager's previous area.
//
// Main thread; it never waits there for the scrolled program. Missing capture access ends it
// before the selection, with `accessMissing` (the caller shows the permission alert). Failures
// after the first frame end the capture with what was stitched so far and one line in the
// system log; so does a scrolled program that stops answering. Another window taking the
// pointer (the user opened a menu) ends it with what was stitched so far, given once the pointer
// is let go.
//
// The frames that are measured against each other carry no pointer: the user's pointer stays
// where it is while the content moves under it, and pixels that stay put in every frame would
// pass for content that does not scroll. With `showsCursor`, the pointer goes into the result
// once, where the first frame showed it.
#pragma once

#include "base/Image.h"
#include "platform/CaptureAccess.h"
#include "platform/ScreenSource.h"
#include "platform/SyntheticInput.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace zandrel {

class ScrollingCapture : public QObject {
    Q_OBJECT
public:
    ScrollingCapture(platform::ScreenSource& source, platform::CaptureAccess& access, platform::SyntheticInput& input);

    static constexpr int maxAddedFrames = 50;
    static constexpr int scrollLines = -3;
    // How long one answer of the scrolled program may take: a program slower than that is hung,
    // and the capture ends with what it has. A loaded machine delays an answer by a second or so.
    static constexpr std::chrono::seconds answerBound{5};

    // How long the content gets to settle after each wheel step.
    std::chrono::milliseconds settleTime{400};
    // How long the answers of the scrolled program may take in all, however slowly each comes.
    std::chrono::milliseconds waitingBound{30'000};
    // Whether the result shows the pointer (the user's setting).
    bool showsCursor = true;
    QCoro::Task<ImageRef> start();

signals:
    // Capture access is missing: the capture ends with nothing, nothing selected or grabbed.
    void accessMissing();

private:
    // One wheel step at `location`, awaited without holding the main thread.
    QCoro::Task<Result<platform::SyntheticInput::Step>> scrollStep(QPointF location,
                                                                   std::chrono::steady_clock::time_point deadline);
    // Whether another window held the wheel's pointer; once it is free, awaited without holding
    // the main thread.
    QCoro::Task<bool> pointerWasHeld();

    platform::ScreenSource& m_source;
    platform::CaptureAccess& m_access;
    platform::SyntheticInput& m_input;
};

} // namespace zandrel
