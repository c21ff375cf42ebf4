/*
 * Builds the Capture section's checks, each one a lambda the runner calls later and that starts a
 * coroutine body. A body passes by returning a short detail string and fails by throwing, either a
 * `Failure` or the screen source's own error. The fullscreen body stores its image in the runner's
 * slot, and the not-blank and clipboard bodies read that slot when they run, so they depend on the
 * fullscreen check running first. The area body captures a reference of the whole screen and picks
 * a distinctive region. It then captures that region as a selection and finds which of four
 * mirrored positions in two references its pixels match.
 */
#include "selftest/CaptureChecks.h"

#include "base/ClipboardImageData.h"
#include "base/Geometry.h"
#include "capture/ScreenCaptureManager.h"
#include "selftest/ClipboardReadBack.h"
#include "selftest/RegionSampling.h"
#include "selftest/SampleTools.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace zandrel::SelfTest {

using platform::Display;
using platform::ScreenSource;

namespace {

using namespace std::chrono_literals;

// Long enough for a 5K screenshot's PNG to cross the X server in chunks on a slow machine.
constexpr auto kClipboardBound = 15s;

// One decimal place for the report, so 3.14159 prints as "3.1".
QString number1(double value) { return QString::number(value, 'f', 1); }

// Throws the result's own error so that each body reads as a straight line. A success yields the
// image unchanged.
QCoro::Task<ImageRef> captureOrThrow(ScreenSource& source, QRectF rect, std::optional<Display> display)
{
    Result<ImageRef> image = co_await ScreenCaptureManager::captureImage(source, rect, std::move(display));
    if (!image)
        throw image.error();
    co_return image.value();
}

// The first display the source lists; its error, or "no display", fails the check.
Display firstDisplay(ScreenSource& source)
{
    Result<platform::ShareableContent> content = source.shareableContent();
    if (!content)
        throw content.error();
    if (content->displays.empty())
        throw Failure{QStringLiteral("no display")};
    return content->displays.front();
}

// The rect starts at the origin and takes the display frame's size, so it covers the display in
// the display's own coordinates.
QCoro::Task<QString> fullscreenBody(ScreenSource& source, ImageRef& captureSlot)
{
    const Display display = firstDisplay(source);
    const ImageRef image =
        co_await captureOrThrow(source, QRectF(0, 0, display.frame.width(), display.frame.height()), display);
    const QSizeF size = pointSize(image);
    if (!image || size.width() <= 0 || size.height() <= 0)
        throw Failure{QStringLiteral("zero-sized image")};
    // The slot is written only after the size check passes, so a failed capture leaves whatever
    // the slot held.
    captureSlot = image;
    co_return QStringLiteral("%1x%2").arg(static_cast<int>(size.width())).arg(static_cast<int>(size.height()));
}

// Takes the image by value. The lambda below passes the slot as it stands when the check runs, not
// when the body was built.
QCoro::Task<QString> notBlankBody(ImageRef image)
{
    if (!image)
        throw Failure{QStringLiteral("no image from the previous check")};
    const std::optional<double> spread = brightnessSpread(*image);
    if (!spread)
        throw Failure{QStringLiteral("could not read pixels")};
    // The spread must exceed 1.0, so a spread of exactly 1.0 fails as uniform.
    if (*spread > 1.0)
        co_return QStringLiteral("variance ") + number1(*spread);
    throw Failure{QStringLiteral("uniform image (variance ") + number1(*spread) + QStringLiteral(") — ") +
                  QStringLiteral("this is what a permission-less capture looks like")};
}

QCoro::Task<QString> clipboardBody(std::shared_ptr<platform::ClipboardReader> reader, ImageRef image)
{
    if (!image)
        throw Failure{QStringLiteral("no image")};
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The PNG is encoded once here, so the owner answers every paste without encoding again.
    if (std::unique_ptr<ClipboardImageData> data = ClipboardImageData::make(*image))
        clipboard->setMimeData(data.release());
    else
        clipboard->setImage(*image);

    // Asks for the PNG type as another program would, waiting at most `kClipboardBound`. A failed
    // read becomes a null image below, so it fails with the generic message rather than the read's
    // own error.
    const Result<QByteArray> png = co_await readClipboardBack(
        std::move(reader), QString::fromLatin1(ClipboardImageData::pngType), kClipboardBound);
    const QImage readBack = png ? QImage::fromData(png.value(), "PNG") : QImage();
    const QSizeF size = pointSize(readBack);
    if (readBack.isNull() || size.width() <= 0)
        throw Failure{QStringLiteral("nothing usable came back off the pasteboard")};
    co_return QStringLiteral("read back %1x%2")
        .arg(static_cast<int>(size.width()))
        .arg(static_cast<int>(size.height()));
}

// --- Area capture matches the selection ---

constexpr double kRegionWidth = 384;
// The region is fixed in points, 384 × 216. The candidate fractions place its top-left corner,
// measured from the screen's left and top edges.
constexpr double kRegionHeight = 216;
constexpr std::array<double, 5> kCandidateX{0.06, 0.10, 0.16, 0.22, 0.28};
constexpr std::array<double, 5> kCandidateY{0.08, 0.12, 0.18, 0.24, 0.30};
// A kept candidate must differ from all three of its counterparts by at least this much.
constexpr double kMinimumMargin = 25;
// The area passes if its distance to the selected region is at or below this.
constexpr double kSelectedMatches = 10;
// Below this, a counterpart matches outright. The lead is how far a counterpart must beat the
// selected region to be blamed otherwise.
constexpr double kWrongRegionMatches = 6;
constexpr double kWrongRegionLead = 12;
// Allowed difference, in pixels, between the captured size and points × scale.
constexpr int kPixelTolerance = 2;

struct Region {
    QString label;
    double fx;
    double fy;
};

// The kept candidate: the position whose region differs most from its flipped, mirrored and
// rotated counterparts (the earliest on ties), and by how much.
struct Candidate {
    double fx = 0;
    double fy = 0;
    double margin = 0;
};

// Only positions wholly inside the top-left quadrant are tried, so each region and its three
// counterparts lie in different quadrants. On a 1920 × 1080 screen, fw = fh = 0.2: every x fits
// (0.28 + 0.2 = 0.48), but fy = 0.30 reaches 0.5 and is skipped, leaving 20 positions. The margin
// is the smallest of the three distances. The strict comparison keeps the earliest position on
// ties and never keeps a margin of 0, so the result is empty when no position fits or all margins
// are 0.
std::optional<Candidate> mostDistinctiveRegion(const QImage& reference, double fw, double fh)
{
    std::optional<Candidate> kept;
    for (double fx : kCandidateX) {
        for (double fy : kCandidateY) {
            if (!(fx + fw < 0.5 && fy + fh < 0.5))
                continue;
            const auto a = sampleRegion(reference, fx, fy, fw, fh);
            const double margin =
                std::min({sampleDistance(a, sampleRegion(reference, fx, 1 - fy - fh, fw, fh)),
                          sampleDistance(a, sampleRegion(reference, 1 - fx - fw, fy, fw, fh)),
                          sampleDistance(a, sampleRegion(reference, 1 - fx - fw, 1 - fy - fh, fw, fh))});
            if (margin > (kept ? kept->margin : 0.0))
                kept = Candidate{fx, fy, margin};
        }
    }
    return kept;
}

// Any label other than the first two falls to the last sentence. `areaBody` only passes
// "rotated-180" there.
QString causeOf(const QString& label)
{
    if (label == QLatin1String("y-flipped"))
        return QStringLiteral("a bottom-left-origin rect was consumed as top-left-origin");
    if (label == QLatin1String("x-mirrored"))
        return QStringLiteral("the x axis was mirrored about the screen centre");
    return QStringLiteral("the rect was flipped in both axes");
}

QCoro::Task<QString> areaBody(ScreenSource& source, std::function<ScreenLayout()> screens)
{
    const Display display = firstDisplay(source);

    // Takes the layout screen matching the display, else the main screen. Its frame is in
    // bottom-left-origin points.
    const ScreenLayout layout = screens();
    std::optional<ScreenInfo> screen;
    for (const ScreenInfo& s : layout.screens) {
        if (screenMatchesDisplay(s, display)) {
            screen = s;
            break;
        }
    }
    if (!screen)
        screen = layout.mainScreen;
    if (!screen)
        throw Failure{QStringLiteral("no NSScreen matches the display")};
    const QRectF frame = screen->frame; // bottom-left origin
    const double W = frame.width();
    const double H = frame.height();
    // The frame's top edge, in bottom-left coordinates.
    const double frameMaxY = frame.y() + frame.height();

    const ImageRef reference1 = co_await captureOrThrow(source, frame, display);
    if (!reference1 || reference1->isNull())
        throw Failure{QStringLiteral("could not read reference pixels")};

    const double fw = kRegionWidth / W;
    const double fh = kRegionHeight / H;
    const std::optional<Candidate> kept = mostDistinctiveRegion(*reference1, fw, fh);
    if (!kept || kept->margin < kMinimumMargin) {
        throw Failure{
            QStringLiteral("no candidate region of this screen differs from its flipped, mirrored and rotated "
                           "counterparts (best margin ") +
            number1(kept ? kept->margin : 0.0) +
            QStringLiteral(") — a blank desktop cannot prove selection accuracy; ") +
            QStringLiteral("put content on screen and rerun")};
    }

    // Converts the top-down fraction to a bottom-left-origin rect and rounds both to whole points.
    // With frame (0, 0, 1920, 1080), fx = 0.06 and fy = 0.08, this gives x = 115.2 → 115 and y =
    // 1080 − 86.4 − 216 = 777.6 → 778.
    const QRectF selection(Geometry::roundHalfAway(frame.x() + kept->fx * W),
                           Geometry::roundHalfAway(frameMaxY - kept->fy * H - kRegionHeight), kRegionWidth,
                           kRegionHeight);

    const ImageRef area = co_await captureOrThrow(source, selection, display);
    if (!area || area->isNull())
        throw Failure{QStringLiteral("could not read area pixels")};
    // Taken after the area, so content that changed between the captures still matches one of them.
    const ImageRef reference2 = co_await captureOrThrow(source, frame, display);
    if (!reference2 || reference2->isNull())
        throw Failure{QStringLiteral("could not read reference pixels")};

    QStringList problems;
    const double scale = screen->backingScaleFactor;
    // At scale 2 this expects 768 × 432 pixels. An area of exactly 384 × 216 also gets the
    // point-size remark.
    const int expectedWidth = static_cast<int>(Geometry::roundHalfAway(kRegionWidth * scale));
    const int expectedHeight = static_cast<int>(Geometry::roundHalfAway(kRegionHeight * scale));
    const int areaWidth = area->width();
    const int areaHeight = area->height();
    if (std::abs(areaWidth - expectedWidth) > kPixelTolerance ||
        std::abs(areaHeight - expectedHeight) > kPixelTolerance) {
        QString problem = QStringLiteral("scaled: %1x%2 px for a %3x%4 pt selection at %5x, expected %6x%7")
                              .arg(areaWidth)
                              .arg(areaHeight)
                              .arg(static_cast<int>(kRegionWidth))
                              .arg(static_cast<int>(kRegionHeight))
                              .arg(static_cast<int>(scale))
                              .arg(expectedWidth)
                              .arg(expectedHeight);
        if (areaWidth == static_cast<int>(kRegionWidth) && areaHeight == static_cast<int>(kRegionHeight))
            problem += QStringLiteral(" — that is the point size, the points-for-pixels lie");
        problems << problem;
    }

    // Recomputed from the rounded selection, so the counterparts derive from the rect actually
    // requested. `bottom`, measured from the bottom edge, equals the y-flipped region's fraction
    // from the top: 1 − top − fh.
    const double selectedX = (selection.x() - frame.x()) / W;
    const double top = (frameMaxY - (selection.y() + selection.height())) / H;
    const double bottom = (selection.y() - frame.y()) / H;
    const std::array<Region, 4> regions{{
        {QStringLiteral("selected"), selectedX, top},
        {QStringLiteral("y-flipped"), selectedX, bottom},
        {QStringLiteral("x-mirrored"), 1 - selectedX - fw, top},
        {QStringLiteral("rotated-180"), 1 - selectedX - fw, bottom},
    }};

    const auto areaSamples = sampleImage(*area);
    std::array<double, 4> distances{};
    QStringList scores;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Region& r = regions[i];
        // Each distance is the smaller of the two references, so content that changed between
        // captures still matches whichever reference caught it.
        distances[i] = std::min(sampleDistance(areaSamples, sampleRegion(*reference1, r.fx, r.fy, fw, fh)),
                                sampleDistance(areaSamples, sampleRegion(*reference2, r.fx, r.fy, fw, fh)));
        scores << r.label + QLatin1Char('=') + number1(distances[i]);
    }
    const QString scoreText = scores.join(QStringLiteral(", "));
    const QString position =
        QStringLiteral("(%1,%2)").arg(static_cast<int>(selection.x())).arg(static_cast<int>(selection.y()));

    // The pass needs both a matching selected region and no size problem. A size problem is
    // reported even when the content matches.
    if (distances[0] <= kSelectedMatches) {
        if (!problems.isEmpty())
            throw Failure{problems.join(QStringLiteral("; "))};
        co_return QStringLiteral("%1x%2 px @%3x at %4; %5")
            .arg(areaWidth)
            .arg(areaHeight)
            .arg(static_cast<int>(scale))
            .arg(position, scoreText);
    }

    const QString where = QStringLiteral("selection at %1 %2x%3 pt")
                              .arg(position)
                              .arg(static_cast<int>(kRegionWidth))
                              .arg(static_cast<int>(kRegionHeight));
    // `min_element` returns the first minimum, so the selected region wins ties.
    const std::size_t best =
        static_cast<std::size_t>(std::min_element(distances.begin(), distances.end()) - distances.begin());
    // A counterpart is blamed if it matches outright or beats the selected region by more than the
    // lead. With selected = 30 and y-flipped = 15, 15 < 30 − 12 = 18, so y-flipped is blamed. At
    // y-flipped = 20, neither holds and the else branch runs.
    if (best != 0 && (distances[best] <= kWrongRegionMatches || distances[best] < distances[0] - kWrongRegionLead)) {
        const QString& label = regions[best].label;
        problems << label + QStringLiteral(": content is the ") + label + QStringLiteral(" region of the ") +
                QStringLiteral("screen, not the selected one — ") + causeOf(label) + QStringLiteral(" (") + where +
                QStringLiteral("; ") + scoreText + QLatin1Char(')');
    } else {
        problems << QStringLiteral("offset or unknown transform: content matches none of ") +
                QStringLiteral("the tested regions (") + where + QStringLiteral("; ") + scoreText +
                QStringLiteral(") — either the rect went ") +
                QStringLiteral("somewhere else entirely, or the screen changed across all three ") +
                QStringLiteral("captures");
    }
    // A size problem found earlier is joined with the content problem.
    throw Failure{problems.join(QStringLiteral("; "))};
}

} // namespace

// The source and the slot are captured by reference, so both must outlive the returned body.
Body fullscreenCapture(ScreenSource& source, ImageRef& captureSlot)
{
    return [&source, &captureSlot] { return fullscreenBody(source, captureSlot); };
}

Body captureIsNotABlankFrame(const ImageRef& captureSlot)
{
    return [&captureSlot] { return notBlankBody(captureSlot); };
}

Body captureReachesTheClipboard(std::shared_ptr<platform::ClipboardReader> reader, const ImageRef& captureSlot)
{
    // The reader is moved into the lambda, and each run hands `clipboardBody` its own copy of the
    // shared pointer.
    return [reader = std::move(reader), &captureSlot] { return clipboardBody(reader, captureSlot); };
}

Body areaCaptureMatchesTheSelection(ScreenSource& source, std::function<ScreenLayout()> screens)
{
    // `screens` is called only when the body runs, so the layout is the one current at that time.
    return [&source, screens = std::move(screens)] { return areaBody(source, screens); };
}

} // namespace zandrel::SelfTest
