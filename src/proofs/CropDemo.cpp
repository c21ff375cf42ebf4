/*
 * Records the crop demo movie on the real editing canvas. makeMovie puts a fixture into a shared
 * AnnotationDocument and binds it and a shared ToolState (crop tool, 16:9 preset) to an
 * AnnotationCanvasView in a frameless window that is never shown. Each frame sets tools->cropRect
 * and then photographs the canvas, so that order decides what is drawn. The drag phase gets its
 * rectangles from dragRect and the slide phase from movedRect's clamping and snapping. The crop is
 * then committed with document->crop, and the compositor's result grows from the crop's place to a
 * letterboxed fit. All coordinates are image points equal to movie pixels.
 */
#include "proofs/CropDemo.h"

#include "base/Image.h"
#include "editor/canvas/AnnotationCanvasView.h"
#include "model/AnnotationDocument.h"
#include "model/Colors.h"
#include "model/CropGeometry.h"
#include "model/ImageCompositor.h"
#include "model/ToolState.h"
#include "proofs/DemoDraw.h"
#include "proofs/DemoMath.h"
#include "proofs/DemoMovieRecorder.h"
#include "proofs/DemoPointer.h"
#include "proofs/DemoScene.h"
#include "proofs/ModeFrame.h"
#include "proofs/ProofDrawing.h"

#include <QPainter>
#include <QUuid>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zandrel::proofs::CropDemo {

namespace {

constexpr double kWidth = 960;
constexpr double kHeight = 600;
// The drag's fixed corner, in image points.
const QPointF kAnchor(140, 120);
const QPointF kDragEnd(820, 540);
constexpr double kRatio = 16.0 / 9.0;
// Distance in points within which movedRect lets snapOffset pull the rectangle onto a line.
constexpr double kSnapThreshold = 6.0;

// Red rectangle, arrow, text and two numbered badges, placed so the crop keeps some and cuts
// others.
void addFixture(AnnotationDocument& document)
{
    const QColor red = SystemColors::red();
    auto id = [] { return QUuid::createUuid(); };
    document.add(RectangleAnnotation{id(), 0, red, 4, QPointF(780, 20), QSizeF(140, 70)});
    document.add(ArrowAnnotation{id(), 0, red, 4, QPointF(600, 200), QPointF(870, 350)});
    document.add(
        TextAnnotation{id(), 0, red, 3, QPointF(200, 396), QStringLiteral("totals check out \u2014 approve"), 26});
    // Each badge carries its place in the list; the document's counter is not used.
    const QPointF badges[] = {{250, 230}, {480, 310}};
    for (int i = 0; i < 2; ++i)
        document.add(NumberAnnotation{id(), 0, red, 3, badges[i], i + 1, 16});
}

} // namespace

QRectF dragRect(QPointF pointer)
{
    const double px = std::clamp(pointer.x(), 0.0, kWidth);
    const double py = std::clamp(pointer.y(), 0.0, kHeight);
    const double dx = px - kAnchor.x();
    const double dy = py - kAnchor.y();
    // The height is the larger of |dy| and |dx| / ratio, so the rectangle reaches the pointer on
    // both axes. For (820, 540): dx 680, dy 420, 680 / 1.778 = 382.5, so h is 420 and w is 746.67.
    double h = std::max(std::abs(dy), std::abs(dx) / kRatio);
    double w = h * kRatio;
    // Room runs from the anchor to the image edge on the side the pointer went. For (820, 540)
    // that is 820 across and 480 down, giving s = min(1.098, 1.143), so no shrink.
    const double roomX = dx >= 0 ? kWidth - kAnchor.x() : kAnchor.x();
    const double roomY = dy >= 0 ? kHeight - kAnchor.y() : kAnchor.y();
    // A pointer on the anchor leaves w and h at zero and s empty, giving a zero-size rectangle at
    // the anchor.
    std::optional<double> s;
    if (w > 0)
        s = roomX / w;
    if (h > 0)
        s = s ? std::min(*s, roomY / h) : roomY / h;
    // Only shrinks, never grows, and scales both sides alike, so 16:9 holds.
    if (s && *s < 1) {
        w *= *s;
        h *= *s;
    }
    // A drag left or up puts the anchor on the rectangle's right or bottom edge.
    return {dx >= 0 ? kAnchor.x() : kAnchor.x() - w, dy >= 0 ? kAnchor.y() : kAnchor.y() - h, w, h};
}

QRectF movedRect(const QRectF& dragged, double travel)
{
    QRectF r = dragged.translated(travel, 0);
    // The upper bound is kept at zero or above, so a rectangle wider than the image pins its left
    // edge at 0.
    r.moveLeft(std::min(std::max(r.x(), 0.0), std::max(kWidth - r.width(), 0.0)));
    r.moveTop(std::min(std::max(r.y(), 0.0), std::max(kHeight - r.height(), 0.0)));
    // makeMovie slides the left edge to 3 points, within the threshold, and expects this offset to
    // pull it to 0.
    const QSizeF offset = snapOffset(r, QSizeF(kWidth, kHeight), kSnapThreshold);
    return r.translated(offset.width(), offset.height());
}

Result<QImage> snapshotCanvas(AnnotationCanvasView& canvas)
{
    // The image has the canvas's point size at the main screen's density; renderFrame scales it
    // back to 960 × 600 pixels.
    QImage rep = proofImage(QSizeF(canvas.size()), mainScreenScale());
    if (rep.isNull())
        return Error{QStringLiteral("canvas produced no caching rep")};
    // The window is never shown: render() lays out and paints it all the same.
    canvas.render(&rep);
    if (rep.isNull())
        return Error{QStringLiteral("canvas rep has no CGImage")};
    return rep;
}

Result<QImage> renderFrame(const QImage& picture, std::optional<QPointF> cursor)
{
    Result<DemoDraw::Frame> frame = DemoDraw::Frame::make(kWidth, kHeight);
    if (!frame)
        return frame.error();
    QPainter painter(&frame->image());
    DemoDraw::prepare(painter);
    DemoDraw::drawScaled(painter, picture, QRectF(0, 0, kWidth, kHeight));
    if (cursor) {
        const DemoPointer& arrow = DemoPointer::arrow();
        // rectAt places the pointer image so its hot spot lands on the cursor.
        painter.drawImage(arrow.rectAt(*cursor), arrow.image);
    }
    painter.end();
    return frame->makeImage();
}

QCoro::Task<Result<QImage>> makeScene(platform::ScreenSource& screen, const platform::Display& display)
{
    // Present at all, even empty, chooses the built-in scene; the file it names is never read.
    if (qEnvironmentVariableIsSet("ZANDREL_PROOF_BASE"))
        co_return DemoScene::emailWindowImage(kWidth, kHeight);
    Result<QImage> base = co_await DemoDraw::proofBaseImage(screen, display);
    if (!base)
        co_return base;
    const QSizeF basePt = pointSize(*base);
    // For a 1440 × 900-point screenshot the region starts at (648, 315).
    Result<QImage> region = DemoDraw::crop(
        *base, QRectF(0.45 * basePt.width(), 0.35 * basePt.height(), kWidth, kHeight), 2 * kWidth, 2 * kHeight);
    // Two pixels per point make pointSize report 960 × 600, so image points equal canvas points.
    if (region)
        region->setDevicePixelRatio(2);
    co_return region;
}

QCoro::Task<Result<QString>> makeMovie(platform::ScreenSource& screen)
{
    using DemoMath::easeInOut;
    using DemoMath::easeOutCubic;

    Result<platform::Display> display = firstDisplay(screen);
    if (!display)
        co_return display.error();
    Result<QImage> scene = co_await makeScene(screen, *display);
    if (!scene)
        co_return scene.error();

    // One document is shared by the canvas, the compositor renders and the final commit.
    auto document = std::make_shared<AnnotationDocument>(makeImageRef(*scene));
    addFixture(*document);
    auto tools = std::make_shared<ToolState>();
    tools->currentTool.set(ToolType::crop);
    tools->cropAspect.set(CropAspect::wide);

    // The window owns the canvas as its child and goes out of scope when the coroutine ends.
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.resize(static_cast<int>(kWidth), static_cast<int>(kHeight));
    auto* canvas = new AnnotationCanvasView(&window);
    canvas->setGeometry(0, 0, static_cast<int>(kWidth), static_cast<int>(kHeight));
    canvas->setDocument(document);
    canvas->setToolState(tools);

    Result<std::unique_ptr<DemoMovieRecorder>> made =
        DemoMovieRecorder::make(proofMode(ModeKind::cropDemo).outputs.front(), QSize(960, 600));
    if (!made)
        co_return made.error();
    DemoMovieRecorder& recorder = **made;

    // Captures the canvas by reference, so each call photographs the cropRect set just before it.
    auto photograph = [&](std::optional<QPointF> cursor) -> Result<QImage> {
        Result<QImage> snapshot = snapshotCanvas(*canvas);
        if (!snapshot)
            return snapshot;
        return renderFrame(*snapshot, cursor);
    };

    const std::optional<QImage> opening = ImageCompositor::render(*document);
    if (!opening || opening->isNull())
        co_return Error{QStringLiteral("composite (before) returned nil")};

    // The opening frames show the composited picture without the crop overlay, since nothing has
    // set cropRect yet.
    if (Result<void> r = recorder.append(renderFrame(*opening, std::nullopt), 14); !r)
        co_return r.error();
    for (int i = 0; i <= 5; ++i) {
        const double p = easeOutCubic(i / 5.0);
        // The pointer eases from (80, 80) to (80 + 60, 80 + 40), the anchor where the drag starts.
        if (Result<void> r = recorder.append(renderFrame(*opening, QPointF(80 + 60 * p, 80 + 40 * p)), 1); !r)
            co_return r.error();
    }

    QRectF stored;
    for (int i = 1; i <= 26; ++i) {
        const double e = easeInOut(i / 26.0);
        const QPointF pointer = kAnchor + e * (kDragEnd - kAnchor);
        stored = dragRect(pointer);
        // The rectangle is set before the photograph so the canvas draws this step's crop.
        tools->cropRect.set(stored);
        if (Result<void> r = recorder.append(photograph(pointer), 1); !r)
            co_return r.error();
    }
    if (Result<void> r = recorder.append(photograph(kDragEnd), 10); !r)
        co_return r.error();

    const QRectF dragged = stored;
    const QPointF centre = dragged.center();
    // Places the unsnapped left edge at 3 points, inside the 6-point threshold; a drag left at x
    // 140 gives a travel of −137.
    const double travel = 3 - dragged.x();
    QPointF cursor = centre;
    for (int i = 1; i <= 20; ++i) {
        const double e = easeInOut(i / 20.0);
        stored = movedRect(dragged, e * travel);
        tools->cropRect.set(stored);
        // The pointer follows the unsnapped travel: it keeps moving while the rectangle holds on a line.
        cursor = QPointF(centre.x() + e * travel, centre.y());
        if (Result<void> r = recorder.append(photograph(cursor), 1); !r)
            co_return r.error();
    }
    // The left edge must be exactly 0, proving the snap moved the rectangle flush with the image's
    // left edge.
    if (stored.x() != 0)
        co_return Error{QStringLiteral("snap did not land flush: minX ") + DemoMath::shortestDecimal(stored.x())};
    if (Result<void> r = recorder.append(photograph(cursor), 12); !r)
        co_return r.error();

    // The commit turns the pending rectangle into the document's new base, so the next render is
    // the cropped picture.
    document->crop(stored);
    const std::optional<QImage> committed = ImageCompositor::render(*document);
    if (!committed || committed->isNull())
        co_return Error{QStringLiteral("composite (after) returned nil")};
    const QSizeF c = pointSize(*committed);
    // Fits the crop inside the frame, centred. A 746.67 × 420 crop gives s = min(1.4286, 1.2857) =
    // 1.2857 and fits at (0, 30, 960, 540).
    const double s = std::min(kHeight / c.height(), kWidth / c.width());
    const QRectF fitted((kWidth - c.width() * s) / 2, (kHeight - c.height() * s) / 2, c.width() * s, c.height() * s);

    auto zoomed = [&](const QRectF& z) -> Result<QImage> {
        Result<DemoDraw::Frame> frame = DemoDraw::Frame::make(kWidth, kHeight);
        if (!frame)
            return frame.error();
        QPainter painter(&frame->image());
        DemoDraw::prepare(painter);
        // The dark fill shows in the letterbox bands around the fitted picture.
        painter.fillRect(QRectF(0, 0, kWidth, kHeight), QColor::fromRgbF(0.09f, 0.09f, 0.09f));
        DemoDraw::drawScaled(painter, *committed, z);
        painter.end();
        return frame->makeImage();
    };
    for (int i = 1; i <= 9; ++i) {
        const double e = easeInOut(i / 9.0);
        auto lerp = [e](double a, double b) { return a + e * (b - a); };
        // Interpolates from the crop's place on the image to the fitted rectangle, so the cropped
        // picture grows from where it was cut.
        const QRectF z(lerp(stored.x(), fitted.x()), lerp(stored.y(), fitted.y()), lerp(stored.width(), fitted.width()),
                       lerp(stored.height(), fitted.height()));
        if (Result<void> r = recorder.append(zoomed(z), 1); !r)
            co_return r.error();
    }
    // The closing hold shows the committed crop at its fitted size.
    if (Result<void> r = recorder.append(zoomed(fitted), 26); !r)
        co_return r.error();

    co_return co_await recorder.finish();
}

} // namespace zandrel::proofs::CropDemo
