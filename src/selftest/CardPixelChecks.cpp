// The size in pixels: a window capture at the screen's density, and a card's caption that states
// a capture's pixels, never its points and never twice them.
#include "base/Geometry.h"
#include "capture/ScreenCaptureManager.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CapturePanelController.h"
#include "panel/card/PassthroughLabel.h"
#include "selftest/CardChecks.h"
#include "selftest/EditorCheckTools.h"
#include "selftest/ScreenLayout.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>

namespace zandrel::SelfTest {

namespace {

using namespace std::chrono_literals;

// How long the newly presented card is given before its caption is read once. The wait is a single
// sleep, not a poll.
constexpr auto kCaptionWait = 500ms;
// kSizePoll and kSizePolls bound the wait for the export size to join a caption: at most 30 sleeps
// of 100 ms, about three seconds.
constexpr auto kSizePoll = 100ms;
constexpr int kSizePolls = 30;

// Takes the first listed window wider than 200 and taller than 150 points and captures it alone.
// The check wants the captured width to be the frame width times the screen's pixel ratio, give or
// take 2 px. For example, an 800 pt window at 2x must give about 1600 px, while an 800 px capture
// fails as points used as pixels. On a pass, it returns the captured size, frame width and scale
// as its detail.
QCoro::Task<QString> windowKeepsPixels(platform::ScreenSource& source)
{
    const Result<platform::ShareableContent> content = source.shareableContent();
    if (!content)
        throw content.error();
    const platform::Window* window = nullptr;
    for (const platform::Window& w : content->windows) {
        // The source lists the viewable windows of the current desktop: those on screen.
        if (w.frame.width() > 200 && w.frame.height() > 150) {
            // Points into content->windows, which stays alive in this coroutine frame across the
            // co_await below.
            window = &w;
            break;
        }
    }
    if (!window)
        throw Failure{QStringLiteral("no on-screen window big enough to test")};
    const double frameWidth = window->frame.width();
    const Result<ImageRef> capture = co_await ScreenCaptureManager::captureWindowImage(source, window->windowID);
    if (!capture)
        throw capture.error();
    if (!capture.value() || capture.value()->isNull())
        throw Failure{QStringLiteral("capture produced no CGImage")};
    const QImage& image = *capture.value();
    const double scale = screenPixelRatio();
    // Rounded half away from zero, so a 640.5 pt frame at 1x expects 641 px before the ±2
    // tolerance.
    const double expected = Geometry::roundHalfAway(scale * frameWidth);
    if (std::abs(image.width() - expected) > 2)
        throw Failure{
            QStringLiteral("captured %1 px for a %2 pt window at ").arg(image.width()).arg(truncated(frameWidth)) +
            decimal(scale) + QStringLiteral("x — expected about ") + truncated(expected) +
            QStringLiteral(". Points were used as pixels.")};
    co_return QStringLiteral("%1x%2 px from a %3 pt window at ")
            .arg(image.width())
            .arg(image.height())
            .arg(truncated(frameWidth)) +
        decimal(scale) + QStringLiteral("x");
}

// Captures the whole first display as a real screenshot, presents it on the card stack and reads
// the front panel's caption after kCaptionWait. A pass needs the caption to begin with the image's
// own width and height. A failure tells a doubled width apart from any other mismatch.
QCoro::Task<QString> captionOfRealCapture(CardStackAccess stack, platform::ScreenSource& source)
{
    const Result<platform::ShareableContent> content = source.shareableContent();
    if (!content)
        throw content.error();
    if (content->displays.empty())
        throw Failure{QStringLiteral("no display")};
    // The rectangle runs from the display's origin with the display frame's size, so the capture
    // covers that entire display.
    const platform::Display display = content->displays.front();
    const Result<ImageRef> capture = co_await ScreenCaptureManager::captureImage(
        source, QRectF(0, 0, display.frame.width(), display.frame.height()), display);
    if (!capture)
        throw capture.error();
    if (!capture.value() || capture.value()->isNull())
        throw Failure{QStringLiteral("capture has no CGImage")};
    // The expected numbers come from the captured image itself, read before the stack takes it.
    const QString w = QString::number(capture.value()->width());
    const QString h = QString::number(capture.value()->height());
    stack.present(*capture.value());
    // Closes the cards on every exit from here on, whether the check returns or throws.
    CardsClosedOnExit closing{stack.controller};
    co_await QCoro::sleepFor(kCaptionWait);

    const QList<CapturePanel*> panels = stack.controller->panels();
    // An empty panel list is treated like a missing caption, so both fail as "no caption".
    const std::optional<QString> caption = panels.isEmpty() ? std::nullopt : panels.front()->captionText();
    if (!caption)
        throw Failure{QStringLiteral("no caption")};
    // The caption must lead with the pixels: a test for both numbers anywhere in it would pass
    // with the sides swapped.
    if (caption->startsWith(w + QStringLiteral(" × ") + h))
        co_return QStringLiteral("real capture captions as ") + w + QStringLiteral(" x ") + h;
    // Reached only when the prefix is wrong. For example, a 2880 px wide capture whose caption
    // contains 5760 gets the doubled-size reason; anything else gets the generic one.
    if (caption->contains(QString::number(2 * capture.value()->width())))
        throw Failure{QStringLiteral("caption ") + quoted(*caption) +
                      QStringLiteral(" reports double — the snapshot rep was trusted")};
    throw Failure{QStringLiteral("caption ") + quoted(*caption) + QStringLiteral(" does not state the real ") + w +
                  QStringLiteral(" x ") + h};
}

// Presents a 1234 × 567 px bitmap tagged with a pixel ratio of 2 and requires the caption to begin
// "1234 × 567". It then polls until a "·" shows in the caption, the mark of the export size being
// appended, and fails if that never happens within the poll budget.
QCoro::Task<QString> metadataReportsPixels(CardStackAccess stack)
{
    // 1234 x 567 pixels of opaque mid grey, as a screenshot at scale 2 reports them: 617 x 283.5
    // points.
    QImage fixture(1234, 567, QImage::Format_ARGB32);
    if (fixture.isNull())
        throw Failure{QStringLiteral("could not build the fixture bitmap")};
    fixture.fill(QColor(128, 128, 128));
    // This ratio makes the image's point size 617 × 283.5, so a caption built from points would
    // begin with 617, which the failure text below points out.
    fixture.setDevicePixelRatio(2.0);

    stack.present(fixture);
    CardsClosedOnExit closing{stack.controller};
    if (stack.controller->panels().isEmpty())
        throw Failure{QStringLiteral("present() left no panel")};
    // Takes the last panel, the one present() just added. QPointer turns null if the panel is
    // destroyed during the sleeps below, which shownCaption relies on.
    const QPointer<CapturePanel> panel = stack.controller->panels().back();
    // Hover and the frozen countdown are set before any wait, so they are in force for the whole
    // polling loop.
    panel->content()->setHovered(true, false);
    panel->content()->freezeCountdown();

    const std::optional<QString> caption = panel->captionText();
    if (!caption)
        throw Failure{QStringLiteral("no caption was rendered")};
    const QString lead = QStringLiteral("1234 × 567");
    if (!caption->startsWith(lead))
        throw Failure{QStringLiteral("caption ") + quoted(*caption) + QStringLiteral(" does not lead with ") + lead +
                      (caption->contains(QStringLiteral("617"))
                           ? QStringLiteral(" — that is the point size, the Retina lie")
                           : QString())};
    // The export's size joins the caption once the card's background PNG write has finished.
    const QString dot = QStringLiteral("·");
    // Reads the caption afresh on every call and yields an empty string once the panel is gone or
    // shows no caption.
    const auto shownCaption = [&panel] { return panel ? panel->captionText().value_or(QString()) : QString(); };
    // Stops early as soon as the dot appears, so a quick export costs at most one extra sleep.
    for (int i = 0; i < kSizePolls && !shownCaption().contains(dot); ++i)
        co_await QCoro::sleepFor(kSizePoll);
    const QString last = shownCaption();
    if (last.contains(dot))
        co_return quoted(last);
    throw Failure{QStringLiteral("export size never joined the caption: ") + quoted(last)};
}

} // namespace

// Captures source by reference: the ScreenSource must outlive every run of the returned body.
Body windowCaptureKeepsRetinaPixels(platform::ScreenSource& source)
{
    return [&source]() { return windowKeepsPixels(source); };
}

Body captionDoesNotInflateARealCapture(CardStackAccess stack, platform::ScreenSource& source)
{
    // The stack access is copied into the body; the source is held only by reference.
    return [stack, &source]() { return captionOfRealCapture(stack, source); };
}

Body panelMetadataReportsRealPixels(CardStackAccess stack)
{
    return [stack]() { return metadataReportsPixels(stack); };
}

} // namespace zandrel::SelfTest
