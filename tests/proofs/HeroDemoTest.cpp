// The hero demo's own checks, by their texts (the screen that is too small for the stage, the
// overlay rectangle that strays from what was dragged), and the measured card placed on the stage.
#include "proofs/HeroDemo.h"
#include "proofs/HeroCard.h"

#include <gtest/gtest.h>

#include <limits>

using namespace zandrel;
using namespace zandrel::proofs;

TEST(HeroDemo, ScreenSmallerThanTheStageIsRefusedInShortestDecimals)
{
    EXPECT_TRUE(HeroDemo::checkScreenSize({1280, 800}).ok());
    EXPECT_TRUE(HeroDemo::checkScreenSize({1512, 982}).ok());
    const struct {
        QSizeF size;
        const char* reason;
    } refused[] = {
        {{1279, 800}, "screen (1279.0, 800.0) is smaller than the canvas"},
        {{1024, 768}, "screen (1024.0, 768.0) is smaller than the canvas"},
        {{1280, 799.5}, "screen (1280.0, 799.5) is smaller than the canvas"},
        {{960, 540}, "screen (960.0, 540.0) is smaller than the canvas"},
    };
    for (const auto& c : refused) {
        const Result<void> r = HeroDemo::checkScreenSize(c.size);
        ASSERT_FALSE(r.ok()) << c.reason;
        EXPECT_EQ(r.description().toStdString(), c.reason);
    }
}

TEST(HeroDemo, OverlayRectangleWithinTwoPointsPasses)
{
    for (const QRectF& near : {QRectF(360, 200, 560, 350), QRectF(361.99, 198.01, 558.5, 351.9)})
        EXPECT_TRUE(HeroDemo::verifyOverlayRect(near).ok()) << HeroDemo::rectText(near).toStdString();

    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const QRectF& off : {QRectF(362, 200, 560, 350), QRectF(360, 198, 560, 350), QRectF(360, 200, 558, 350),
                              QRectF(360, 200, 560, 352.5), QRectF(nan, 200, 560, 350)}) {
        const Result<void> r = HeroDemo::verifyOverlayRect(off);
        ASSERT_FALSE(r.ok()) << HeroDemo::rectText(off).toStdString();
        EXPECT_EQ(r.description(),
                  QStringLiteral("overlay measured ") + HeroDemo::rectText(off) +
                      QStringLiteral(", demo drew (360.0, 200.0, 560.0, 350.0)"));
    }
    EXPECT_EQ(HeroDemo::rectText({362, 200, 560, 352.5}), QStringLiteral("(362.0, 200.0, 560.0, 352.5)"));
}

TEST(HeroDemo, TheMeasuredCardComesFromItsContainersBottomLeftOntoTheStage)
{
    // The nominal card is (24, 616, 240, 160) on the stage, top-left; f is given from the
    // container's bottom-left corner.
    EXPECT_EQ(HeroDemo::cardOnStage(QRectF(0, 0, 240, 160)), QRectF(24, 616, 240, 160));
    EXPECT_EQ(HeroDemo::cardOnStage(QRectF(10, 20, 100, 50)), QRectF(34, 706, 100, 50));
    EXPECT_EQ(HeroDemo::cardOnStage(QRectF(-2, 150, 244, 12)), QRectF(22, 614, 244, 12));
}
