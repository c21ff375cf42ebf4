// The real selection overlay driven in-process as the hero demo drives it: shown over the main
// screen, found by its level marker, photographed before, during and after a drag of synthesised
// mouse events, and reporting the rectangle that was dragged.
#include "capture/AreaSelectionOverlay.h"
#include "proofs/HeroDemo.h"
#include "proofs/HeroScript.h"
#include "support/Awaited.h"
#include "support/PixelCompare.h"
#include "support/TestSupport.h"
#include "support/X11ScreenTest.h"

#include <QGuiApplication>
#include <QScreen>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <optional>

using namespace zandrel;
using namespace zandrel::proofs;

namespace {

const QColor kPage(128, 128, 128);

class HeroOverlayX11 : public test::x11::X11ScreenTest {
protected:
    void SetUp() override
    {
        X11ScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        screen = QGuiApplication::primaryScreen();
        if (!HeroDemo::checkScreenSize(screen->geometry().size()).ok())
            GTEST_SKIP() << "the screen is smaller than the 1280 x 800 stage";
        dpr = screen->devicePixelRatio();
        backdrop = QImage((QSizeF(screen->geometry().size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        backdrop.fill(kPage);
        backdrop.setDevicePixelRatio(dpr);
    }

    // The drive's result once the event loop has delivered it.
    Result<QRectF> drive(const HeroDemo::OverlayScenes& scenes)
    {
        return test::awaited(HeroDemo::driveOverlay(*source, backdrop, scenes), 15'000);
    }

    // Device pixels of a snapshot from a stage rectangle in points.
    QRect devicePixels(const QRectF& stage) const
    {
        return QRect(int(stage.x() * dpr), int(stage.y() * dpr), int(stage.width() * dpr), int(stage.height() * dpr));
    }

    // A stage point of a snapshot, at the snapshot's density.
    QColor at(const QImage& snapshot, QPointF stagePoint) const
    {
        return test::pixel(snapshot, int(stagePoint.x() * dpr), int(stagePoint.y() * dpr));
    }

    QScreen* screen = nullptr;
    double dpr = 1;
    QImage backdrop;
};

bool near(const QColor& a, const QColor& b) { return test::colorDistance(a, b) <= 3; }

} // namespace

TEST_F(HeroOverlayX11, DragOfSynthesisedEventsSelectsTheDraggedRectangle)
{
    std::optional<QImage> first, middle, last;
    int steps = 0;
    const HeroDemo::OverlayScenes scenes{
        [&](const QImage& s) -> Result<void> {
            first = s;
            return {};
        },
        [&](int i, const QImage& s) -> Result<void> {
            EXPECT_EQ(i, ++steps);
            if (i == 17)
                middle = s;
            return {};
        },
        [&](const QImage& s) -> Result<void> {
            last = s;
            return {};
        },
    };
    const Result<QRectF> measured = drive(scenes);
    ASSERT_TRUE(measured.ok()) << measured.description().toStdString();
    EXPECT_NEAR(measured.value().x(), 360, 0.01);
    EXPECT_NEAR(measured.value().y(), 200, 0.01);
    EXPECT_NEAR(measured.value().width(), 560, 0.01);
    EXPECT_NEAR(measured.value().height(), 350, 0.01);
    EXPECT_TRUE(HeroDemo::verifyOverlayRect(measured.value()).ok());
    EXPECT_EQ(steps, HeroScript::kDragSteps);
    EXPECT_EQ(HeroDemo::findSelectionOverlay(), nullptr) << "dismissed after its result";

    ASSERT_TRUE(first && middle && last);
    EXPECT_EQ(first->size(), QSize(int(1280 * dpr), int(800 * dpr)));
    // Before the drag: the page dimmed everywhere, no selection.
    const QColor dimmed = at(*first, {500, 340});
    EXPECT_LT(dimmed.red(), 70) << dimmed.name().toStdString();
    EXPECT_TRUE(near(at(*first, {100, 100}), dimmed));
    // Half way (640, 425): the selection's inside shows the page undimmed, the outside stays dim,
    // the dashed white outline runs along its top edge and the size label stands above it.
    EXPECT_TRUE(near(at(*middle, {500, 340}), kPage)) << at(*middle, {500, 340}).name().toStdString();
    EXPECT_TRUE(near(at(*middle, {700, 340}), dimmed));
    // The outline's row: the points 360 to 640 along y = 250, one device row through its middle.
    const QRect edge = devicePixels({360, 250.5, 280, 1 / dpr});
    const int white = test::countPixels(*middle, edge, [](QRgb c) { return QColor(c).lightness() > 230; });
    EXPECT_GT(white, edge.width() / 4) << "dashes along the top edge";
    EXPECT_LT(white, edge.width() * 3 / 4) << "dashes, not a solid line";
    const int label = test::countPixels(*middle, devicePixels({440, 225, 120, 23}),
                                        [](QRgb c) { return QColor(c).lightness() > 200; });
    EXPECT_GT(label, 20 * dpr * dpr) << "the size label's text above the selection";
    // After the last step the selection reaches (920, 600).
    EXPECT_TRUE(near(at(*last, {915, 595}), kPage));
    EXPECT_TRUE(near(at(*last, {925, 605}), dimmed));
}

TEST_F(HeroOverlayX11, FailingSceneEndsTheDriveAndTakesTheOverlayDown)
{
    const HeroDemo::OverlayScenes scenes{
        [](const QImage&) -> Result<void> { return {}; },
        [](int i, const QImage&) -> Result<void> {
            if (i == 5)
                return Error{QStringLiteral("frame refused to rasterise")};
            return {};
        },
        [](const QImage&) -> Result<void> { return {}; },
    };
    const Result<QRectF> result = drive(scenes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.description(), QStringLiteral("frame refused to rasterise"));
    test::spin(50);
    EXPECT_EQ(HeroDemo::findSelectionOverlay(), nullptr);
}
