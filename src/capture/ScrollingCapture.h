// Scrolling capture: the user selects an area, then the content under it is scrolled one wheel
// step at a time, captured again after it settled and stitched, until the stitcher refuses a
// frame (the content stopped moving, also at a second look) or 50 frames were added: at most 50
// wheel steps, and one for content that does not scroll. Gives the stitched image, or nothing;
// it neither publishes the image nor touches ScreenCaptureManager's previous area.
//
// Main thread; it never waits there for the scrolled program. Missing capture access ends it
// before the selection, with `accessMissing` (the caller shows the permission alert). Anything
// else that ends it short of the page's end (a frame that cannot be grabbed or stitched, frames
// that no scroll explains, a scrolled program that stops answering, another window taking the
// pointer, the step limit) ends it with what was stitched so far, one line in the system log,
// and the reason in ending() and earlyStopReason() for the caller to tell the user. However it
// ends, the result is given only once the pointer is free: a menu the user opened meanwhile
// would have whatever the result brings up come over it.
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
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>

namespace zandrel {

class StitchingManager;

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

    // How the last start() ended. The page's end (also content that does not scroll at all) is
    // the ordinary ending; every other one after a selection stopped short of the page's end.
    enum class Ending {
        // Nothing selected (cancelled, an empty area), capture access missing, or not started.
        none,
        pageEnd,
        // 50 steps, and the content still moved at the last.
        stepLimit,
        // Another window took the pointer the wheel goes through: the user opened a menu.
        pointerTaken,
        // The scrolled program stopped answering, or its answers took the whole waiting bound.
        unanswered,
        answersTooSlow,
        // The next frame differs, and no scroll explains it: something in the area did not scroll
        // with the page (a window over it) or changed by itself.
        framesUnmatched,
        // The program under the area had not repainted it after the selection when the first
        // frame was taken (which then shows what the user saw), nor within the bound on one
        // answer after: a page that has not painted cannot be scrolled and followed.
        notRepainted,
        captureFailed,
        stitchFailed,
    };
    Ending ending() const { return m_ending; }
    // Why the last start() stopped short of the page's end, in the user's words, saying what the
    // result holds; empty after an ordinary ending or none.
    QString earlyStopReason() const;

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
    // Waits, at most `bound`, for the programs to repaint what they had not when the first frame
    // was taken (see ScreenSource::awaitLateRepaint), without holding the main thread.
    QCoro::Task<platform::ScreenSource::LateRepaint> lateRepaint(std::chrono::milliseconds bound);

    struct Stop {
        Ending ending = Ending::pageEnd;
        QString error; // the capture's own error, for captureFailed
    };
    // The system log's line for an ending; empty for an ordinary one.
    static QString logLine(Ending ending, const QString& error);
    // Scrolls and stitches from the first frame on until something ends it, and says what did.
    QCoro::Task<Stop> scrollThrough(QRectF area, QPointF location, StitchingManager& stitcher);

    platform::ScreenSource& m_source;
    platform::CaptureAccess& m_access;
    platform::SyntheticInput& m_input;
    Ending m_ending = Ending::none;
    bool m_gotImage = false; // the last start() gave an image
};

} // namespace zandrel
