/*
 * Checks the rectangle rules of Geometry: point tests are half-open, rectangle tests are closed,
 * and a rectangle given with a negative size is handled as the same rectangle with a positive one.
 */
#include "base/Geometry.h"

#include <gtest/gtest.h>

using namespace zandrel;

TEST(Geometry, PointContainmentIsHalfOpenOnTheStandardisedRectangle)
{
    const QRectF r(10, 10, 100, 50);
    EXPECT_TRUE(Geometry::containsPoint(r, {10, 10}));
    EXPECT_TRUE(Geometry::containsPoint(r, {109.999, 59.999}));
    EXPECT_FALSE(Geometry::containsPoint(r, {110, 30}));
    EXPECT_FALSE(Geometry::containsPoint(r, {50, 60}));
    // Same rectangle given with a negative size.
    const QRectF neg(110, 60, -100, -50);
    EXPECT_TRUE(Geometry::containsPoint(neg, {10, 10}));
    EXPECT_FALSE(Geometry::containsPoint(neg, {110, 60}));
    // A zero-size rectangle holds no point, not even its own corner.
    EXPECT_FALSE(Geometry::containsPoint(QRectF(5, 5, 0, 0), {5, 5}));
}

TEST(Geometry, RectangleContainmentIsClosed)
{
    const QRectF display(0, 0, 1920, 1080);
    EXPECT_TRUE(Geometry::containsRect(display, display));
    EXPECT_TRUE(Geometry::containsRect(display, QRectF(1820, 980, 100, 100)));
    // The right edge 1820.5 + 100 = 1920.5 lies past the display's 1920.
    EXPECT_FALSE(Geometry::containsRect(display, QRectF(1820.5, 980, 100, 100)));
    EXPECT_TRUE(Geometry::containsRect(display, QRectF(1920, 1080, -100, -100)));
}

TEST(Geometry, InsetIntersectionAndIntegralFollowTheRectangleRules)
{
    EXPECT_EQ(*Geometry::insetBy(QRectF(10, 10, 100, 50), -3, -3), QRectF(7, 7, 106, 56));
    // Insetting a width of 5 by 3 on each side leaves -1, so there is no rectangle; a width of 6
    // leaves 0, which still counts.
    EXPECT_FALSE(Geometry::insetBy(QRectF(0, 0, 5, 50), 3, 3).has_value());
    EXPECT_EQ(*Geometry::insetBy(QRectF(0, 0, 6, 50), 3, 3), QRectF(3, 3, 0, 44));

    EXPECT_EQ(*Geometry::intersection(QRectF(-20, -10, 100, 100), QRectF(0, 0, 400, 300)), QRectF(0, 0, 80, 90));
    EXPECT_FALSE(Geometry::intersection(QRectF(500, 500, 10, 10), QRectF(0, 0, 400, 300)).has_value());
    // Rectangles that only touch give a zero-width result rather than none.
    EXPECT_EQ(*Geometry::intersection(QRectF(400, 0, 10, 10), QRectF(0, 0, 400, 300)), QRectF(400, 0, 0, 10));

    // Edges move outward: left and top take the floor, right and bottom the ceiling, so 10.2..10.4
    // becomes 10..11 and 0.5..9.9 becomes 0..10.
    EXPECT_EQ(Geometry::integral(QRectF(10.2, 0.5, 0.2, 9.4)), QRectF(10, 0, 1, 10));
    EXPECT_EQ(Geometry::integral(QRectF(-0.5, -1.5, 1.0, 1.0)), QRectF(-1, -2, 2, 2));
    EXPECT_EQ(Geometry::integral(QRectF(3, 4, -2, -2)), QRectF(1, 2, 2, 2));
}

TEST(Geometry, RoundingIsHalfAwayFromZero)
{
    EXPECT_EQ(Geometry::roundHalfAway(0.5), 1.0);
    EXPECT_EQ(Geometry::roundHalfAway(-0.5), -1.0);
    // 2.5 goes to 3, not to the even 2.
    EXPECT_EQ(Geometry::roundHalfAway(2.5), 3.0);
    EXPECT_EQ(Geometry::roundHalfAway(-2.5), -3.0);
    EXPECT_EQ(Geometry::roundHalfAway(20.6), 21.0);
}
