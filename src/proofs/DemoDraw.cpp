/*
 * Gets the backdrop and window pictures that the proofs start from. Each capture goes through
 * captureStill, which sets a stream configuration without the pointer at the best capture
 * resolution and has a CaptureEngine return one image. Sizes in points are turned into pixels at
 * mainScreenScale(), truncated. proofBaseImage tries proofBaseFile first and takes a display
 * screenshot only when that gives nothing. captureWindow checks that the screen lists the window
 * before it captures it.
 */
#include "proofs/DemoDraw.h"

#include "capture/CaptureEngine.h"
#include "proofs/ModeFrame.h"
#include "proofs/ProofBaseFile.h"

#include <QWidget>

#include <cstdint>

namespace zandrel::proofs::DemoDraw {

using namespace platform;

namespace {

// The display's point size as whole points.
QSize displayPoints(const Display& display)
{
    // Fractional point sizes are truncated, so a frame 1440.7 wide counts as 1440 points.
    return {static_cast<int>(display.frame.width()), static_cast<int>(display.frame.height())};
}

// Truncates after scaling: 1440 × 900 points at scale 2 give 2880 × 1800 pixels, and 100.3 points
// at 1.5 give 150.
QSize pixelsFor(QSizeF points, double scale)
{
    return {static_cast<int>(points.width() * scale), static_cast<int>(points.height() * scale)};
}

QCoro::Task<Result<QImage>> captureStill(ScreenSource& screen, ContentFilter filter, QSize pixels)
{
    StreamConfiguration configuration;
    configuration.width = pixels.width();
    configuration.height = pixels.height();
    configuration.showsCursor = false;
    configuration.captureResolution = CaptureResolution::best;
    // The engine gets a shared owner of the screen through weak_from_this, so the screen must
    // already be owned by a shared_ptr.
    CaptureEngine engine(screen.weak_from_this().lock());
    co_return co_await engine.capture(filter, configuration);
}

} // namespace

QCoro::Task<Result<QImage>> displayScreenshot(ScreenSource& screen, Display display)
{
    const double scale = mainScreenScale();
    Result<QImage> image =
        co_await captureStill(screen, DisplayContent{display.displayID}, pixelsFor(displayPoints(display), scale));
    // The error goes back unchanged and no pixel ratio is set.
    if (!image)
        co_return image;
    // The X server leaves the padding byte of 24-bit pixels at 0, which Qt's RGB32 assumes to be
    // 0xff: copied as they are (a Source composition does) such pixels are transparent. The
    // conversion sets it.
    QImage opaque = image->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // With the ratio set to the scale, the image's point size matches the display's again: 2880
    // pixels at 2 read as 1440 points.
    opaque.setDevicePixelRatio(scale);
    co_return opaque;
}

std::optional<QImage> proofBaseFile(Display display)
{
    const QString path = qEnvironmentVariable("ZANDREL_PROOF_BASE");
    std::optional<QImage> file = readProofBaseFile(path);
    if (!file)
        return std::nullopt;
    // One density for both axes: a file of another aspect is stretched, never cut.
    const double scale = mainScreenScale();
    const QSize pixels = pixelsFor(displayPoints(display), scale);
    // A display with no area gives no file image, so proofBaseImage falls back to the screenshot.
    if (pixels.isEmpty())
        return std::nullopt;
    QImage stretched = file->convertToFormat(QImage::Format_ARGB32_Premultiplied)
                           .scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (stretched.isNull())
        return std::nullopt;
    stretched.setDevicePixelRatio(scale);
    return stretched;
}

QCoro::Task<Result<QImage>> proofBaseImage(ScreenSource& screen, Display display)
{
    // When the variable names a readable file, it always wins over a live capture.
    if (std::optional<QImage> file = proofBaseFile(display))
        co_return std::move(*file);
    co_return co_await displayScreenshot(screen, display);
}

QCoro::Task<Result<QImage>> proofBaseImage(ScreenSource& screen)
{
    // Only the first display is used, and the error from looking it up is passed on as the image's
    // error.
    Result<Display> display = firstDisplay(screen);
    if (!display)
        co_return Result<QImage>(display.error());
    co_return co_await proofBaseImage(screen, display.value());
}

const Window* listedWindow(const ShareableContent& content, std::uint32_t windowID)
{
    // A linear scan that returns the first window with a matching id; the pointer stays valid only
    // as long as content does.
    for (const Window& w : content.windows)
        if (w.windowID == windowID)
            return &w;
    return nullptr;
}

QCoro::Task<Result<QImage>> windowScreenshot(ScreenSource& screen, std::uint32_t windowID, QSize pixels)
{
    return captureStill(screen, WindowContent{windowID}, pixels);
}

QCoro::Task<Result<QImage>> captureWindow(ScreenSource& screen, const QWidget& window, QSizeF size)
{
    // The native window id is narrowed to the 32 bits that the screen's window ids use.
    const auto windowID = static_cast<std::uint32_t>(window.effectiveWinId());
    Result<ShareableContent> content = screen.shareableContent();
    if (!content)
        co_return Result<QImage>(content.error());
    // The listing is checked first so that an unlisted window fails with a worded error instead of
    // the capture's error.
    if (!listedWindow(content.value(), windowID))
        co_return Result<QImage>(Error{QStringLiteral("window %1 not shareable").arg(windowID)});
    // No device pixel ratio is set here, so one pixel of the result counts as one point.
    co_return co_await captureStill(screen, WindowContent{windowID}, pixelsFor(size, mainScreenScale()));
}

} // namespace zandrel::proofs::DemoDraw
