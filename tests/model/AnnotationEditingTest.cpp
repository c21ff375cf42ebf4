/*
 * Checks the editing geometry of annotations: hit testing, moving, resize handles and resizing for
 * each kind held in AnyAnnotation, plus the free functions distanceToSegment, handleRects and
 * resizedRect. Small helpers build each kind from a rectangle or points with one shared id, z
 * index 0 and width 3, so each table row states only shape, probe and expectation. Resizes and
 * moves act on copies, and one test confirms that a moved copy leaves its source untouched.
 */
#include "QtPrinters.h"
#include "model/Annotation.h"
#include "model/AnnotationGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zandrel;

namespace {

// These tests never compare ids, so one value serves every helper.
const QUuid someId = QUuid::createUuid();

// The QRectF's top-left and size pass straight through, so (110, 60, -100, -50) arrives with
// origin (110, 60) and size (-100, -50), not standardised.
AnyAnnotation rect(QRectF r) { return RectangleAnnotation{someId, 0, Qt::red, 3, r.topLeft(), r.size()}; }
AnyAnnotation ellipse(QRectF r) { return EllipseAnnotation{someId, 0, Qt::red, 3, r.topLeft(), r.size()}; }
AnyAnnotation blur(QRectF r) { return BlurAnnotation{someId, 0, Qt::red, 3, r.topLeft(), r.size()}; }
AnyAnnotation highlight(QRectF r)
{
    return HighlightAnnotation{someId, 0, Qt::yellow, 3, r.topLeft(), r.size(), false};
}
AnyAnnotation arrow(QPointF a, QPointF b) { return ArrowAnnotation{someId, 0, Qt::red, 3, a, b}; }
AnyAnnotation line(QPointF a, QPointF b) { return LineAnnotation{someId, 0, Qt::red, 3, a, b}; }
AnyAnnotation freehand(QList<QPointF> pts) { return FreehandAnnotation{someId, 0, Qt::red, 3, std::move(pts)}; }
AnyAnnotation number(QPointF c, double r) { return NumberAnnotation{someId, 0, Qt::red, 3, c, 1, r}; }
AnyAnnotation text(QPointF p, QString s) { return TextAnnotation{someId, 0, Qt::red, 3, p, std::move(s), 24}; }

// One row of the hit-test table: shape, probe point, the tolerance passed to hitTest and whether a
// hit is expected.
struct HitCase {
    const char* name;
    AnyAnnotation annotation;
    QPointF point;
    double tolerance;
    bool hits;
};

} // namespace

// A rectangle's hit zone is the box outset by the tolerance minus the box inset by it. For x
// 10..110 at tolerance 3, x from 7 up to but not including 113 counts, except the interior from 13
// to before 107. A 6-wide box cannot be inset by 3 on each side, so its middle at x 3 hits.
TEST(AnnotationEditing, HitTestOfEveryKind)
{
    const QRectF box(10, 10, 100, 50);
    // With centre (50, 25) and semi-axes 50 and 25, x 95 on the axis gives (45/50)^2 = 0.81, x 94
    // gives 0.7744 and x 105 gives 1.21, straddling the band.
    const QRectF ell(0, 0, 100, 50);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Arrow distances are strict: 5.9 hits and 6 misses, and (106, 0) is exactly 6 from the tip.
    // The probe (92, 7) is 7 from the shaft, so only the shaft counts. In the freehand rows,
    // (10.5, 5) is 0.5 from the vertical segment, and one point forms no segment. The badge
    // reaches 16 + 6, so 21.9 hits and 22 misses.
    const HitCase cases[] = {
        // The outline band of a rectangle, tolerance 3; the far edge of the outset is excluded.
        {"rect_on_left_edge", rect(box), {10, 30}, 3, true},
        {"rect_inside_band", rect(box), {12, 30}, 3, true},
        {"rect_outside_band", rect(box), {8, 30}, 3, true},
        {"rect_interior_past_band", rect(box), {14, 30}, 3, false},
        {"rect_centre", rect(box), {60, 35}, 3, false},
        {"rect_inner_far_edge_is_in_the_band", rect(box), {107, 30}, 3, true},
        {"rect_beyond_outset", rect(box), {6, 30}, 3, false},
        {"rect_just_inside_far_outset", rect(box), {112.9, 30}, 3, true},
        {"rect_far_outset_edge_excluded", rect(box), {113, 30}, 3, false},
        {"rect_negative_size_is_standardised", rect({110, 60, -100, -50}), {12, 30}, 3, true},
        {"rect_negative_size_centre", rect({110, 60, -100, -50}), {60, 35}, 3, false},
        {"rect_too_small_to_inset_hits_in_middle", rect({0, 0, 6, 40}), {3, 20}, 3, true},
        // The ellipse band is [0.8, 1.2] of the normalised squared distance; tolerance unused.
        {"ellipse_on_outline", ellipse(ell), {100, 25}, 6, true},
        {"ellipse_0.81", ellipse(ell), {95, 25}, 6, true},
        {"ellipse_0.7744", ellipse(ell), {94, 25}, 6, false},
        {"ellipse_1.21", ellipse(ell), {105, 25}, 6, false},
        {"ellipse_centre", ellipse(ell), {50, 25}, 6, false},
        {"ellipse_0.7744_big_tolerance", ellipse(ell), {94, 25}, 100, false},
        {"ellipse_1.21_big_tolerance", ellipse(ell), {105, 25}, 100, false},
        {"ellipse_flat_never_hits_centre", ellipse({0, 0, 100, 0}), {50, 0}, 6, false},
        {"ellipse_flat_never_hits_outline", ellipse({0, 0, 100, 0}), {100, 0}, 6, false},
        // Arrow and line: distance to the shaft strictly under the tolerance.
        {"arrow_near_shaft", arrow({0, 0}, {100, 0}), {50, 5.9}, 6, true},
        {"arrow_past_tip", arrow({0, 0}, {100, 0}), {105, 0}, 6, true},
        {"arrow_at_tolerance", arrow({0, 0}, {100, 0}), {50, 6}, 6, false},
        {"arrow_past_tip_at_tolerance", arrow({0, 0}, {100, 0}), {106, 0}, 6, false},
        {"arrow_near_wing_but_far_from_shaft", arrow({0, 0}, {100, 0}), {92, 7}, 6, false},
        {"line_zero_length_near_point", line({5, 5}, {5, 5}), {8, 5}, 6, true},
        {"line_zero_length_far", line({5, 5}, {5, 5}), {11, 5}, 6, false},
        // Freehand: segments between recorded points.
        {"freehand_near_second_segment", freehand({{0, 0}, {10, 0}, {10, 10}}), {10.5, 5}, 1, true},
        {"freehand_inside_the_turn", freehand({{0, 0}, {10, 0}, {10, 10}}), {5, 5}, 1, false},
        {"freehand_single_point", freehand({{0, 0}}), {0, 0}, 6, false},
        {"freehand_empty", freehand({}), {0, 0}, 6, false},
        // Areas: the whole outset rectangle.
        {"blur_centre", blur(box), {60, 35}, 3, true},
        {"blur_far_outset_edge_excluded", blur(box), {113, 30}, 3, false},
        {"highlight_centre", highlight(box), {60, 35}, 3, true},
        {"highlight_near_outset", highlight(box), {7, 7}, 3, true},
        {"highlight_beyond_outset", highlight(box), {6.9, 30}, 3, false},
        // Number: distance to the centre under radius + tolerance.
        {"number_inside_reach", number({100, 100}, 16), {121.9, 100}, 6, true},
        {"number_at_reach", number({100, 100}, 16), {122, 100}, 6, false},
        // Garbage input is a miss, never a crash.
        {"nan_point", rect(box), {nan, nan}, 3, false},
    };
    for (const HitCase& c : cases) {
        // All rows share one EXPECT, so the trace adds the row name to any failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.annotation.hitTest(c.point, c.tolerance), c.hits);
    }
}

TEST(AnnotationEditing, TextIsPickedWithinTheToleranceAroundItsBounds)
{
    const AnyAnnotation t = text({100, 200}, QStringLiteral("Hello\nworld"));
    const QRectF b = t.bounds();
    ASSERT_GT(b.width(), 0);
    // The bounds widened by the tolerance form the hit zone: 2 left of them hits at tolerance 3
    // but not at 1.
    const QPointF justLeft(b.x() - 2, b.y() + b.height() / 2);
    EXPECT_TRUE(t.hitTest(justLeft, 3));
    EXPECT_FALSE(t.hitTest(justLeft, 1));
    EXPECT_TRUE(t.hitTest(b.center(), 0.5));

    // An empty text still has one line to click on, at the left edge.
    const AnyAnnotation empty = text({100, 200}, QString());
    // The empty text's bounds have zero width at x 100, so x 100.5 is 0.5 away and hits, while x
    // 104 is 4 away and misses.
    EXPECT_TRUE(empty.hitTest({100.5, 199}, 3));
    EXPECT_FALSE(empty.hitTest({104, 199}, 3));
}

TEST(AnnotationEditing, DistanceToSegmentClampsToTheEnds)
{
    // Inside the span the distance is perpendicular. Past either end it runs to that end: (13, 4)
    // is a 3-4-5 triangle from (10, 0). A zero-length segment measures to its one point.
    EXPECT_DOUBLE_EQ(distanceToSegment({5, 3}, {0, 0}, {10, 0}), 3);
    EXPECT_DOUBLE_EQ(distanceToSegment({13, 4}, {0, 0}, {10, 0}), 5);
    EXPECT_DOUBLE_EQ(distanceToSegment({-3, -4}, {0, 0}, {10, 0}), 5);
    EXPECT_DOUBLE_EQ(distanceToSegment({3, 4}, {0, 0}, {0, 0}), 5);
}

TEST(AnnotationEditing, MoveTranslatesThePositionFieldsOnly)
{
    // Each kind shifts only its position fields by (5, -2). Size, radius, font size and z index
    // must come through unchanged.
    const QPointF d(5, -2);
    AnyAnnotation r = RectangleAnnotation{someId, 4, Qt::red, 3, {10, 10}, {20, 30}};
    r.move(d);
    EXPECT_EQ(r.as<RectangleAnnotation>()->origin, QPointF(15, 8));
    EXPECT_EQ(r.as<RectangleAnnotation>()->size, QSizeF(20, 30));
    EXPECT_EQ(r.zIndex(), 4);

    AnyAnnotation a = arrow({0, 0}, {10, 10});
    a.move(d);
    EXPECT_EQ(a.as<ArrowAnnotation>()->startPoint, QPointF(5, -2));
    EXPECT_EQ(a.as<ArrowAnnotation>()->endPoint, QPointF(15, 8));

    AnyAnnotation f = freehand({{0, 0}, {1, 1}, {2, 4}});
    f.move(d);
    EXPECT_EQ(f.as<FreehandAnnotation>()->points, (QList<QPointF>{{5, -2}, {6, -1}, {7, 2}}));

    AnyAnnotation empty = freehand({});
    empty.move(d);
    EXPECT_TRUE(empty.as<FreehandAnnotation>()->points.isEmpty());

    AnyAnnotation t = text({1, 1}, QStringLiteral("x"));
    t.move(d);
    EXPECT_EQ(t.as<TextAnnotation>()->position, QPointF(6, -1));
    EXPECT_EQ(t.as<TextAnnotation>()->fontSize, 24);

    AnyAnnotation n = number({100, 100}, 16);
    n.move(d);
    EXPECT_EQ(n.as<NumberAnnotation>()->center, QPointF(105, 98));
    EXPECT_EQ(n.as<NumberAnnotation>()->radius, 16);
}

TEST(AnnotationEditing, MovingACopyLeavesTheOriginalsPointsAlone)
{
    const AnyAnnotation original = freehand({{0, 0}, {1, 1}});
    // QList shares storage between copies until one is written, so this checks that moving the
    // copy detaches its points.
    AnyAnnotation copy = original;
    copy.move({10, 10});
    EXPECT_EQ(original.as<FreehandAnnotation>()->points, (QList<QPointF>{{0, 0}, {1, 1}}));
}

TEST(AnnotationEditing, HandlesAreEightPointSquaresOnScreen)
{
    // Each handle is a square centred on a corner or edge midpoint. Here the side is 4, so topLeft
    // at (10, 20) gives (8, 18, 4, 4).
    const HandleMap h = rect({10, 20, 100, 50}).handles(2);
    ASSERT_EQ(h.size(), 8u);
    EXPECT_EQ(h.at(ResizeHandle::topLeft), QRectF(8, 18, 4, 4));
    EXPECT_EQ(h.at(ResizeHandle::bottomCenter), QRectF(58, 68, 4, 4));
    EXPECT_EQ(h.at(ResizeHandle::rightCenter), QRectF(108, 43, 4, 4));
    EXPECT_EQ(ellipse({0, 0, 10, 10}).handles(1).size(), 8u);
    EXPECT_EQ(blur({0, 0, 10, 10}).handles(1).size(), 8u);
    EXPECT_EQ(highlight({0, 0, 10, 10}).handles(1).size(), 8u);

    // Centred on the standardised rectangle's points.
    const HandleMap flipped = handleRects({110, 70, -100, -50}, 4);
    // (110, 70, -100, -50) standardises to (10, 20, 100, 50), so the handles sit where the
    // unflipped rectangle's would.
    EXPECT_EQ(flipped.at(ResizeHandle::topLeft), QRectF(8, 18, 4, 4));
    EXPECT_EQ(flipped.at(ResizeHandle::bottomRight), QRectF(108, 68, 4, 4));
    EXPECT_EQ(flipped.at(ResizeHandle::topRight), QRectF(108, 18, 4, 4));
    EXPECT_EQ(flipped.at(ResizeHandle::bottomLeft), QRectF(8, 68, 4, 4));
    EXPECT_EQ(flipped.at(ResizeHandle::topCenter), QRectF(58, 18, 4, 4));
    EXPECT_EQ(flipped.at(ResizeHandle::leftCenter), QRectF(8, 43, 4, 4));
}

TEST(AnnotationEditing, KindsWithoutHandlesIgnoreResize)
{
    // These kinds report no handles, and resizing them leaves their bounds unchanged.
    const AnyAnnotation kinds[] = {arrow({0, 0}, {10, 10}), line({0, 0}, {10, 10}), freehand({{0, 0}, {5, 5}}),
                                   text({0, 0}, QStringLiteral("a")), number({5, 5}, 10)};
    for (const AnyAnnotation& k : kinds) {
        SCOPED_TRACE(static_cast<int>(k.kind()));
        EXPECT_TRUE(k.handles(1).empty());
        AnyAnnotation resized = k;
        resized.resize(ResizeHandle::bottomRight, {500, 500});
        EXPECT_EQ(resized.bounds(), k.bounds());
    }
}

TEST(AnnotationEditing, ResizeOfAreaKindsGoesThroughResizedRect)
{
    const AnyAnnotation kinds[] = {rect({0, 0, 100, 100}), ellipse({0, 0, 100, 100}), blur({0, 0, 100, 100}),
                                   highlight({0, 0, 100, 100})};
    // Taken by value so each kind is resized in its own copy. Dragging topLeft of (0, 0, 100, 100)
    // to (150, 50) crosses the right edge, flipping to x 100..150 and y 50..100.
    for (AnyAnnotation k : kinds) {
        SCOPED_TRACE(static_cast<int>(k.kind()));
        k.resize(ResizeHandle::topLeft, {150, 50});
        EXPECT_EQ(k.bounds(), QRectF(100, 50, 50, 50));
    }
}

TEST(AnnotationEditing, ResizedRectMovesTheNamedEdgesAndFlips)
{
    struct Case {
        const char* name;
        QRectF rect;
        ResizeHandle handle;
        QPointF point;
        QRectF expected;
    };
    const QRectF r(0, 0, 100, 100);
    // Edge handles use one coordinate of the point, corners both. An edge dragged past its
    // opposite swaps with it: leftCenter to x 120 leaves 100..120. The negative input is
    // standardised to (0, 0, 100, 100) before the drag.
    const Case cases[] = {
        {"bottomRight", r, ResizeHandle::bottomRight, {150, 120}, {0, 0, 150, 120}},
        {"topCenter_ignores_x", r, ResizeHandle::topCenter, {30, -20}, {0, -20, 100, 120}},
        {"leftCenter_past_right_flips", r, ResizeHandle::leftCenter, {120, 40}, {100, 0, 20, 100}},
        {"topLeft_past_both", r, ResizeHandle::topLeft, {150, 50}, {100, 50, 50, 50}},
        // The handle is not remembered: on the flipped rectangle topLeft names its other corner.
        {"topLeft_again_after_flip", {100, 50, 50, 50}, ResizeHandle::topLeft, {160, 50}, {150, 50, 10, 50}},
        {"topRight", r, ResizeHandle::topRight, {80, 10}, {0, 10, 80, 90}},
        {"bottomLeft", r, ResizeHandle::bottomLeft, {10, 80}, {10, 0, 90, 80}},
        {"bottomCenter", r, ResizeHandle::bottomCenter, {999, 40}, {0, 0, 100, 40}},
        {"rightCenter", r, ResizeHandle::rightCenter, {60, 999}, {0, 0, 60, 100}},
        {"negative_input_standardised_first",
         {100, 100, -100, -100},
         ResizeHandle::bottomRight,
         {150, 120},
         {0, 0, 150, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(resizedRect(c.rect, c.handle, c.point), c.expected);
    }
}
