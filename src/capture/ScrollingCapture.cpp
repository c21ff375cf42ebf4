#include "capture/ScrollingCapture.h"

#include "base/OneShot.h"
#include "base/SystemLog.h"
#include "capture/AreaSelectionOverlay.h"
#include "capture/PreciseSleep.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ScreenSpace.h"
#include "capture/StitchingManager.h"

#include <algorithm>
#include <thread>

namespace zandrel {

namespace {

using Clock = std::chrono::steady_clock;
using Step = platform::SyntheticInput::Step;

// How far from the pointer's hot spot its image may reach, in pixels: more than any pointer
// theme draws, at any scale.
constexpr int kPointerReach = 256;

ImageRef toRef(std::optional<QImage> image) { return image ? makeImageRef(std::move(*image)) : nullptr; }

// The pointer as the screen showed it, blended over the content: the pixels in which
// `withPointer` differs from `without` (the same area, grabbed at once) within reach of `hotSpot`,
// opaque in an otherwise transparent image of that reach, and where the reach lies in the frame.
// Null when the pointer is not in the area.
struct PointerPixels {
    QImage image;
    QPoint at;
};
PointerPixels pointerPixels(const QImage& withPointer, const QImage& without, std::optional<QPoint> hotSpot)
{
    if (withPointer.size() != without.size())
        return {};
    QRect reach = withPointer.rect();
    if (hotSpot)
        reach &= QRect(*hotSpot - QPoint(kPointerReach, kPointerReach), QSize(2, 2) * kPointerReach);
    if (reach.isEmpty())
        return {};
    const QImage a = withPointer.copy(reach).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage b = without.copy(reach).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage pointer(reach.size(), QImage::Format_ARGB32_Premultiplied);
    pointer.fill(Qt::transparent);
    bool any = false;
    for (int y = 0; y < reach.height(); ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(pointer.scanLine(y));
        for (int x = 0; x < reach.width(); ++x)
            if (pa[x] != pb[x]) {
                out[x] = pa[x] | 0xff000000u;
                any = true;
            }
    }
    return any ? PointerPixels{pointer, reach.topLeft()} : PointerPixels{};
}

// Ends the wheel's run of steps however the capture ends.
struct EndScrolling {
    platform::SyntheticInput& input;
    ~EndScrolling() { input.endScrolling(); }
};

} // namespace

ScrollingCapture::ScrollingCapture(platform::ScreenSource& source, platform::CaptureAccess& access,
                                   platform::SyntheticInput& input)
    : m_source(source), m_access(access), m_input(input)
{
}

QCoro::Task<Result<Step>> ScrollingCapture::scrollStep(QPointF location, Clock::time_point deadline)
{
    OneShot<Result<Step>> reported;
    m_input.scrollStep(location, scrollLines, deadline,
                       [resolver = reported.resolver()](Result<Step> step) { resolver.resolve(std::move(step)); });
    co_return co_await reported;
}

QCoro::Task<bool> ScrollingCapture::pointerWasHeld()
{
    OneShot<bool> free;
    m_input.whenPointerFree([resolver = free.resolver()](bool held) { resolver.resolve(held); });
    co_return co_await free;
}

QCoro::Task<platform::ScreenSource::LateRepaint> ScrollingCapture::lateRepaint(std::chrono::milliseconds bound)
{
    using LateRepaint = platform::ScreenSource::LateRepaint;
    // The wait blocks its thread; the source is shared with it, as a grab shares it.
    std::shared_ptr<platform::ScreenSource> source = m_source.weak_from_this().lock();
    if (!source)
        co_return LateRepaint::noneAwaited;
    OneShot<LateRepaint> came;
    std::thread([source, bound, resolver = came.resolver()] {
        resolver.resolve(source->awaitLateRepaint(bound));
    }).detach();
    co_return co_await came;
}

QCoro::Task<ImageRef> ScrollingCapture::start()
{
    m_ending = Ending::none;
    m_gotImage = false;
    if (!m_access.preflight()) {
        emit accessMissing();
        co_return ImageRef();
    }
    std::optional<QRectF> area;
    {
        AreaSelectionOverlay overlay(m_source);
        area = co_await overlay.selectArea();
        overlay.dismiss();
    }
    if (!area || area->isEmpty())
        co_return ImageRef();

    // The wheel goes to the area's centre, in top-left global points.
    const Result<platform::ShareableContent> content = m_source.shareableContent();
    const double mainHeight = content ? mainDisplayHeight(content.value()) : 0.0;
    const QRectF areaTopLeft = ScreenSpace::flipped(*area, mainHeight);

    StitchingManager stitcher;
    const EndScrolling endScrolling{m_input};
    PointerPixels pointer;
    Stop stop;
    Result<ImageRef> first = co_await ScreenCaptureManager::captureImage(m_source, *area, std::nullopt, false);
    if (!first)
        stop = {Ending::captureFailed, first.description()};
    // A program slow to repaint after the selection: the first frame shows, where it had not
    // repainted, what the user saw there before. The page must paint before it is scrolled, or no
    // later frame could be told from its bare background; once it has, the first frame is the
    // page as it shows now, which the next frames continue.
    using LateRepaint = platform::ScreenSource::LateRepaint;
    const LateRepaint late = first
        ? co_await lateRepaint(std::min<std::chrono::milliseconds>(answerBound, waitingBound))
        : LateRepaint::noneAwaited;
    if (late == LateRepaint::notRepainted) {
        stop = {co_await pointerWasHeld() ? Ending::pointerTaken : Ending::notRepainted, {}};
    } else if (late == LateRepaint::repainted) {
        Result<ImageRef> painted = co_await ScreenCaptureManager::captureImage(m_source, *area, std::nullopt, false);
        if (painted)
            first = std::move(painted);
        else
            stop = {Ending::captureFailed, painted.description()};
    }
    if (first && stop.ending == Ending::pageEnd && showsCursor) {
        // Right after the first frame, with the pointer: where the two differ, the pointer is.
        const Result<QPointF> at = m_input.pointerLocation();
        Result<ImageRef> shown = co_await ScreenCaptureManager::captureImage(m_source, *area, std::nullopt, true);
        if (!shown) {
            stop = {Ending::captureFailed, shown.description()};
        } else {
            std::optional<QPoint> hotSpot;
            if (at) {
                const double scale = first.value()->width() / areaTopLeft.width();
                hotSpot = ((at.value() - areaTopLeft.topLeft()) * scale).toPoint();
            }
            pointer = pointerPixels(*shown.value(), *first.value(), hotSpot);
        }
    }
    if (first)
        stitcher.begin(*first.value());
    if (first && stop.ending == Ending::pageEnd)
        stop = co_await scrollThrough(*area, areaTopLeft.center(), stitcher);
    m_ending = stop.ending;
    if (const QString line = logLine(stop.ending, stop.error); !line.isEmpty())
        SystemLog::write(line);

    // However it ended, the result is handed over once the user has let the pointer go: a window
    // the result opens meanwhile would come up over an open menu, and a window manager
    // restacking for it can bury the menu under the other windows.
    co_await pointerWasHeld();
    // Where the pointer was over the first frame, which the stitch keeps at its top.
    if (!pointer.image.isNull())
        stitcher.drawOver(pointer.image, pointer.at);
    ImageRef image = toRef(stitcher.stitchedImage());
    m_gotImage = image != nullptr;
    co_return image;
}

QCoro::Task<ScrollingCapture::Stop> ScrollingCapture::scrollThrough(QRectF area, QPointF location,
                                                                    StitchingManager& stitcher)
{
    using Added = StitchingManager::Added;
    auto waitingLeft = std::chrono::duration_cast<Clock::duration>(waitingBound);
    for (int added = 0; added < maxAddedFrames; ++added) {
        if (waitingLeft <= Clock::duration::zero())
            co_return Stop{Ending::answersTooSlow, {}};
        const Clock::time_point began = Clock::now();
        const Result<Step> step =
            co_await scrollStep(location, began + std::min<Clock::duration>(answerBound, waitingLeft));
        waitingLeft -= Clock::now() - began;
        if (step && *step == Step::unanswered)
            co_return Stop{Ending::unanswered, {}};
        // The user took the pointer (opened a menu): what the capture has is what the user wants.
        if (step && *step == Step::interrupted)
            co_return Stop{Ending::pointerTaken, {}};
        // A step that could not be posted still waits and looks, as if the wheel had not moved.
        // A page that has not moved may only be late: a busy program can repaint after the settle
        // time, and ending there would cut the capture short. A second look, without another
        // step, tells that from the page's end.
        Added result = Added::still;
        for (int look = 0; look < 2 && result != Added::appended; ++look) {
            co_await sleepPrecisely(settleTime);
            Result<ImageRef> frame = co_await ScreenCaptureManager::captureImage(m_source, area, std::nullopt, false);
            if (!frame)
                co_return Stop{Ending::captureFailed, frame.description()};
            // A menu the user opened since the step may stand in the frame: the frame goes, and
            // the capture ends as it does when a step finds the menu open.
            if (co_await pointerWasHeld())
                co_return Stop{Ending::pointerTaken, {}};
            result = stitcher.addFrame(*frame.value());
            if (result == Added::failed)
                co_return Stop{Ending::stitchFailed, {}};
        }
        if (result == Added::still)
            co_return Stop{Ending::pageEnd, {}};
        if (result == Added::unmatched)
            co_return Stop{Ending::framesUnmatched, {}};
    }
    co_return Stop{Ending::stepLimit, {}};
}

QString ScrollingCapture::logLine(Ending ending, const QString& error)
{
    const QString failed = QStringLiteral("[Zandrel] Scrolling capture failed: ");
    switch (ending) {
    case Ending::none:
    case Ending::pageEnd:
        return {};
    case Ending::stepLimit:
        return QStringLiteral("[Zandrel] Scrolling capture stopped after %1 steps, the page still moving")
            .arg(maxAddedFrames);
    case Ending::pointerTaken:
        return QStringLiteral("[Zandrel] Scrolling capture stopped: another window took the pointer");
    case Ending::unanswered:
        return failed + QStringLiteral("the program under the area stopped answering");
    case Ending::answersTooSlow:
        return failed + QStringLiteral("the program under the area answers too slowly");
    case Ending::framesUnmatched:
        return failed + QStringLiteral("the frames do not line up: something in the area did not scroll with the page");
    case Ending::notRepainted:
        return failed + QStringLiteral("the program under the area did not repaint it in time");
    case Ending::captureFailed:
        return failed + error;
    case Ending::stitchFailed:
        return failed + QStringLiteral("the frames could not be stitched");
    }
    return {};
}

QString ScrollingCapture::earlyStopReason() const
{
    QString why;
    switch (m_ending) {
    case Ending::none:
    case Ending::pageEnd:
        return {};
    case Ending::stepLimit:
        why = QStringLiteral("It stops after %1 scroll steps, and the page may go on beyond them.").arg(maxAddedFrames);
        break;
    case Ending::pointerTaken:
        why = QStringLiteral("Another window took hold of the mouse pointer, as an open menu does.");
        break;
    case Ending::unanswered:
        why = QStringLiteral("The window being scrolled stopped responding.");
        break;
    case Ending::answersTooSlow:
        why = QStringLiteral("The window being scrolled responds too slowly.");
        break;
    case Ending::framesUnmatched:
        why = QStringLiteral("The frames did not line up: something in the area did not scroll with the page, such "
                             "as a window over it or moving content.");
        break;
    case Ending::notRepainted:
        why = QStringLiteral("The window being scrolled did not repaint in time.");
        break;
    case Ending::captureFailed:
        why = QStringLiteral("The screen could not be captured.");
        break;
    case Ending::stitchFailed:
        why = QStringLiteral("The frames could not be stitched together.");
        break;
    }
    if (m_gotImage)
        why += QStringLiteral(" The capture holds what was scrolled until then.");
    return why;
}

} // namespace zandrel
