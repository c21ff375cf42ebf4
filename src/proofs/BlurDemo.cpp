/*
 * Records the blur demo movie. makeScene crops the backdrop and draws the environment-file window
 * over it, returning the scene and the secret rectangle. record drives one DemoMovieRecorder
 * through fixed phases: an unblurred opening, a 30-step sweep, a hold on the last blurred frame, a
 * 22-step zoom in, a hold, a 12-step zoom out and a closing hold. blurFrame runs a throwaway
 * AnnotationDocument through ImageCompositor for each sweep width. sweepFrame adds the pointer,
 * and zoomFrame magnifies the final frame.
 */
#include "proofs/BlurDemo.h"

#include "base/Image.h"
#include "model/AnnotationDocument.h"
#include "model/Colors.h"
#include "model/ImageCompositor.h"
#include "proofs/DemoDraw.h"
#include "proofs/DemoMath.h"
#include "proofs/DemoMovieRecorder.h"
#include "proofs/DemoPointer.h"
#include "proofs/DemoScene.h"
#include "proofs/ModeFrame.h"
#include "proofs/ProofDrawing.h"

#include <QPainter>
#include <QUuid>

#include <algorithm>

namespace zandrel::proofs::BlurDemo {

namespace {

constexpr double kWidth = 960;
constexpr double kHeight = 600;

} // namespace

Result<Scene> makeScene(const QImage& base)
{
    const QSizeF basePt = pointSize(base);
    // Only the origin scales with the backdrop; a 1440 × 900-point backdrop gives (403.2, 198).
    // The size stays 960 × 600 points.
    const QRectF region(0.28 * basePt.width(), 0.22 * basePt.height(), kWidth, kHeight);
    Result<QImage> backdrop = DemoDraw::crop(base, region, 2 * kWidth, 2 * kHeight);
    if (!backdrop)
        return backdrop.error();

    QImage image = proofImage(QSizeF(kWidth, kHeight), 2);
    if (image.isNull())
        return Error{QStringLiteral("no scene context")};
    // Marks the 1920 × 1200-pixel crop as two pixels per point, matching the scene image made at
    // scale 2.
    backdrop->setDevicePixelRatio(2);
    QRectF secret;
    {
        QPainter painter(&image);
        DemoDraw::prepare(painter);
        painter.drawImage(QRectF(0, 0, kWidth, kHeight), *backdrop);
        secret = DemoScene::envEditorWindow(painter);
    }
    return Scene{image, secret};
}

Result<QImage> blurFrame(const QImage& scene, double width, const QRectF& secret)
{
    AnnotationDocument document(makeImageRef(scene));
    // Widths below one point add no annotation, so the opening frame (width 0) is the bare scene
    // run through the same compositor.
    if (width >= 1)
        document.add(BlurAnnotation{QUuid::createUuid(), 0, SystemColors::plainGray(), 3, secret.topLeft(),
                                    QSizeF(width, secret.height())});
    const std::optional<QImage> flattened = ImageCompositor::render(document);
    if (!flattened || flattened->isNull())
        return Error{QStringLiteral("composite failed at width ") + DemoMath::shortestDecimal(width)};

    Result<DemoDraw::Frame> frame = DemoDraw::Frame::make(kWidth, kHeight);
    if (!frame)
        return frame.error();
    QPainter painter(&frame->image());
    DemoDraw::prepare(painter);
    // The flattened scene is scaled down into the 960 × 600-pixel frame, one pixel per scene
    // point.
    DemoDraw::drawScaled(painter, *flattened, QRectF(0, 0, kWidth, kHeight));
    painter.end();
    return frame->makeImage();
}

Result<QImage> sweepFrame(const QImage& blurred, double width, const QRectF& secret)
{
    Result<DemoDraw::Frame> frame = DemoDraw::Frame::make(kWidth, kHeight);
    if (!frame)
        return frame.error();
    QPainter painter(&frame->image());
    DemoDraw::prepare(painter);
    painter.drawImage(QRectF(0, 0, kWidth, kHeight), blurred);
    const DemoPointer& arrow = DemoPointer::arrow();
    // The hot spot sits on the blur's moving right edge. With the secret's left at 100 and a width
    // of 50, it is at x 150, 8 points above the rectangle's bottom.
    painter.drawImage(arrow.rectAt({secret.left() + width, secret.bottom() - 8}), arrow.image);
    painter.end();
    return frame->makeImage();
}

Result<QImage> zoomFrame(const QImage& source, double zoom, QPointF focus)
{
    Result<DemoDraw::Frame> frame = DemoDraw::Frame::make(kWidth, kHeight);
    if (!frame)
        return frame.error();
    const double w = kWidth * zoom;
    const double h = kHeight * zoom;
    // The focus point stays put, unless that would bare an edge of the frame.
    const double x = std::min(std::max(focus.x() - zoom * focus.x(), kWidth - w), 0.0);
    const double y = std::min(std::max(focus.y() - zoom * focus.y(), kHeight - h), 0.0);
    QPainter painter(&frame->image());
    DemoDraw::prepare(painter);
    painter.drawImage(QRectF(x, y, w, h), source);
    painter.end();
    return frame->makeImage();
}

QCoro::Task<Result<QString>> record(platform::ScreenSource& screen)
{
    using DemoMath::easeInOut;
    Result<QImage> base = co_await DemoDraw::proofBaseImage(screen);
    if (!base)
        co_return base.error();
    Result<Scene> scene = makeScene(*base);
    if (!scene)
        co_return scene.error();
    const QRectF R = scene->secret;
    // The zoom centres 20 points above the middle of the blurred values.
    const QPointF F(R.center().x(), R.center().y() - 20);

    Result<std::unique_ptr<DemoMovieRecorder>> made =
        DemoMovieRecorder::make(proofMode(ModeKind::blurDemo).outputs.front(), QSize(960, 600));
    if (!made)
        co_return made.error();
    DemoMovieRecorder& recorder = **made;

    // The unblurred opening comes first.
    if (Result<void> r = recorder.append(blurFrame(scene->image, 0, R), 26); !r)
        co_return r.error();

    std::optional<QImage> finalFrame;
    for (int k = 1; k <= 30; ++k) {
        // The blur's width grows along easeInOut(k / 30) of the secret rectangle's width.
        const double width = easeInOut(k / 30.0) * R.width();
        Result<QImage> blurred = blurFrame(scene->image, width, R);
        if (!blurred)
            co_return blurred.error();
        // Keeps the last blurred frame without the pointer; the holds and zooms below reuse it.
        if (k == 30)
            finalFrame = *blurred;
        if (Result<void> r = recorder.append(sweepFrame(*blurred, width, R), 1); !r)
            co_return r.error();
    }
    if (!finalFrame)
        co_return Error{QStringLiteral("sweep produced no final export")};

    if (Result<void> r = recorder.append(*finalFrame, 16); !r)
        co_return r.error();
    for (int j = 1; j <= 22; ++j)
        if (Result<void> r = recorder.append(zoomFrame(*finalFrame, 1 + 1.1 * easeInOut(j / 22.0), F), 1); !r)
            co_return r.error();
    if (Result<void> r = recorder.append(zoomFrame(*finalFrame, 2.1, F), 26); !r)
        co_return r.error();
    for (int j = 1; j <= 12; ++j)
        if (Result<void> r = recorder.append(zoomFrame(*finalFrame, 2.1 - 1.1 * easeInOut(j / 12.0), F), 1); !r)
            co_return r.error();
    if (Result<void> r = recorder.append(*finalFrame, 20); !r)
        co_return r.error();

    // The recorder's finish result is the mode's summary or its failure.
    co_return co_await recorder.finish();
}

} // namespace zandrel::proofs::BlurDemo
