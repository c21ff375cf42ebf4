// The one conversion between the capture code's bottom-left global points and Qt's global
// coordinates, on a primary screen that does not sit at Qt's origin.
#include "capture/ScreenSpace.h"

#include <gtest/gtest.h>

namespace zandrel {
namespace {

struct Case {
    QRectF bottomLeft, qtGlobal;
};

TEST(ScreenSpace, bottomLeftPointsAndQtGlobalCoordinatesTurnIntoEachOther)
{
    // The primary screen: 800 × 600 points with its top-left corner at Qt's (100, 50).
    const QRectF primary(100, 50, 800, 600);
    const Case cases[] = {
        {{0, 0, 800, 600}, {100, 50, 800, 600}}, // the whole screen
        {{10, 20, 30, 40}, {110, 590, 30, 40}}, // 20 above the bottom edge: top at 600 − 60
        {{0, 580, 5, 20}, {100, 50, 5, 20}}, // touching the top edge
        {{-200, -100, 50, 50}, {-100, 700, 50, 50}}, // on a screen below and left of the primary
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScreenSpace::toQtGlobal(c.bottomLeft, primary), c.qtGlobal) << c.bottomLeft.y();
        EXPECT_EQ(ScreenSpace::fromQtGlobal(c.qtGlobal, primary), c.bottomLeft) << c.qtGlobal.y();
    }
}

} // namespace
} // namespace zandrel
