// Where every capture starts: the four capture commands (an area the user drags, the previous
// area again, the whole first display, a window the user picks), the remembered previous area and
// the published latest capture. Its two static captures, of a rectangle and of a window, are also
// used by scrolling capture, text recognition and the self-test.
//
// Main thread. The commands print their failures ("Capture failed: " and the error) and publish
// nothing then; a cancelled selection ends silently. A rectangle given to it is in global
// points with a bottom-left origin (see ScreenSpace.h). Area and display captures include the
// pointer while `showsCursor` says so (the user's setting), window captures never do. Every capture is made at the
// display's pixel density, one point per pixel.
#pragma once

#include "base/Image.h"
#include "base/Observable.h"
#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QRectF>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace zandrel {

class ScreenCaptureManager {
public:
    explicit ScreenCaptureManager(platform::ScreenSource& source);

    ChangeNotifier changes;
    Published<ImageRef> capturedImage{nullptr, &changes};
    // The last area selected with the area command; not published.
    std::optional<QRectF> previousRect;
    // Whether area and display captures include the pointer, asked at each capture; empty: they do.
    std::function<bool()> showsCursor;
    // What showsCursor answers now.
    bool cursorShown() const { return !showsCursor || showsCursor(); }

    QCoro::Task<> captureArea();
    QCoro::Task<> capturePreviousArea();
    QCoro::Task<> captureFullscreen();
    QCoro::Task<> captureWindow();

    // A rectangle of the screen, from `display` or else from the first display that contains it
    // whole, else the first display; with the pointer unless `showsCursor` is false (text
    // recognition leaves it out: at the end of the drag it lies inside the area and reads as a
    // character).
    static QCoro::Task<Result<ImageRef>> captureImage(platform::ScreenSource& source, QRectF rect,
                                                      std::optional<platform::Display> display = std::nullopt,
                                                      bool showsCursor = true);
    // One window on its own, by its number; streamStartFailed when the window is not listed.
    static QCoro::Task<Result<ImageRef>> captureWindowImage(platform::ScreenSource& source, std::uint32_t windowID);

    // Pixels per point of the display that the window overlaps most (the earlier one on ties);
    // when it overlaps none, the main screen's scale, or 2.0 without a main screen.
    static double backingScale(const platform::Window& window, const platform::ShareableContent& content,
                               std::optional<double> mainScreenScale);

    platform::ScreenSource& source() const { return m_source; }

private:
    QCoro::Task<> runAreaCommand();
    // A command's result: published, or its failure printed after `failurePrefix`.
    void publish(const Result<ImageRef>& image, const QString& failurePrefix);

    platform::ScreenSource& m_source;
};

// The height of the main display's bounds, 0 without displays.
double mainDisplayHeight(const platform::ShareableContent& content);

} // namespace zandrel
