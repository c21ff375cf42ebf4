/*
 * Turns each capture command into a stream configuration for CaptureEngine. It looks up the
 * shareable content and picks the display or window. It converts the caller's bottom-left-origin
 * rectangle into display-relative points and sizes the output at that display's pixels per point.
 * runEngine runs one capture, and publish either sets capturedImage or prints the failure line.
 * Both area commands go through runAreaCommand, which records previousRect before it captures.
 */
#include "capture/ScreenCaptureManager.h"

#include "base/Geometry.h"
#include "capture/AreaSelectionOverlay.h"
#include "capture/CaptureEngine.h"
#include "capture/CaptureError.h"
#include "capture/ScreenSpace.h"
#include "capture/WindowSelector.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdio>

namespace zandrel {

using namespace platform;

namespace {

// Flushes at once, so the failure line appears even when stdout is piped and buffered.
void printLine(const QString& prefix, const QString& description)
{
    const QByteArray line = (prefix + description).toUtf8();
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

// One engine per capture, holding the source through weak_from_this; a failure is passed on
// unchanged, and a success becomes an ImageRef.
QCoro::Task<Result<ImageRef>> runEngine(ScreenSource& source, ContentFilter filter, StreamConfiguration configuration)
{
    CaptureEngine engine(source.weak_from_this().lock());
    Result<QImage> image = co_await engine.capture(filter, configuration);
    if (!image)
        co_return Result<ImageRef>(image.error());
    co_return Result<ImageRef>(makeImageRef(std::move(image.value())));
}

// Pixel width over point width of the display's mode: 2880 pixels over 1440 points gives 2.0. It
// is 1.0 when there is no mode or its point width is below 1, which also keeps a division by zero
// out.
double modeScale(const Display& display)
{
    if (display.mode && display.mode->width >= 1)
        return double(display.mode->pixelWidth) / double(display.mode->width);
    return 1.0;
}

} // namespace

// The first display marked main wins, else the first listed; this is the height handed to
// ScreenSpace::flipped.
double mainDisplayHeight(const ShareableContent& content)
{
    for (const Display& d : content.displays)
        if (d.isMain)
            return d.frame.height();
    return content.displays.empty() ? 0.0 : content.displays.front().frame.height();
}

ScreenCaptureManager::ScreenCaptureManager(ScreenSource& source) : m_source(source) {}

QCoro::Task<Result<ImageRef>> ScreenCaptureManager::captureImage(ScreenSource& source, QRectF rect,
                                                                 std::optional<Display> display, bool showsCursor)
{
    Result<ShareableContent> content = source.shareableContent();
    if (!content)
        co_return Result<ImageRef>(content.error());
    // Flipped with the main display's height into the space the display frames are in, so it can
    // be tested against them.
    const QRectF flipped = ScreenSpace::flipped(rect, mainDisplayHeight(content.value()));
    // A display given by the caller is used as is, even when the rectangle is not wholly inside
    // it.
    if (!display) {
        for (const Display& d : content.value().displays)
            if (Geometry::containsRect(d.frame, flipped)) {
                display = d;
                break;
            }
    }
    // A rectangle that no single display contains whole, for one straddling two displays, falls
    // back to the first display.
    if (!display && !content.value().displays.empty())
        display = content.value().displays.front();
    // Only reached when there are no displays at all.
    if (!display)
        co_return Result<ImageRef>(toError(CaptureError::streamStartFailed));

    // Display-relative: a display frame starting at x = 1440 and a rectangle at x = 1500 give a
    // source x of 60.
    const QRectF sourceRect = flipped.translated(-display->frame.topLeft());
    const double scale = modeScale(*display);
    StreamConfiguration configuration;
    configuration.captureResolution = CaptureResolution::automatic;
    configuration.sourceRect = sourceRect;
    // Output in pixels: 300 points wide at scale 2.0 gives 600; a product of 150.5 becomes 151.
    configuration.width = int(Geometry::roundHalfAway(scale * sourceRect.width()));
    configuration.height = int(Geometry::roundHalfAway(scale * sourceRect.height()));
    configuration.showsCursor = showsCursor;
    co_return co_await runEngine(source, DisplayContent{display->displayID}, configuration);
}

double ScreenCaptureManager::backingScale(const Window& window, const ShareableContent& content,
                                          std::optional<double> mainScreenScale)
{
    const double fallback = mainScreenScale.value_or(2.0);
    if (content.displays.empty())
        return fallback;
    auto overlapArea = [&](const Display& d) {
        const auto overlap = Geometry::intersection(window.frame, d.frame);
        return overlap ? overlap->width() * overlap->height() : 0.0;
    };
    const Display* best = &content.displays.front();
    double bestArea = overlapArea(*best);
    for (std::size_t i = 1; i < content.displays.size(); ++i) {
        const double area = overlapArea(content.displays[i]);
        if (area > bestArea) {
            best = &content.displays[i];
            bestArea = area;
        }
    }
    // No overlap with the best display means no overlap with any, since the best had the largest
    // area.
    if (!Geometry::intersection(window.frame, best->frame))
        return fallback;
    return modeScale(*best);
}

QCoro::Task<Result<ImageRef>> ScreenCaptureManager::captureWindowImage(ScreenSource& source, std::uint32_t windowID)
{
    Result<ShareableContent> content = source.shareableContent();
    if (!content)
        co_return Result<ImageRef>(content.error());
    const Window* window = nullptr;
    for (const Window& w : content.value().windows)
        if (w.windowID == windowID) {
            window = &w;
            break;
        }
    if (!window)
        co_return Result<ImageRef>(toError(CaptureError::streamStartFailed));
    // The main screen's ratio only matters when the window overlaps no display.
    std::optional<double> mainScale;
    if (QScreen* screen = ScreenSpace::mainScreen())
        mainScale = screen->devicePixelRatio();
    const double scale = backingScale(*window, content.value(), mainScale);
    StreamConfiguration configuration;
    configuration.captureResolution = CaptureResolution::best;
    configuration.width = int(Geometry::roundHalfAway(scale * window->frame.width()));
    configuration.height = int(Geometry::roundHalfAway(scale * window->frame.height()));
    configuration.showsCursor = false;
    co_return co_await runEngine(source, WindowContent{windowID}, configuration);
}

void ScreenCaptureManager::publish(const Result<ImageRef>& image, const QString& failurePrefix)
{
    if (image)
        capturedImage.set(image.value());
    else
        printLine(failurePrefix, image.description());
}

QCoro::Task<> ScreenCaptureManager::runAreaCommand()
{
    AreaSelectionOverlay overlay(m_source);
    const std::optional<QRectF> rect = co_await overlay.selectArea();
    overlay.dismiss();
    // A cancelled or zero-size selection ends without printing or publishing and leaves
    // previousRect as it was.
    if (!rect || rect->isEmpty())
        co_return;
    // Stored before capturing, so a failed capture still leaves this area for capturePreviousArea.
    previousRect = *rect;
    Result<ImageRef> image = co_await captureImage(m_source, *rect, std::nullopt, cursorShown());
    publish(image, QStringLiteral("Capture failed: "));
}

QCoro::Task<> ScreenCaptureManager::captureArea() { co_await runAreaCommand(); }

QCoro::Task<> ScreenCaptureManager::capturePreviousArea()
{
    // With no remembered area yet, this acts as the area command and records one.
    if (!previousRect) {
        co_await runAreaCommand();
        co_return;
    }
    Result<ImageRef> image = co_await captureImage(m_source, *previousRect, std::nullopt, cursorShown());
    publish(image, QStringLiteral("Previous area capture failed: "));
}

QCoro::Task<> ScreenCaptureManager::captureFullscreen()
{
    Result<ShareableContent> content = m_source.shareableContent();
    if (!content) {
        printLine(QStringLiteral("Fullscreen capture failed: "), content.description());
        co_return;
    }
    // No displays: nothing is printed and nothing is published.
    if (content.value().displays.empty())
        co_return;
    // Always the first listed display, passed on so captureImage does not search again. Its frame
    // goes through ScreenSpace::flipped here because captureImage applies flipped to whatever
    // rectangle it is given.
    const Display display = content.value().displays.front();
    const QRectF rect = ScreenSpace::flipped(display.frame, mainDisplayHeight(content.value()));
    Result<ImageRef> image = co_await captureImage(m_source, rect, display, cursorShown());
    publish(image, QStringLiteral("Fullscreen capture failed: "));
}

QCoro::Task<> ScreenCaptureManager::captureWindow()
{
    WindowSelector picker(m_source);
    const std::optional<std::uint32_t> windowID = co_await picker.selectWindow();
    // Dismissed before the selection is checked, so a cancelled pick also takes the picker down.
    picker.dismiss();
    if (!windowID)
        co_return;
    Result<ImageRef> image = co_await captureWindowImage(m_source, *windowID);
    publish(image, QStringLiteral("Window capture failed: "));
}

} // namespace zandrel
