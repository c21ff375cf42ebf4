#include "capture/ScrollingCapture.h"

#include "base/SystemLog.h"
#include "capture/AreaSelectionOverlay.h"
#include "capture/PreciseSleep.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ScreenSpace.h"
#include "capture/StitchingManager.h"

namespace zandrel {

namespace {

ImageRef toRef(std::optional<QImage> image) { return image ? makeImageRef(std::move(*image)) : nullptr; }

} // namespace

ScrollingCapture::ScrollingCapture(platform::ScreenSource& source, platform::CaptureAccess& access,
                                   platform::SyntheticInput& input)
    : m_source(source), m_access(access), m_input(input)
{
}

QCoro::Task<ImageRef> ScrollingCapture::start()
{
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

    StitchingManager stitcher;
    auto fail = [&](const QString& description) {
        SystemLog::write(QStringLiteral("[Zandrel] Scrolling capture failed: ") + description);
        return toRef(stitcher.stitchedImage());
    };

    Result<ImageRef> first = co_await ScreenCaptureManager::captureImage(m_source, *area, std::nullopt, showsCursor);
    if (!first)
        co_return fail(first.description());
    stitcher.begin(*first.value());

    // The wheel goes to the area's centre, in top-left global points.
    const Result<platform::ShareableContent> content = m_source.shareableContent();
    const double mainHeight = content ? mainDisplayHeight(content.value()) : 0.0;
    const QPointF location = ScreenSpace::flipped(*area, mainHeight).center();

    for (int added = 0; added < maxAddedFrames;) {
        // A step that cannot be posted still waits and captures, as if the wheel had not moved.
        (void)m_input.scrollStep(location, scrollLines);
        bool moved = false;
        // A page that has not moved may only be late: a busy application can repaint after the
        // settle time, and ending there would cut the capture short. A second look, without
        // another step, tells that from the page's end. Or the click never reached the page: a
        // toolkit now and then drops one it has read (Qt does on a loaded machine). A page at its
        // end does not move for one more click either, so a third look follows the step posted
        // again.
        for (int look = 0; look < 3 && !moved; ++look) {
            if (look == 2)
                (void)m_input.scrollStep(location, scrollLines);
            co_await sleepPrecisely(settleTime);
            Result<ImageRef> frame =
                co_await ScreenCaptureManager::captureImage(m_source, *area, std::nullopt, showsCursor);
            if (!frame)
                co_return fail(frame.description());
            moved = stitcher.addImage(*frame.value());
        }
        if (!moved)
            break;
        ++added;
    }
    co_return toRef(stitcher.stitchedImage());
}

} // namespace zandrel
