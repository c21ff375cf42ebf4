/*
 * Table-driven tests of the crop-geometry helpers: point snapping, whole-rectangle snap offsets,
 * handle-driven resizing with an optional aspect ratio, and ratio fitting of an existing crop.
 * Each case carries a name that SCOPED_TRACE attaches to any failure, and most cases measure
 * against one 800 x 600 image. The resize tests also check a property across every handle: a
 * ratio-locked crop stays inside the image.
 */
#include "model/CropGeometry.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;

namespace {

const QSizeF image800(800, 600);

// Compares component by component within eps and prints the whole actual rect on a miss, because
// resize and fit results are computed in floating point.
void expectRectNear(const QRectF& actual, const QRectF& expected, double eps = 1e-9)
{
    EXPECT_NEAR(actual.x(), expected.x(), eps) << ::testing::PrintToString(actual);
    EXPECT_NEAR(actual.y(), expected.y(), eps) << ::testing::PrintToString(actual);
    EXPECT_NEAR(actual.width(), expected.width(), eps) << ::testing::PrintToString(actual);
    EXPECT_NEAR(actual.height(), expected.height(), eps) << ::testing::PrintToString(actual);
}

} // namespace

TEST(CropGeometry, SnapPointToEdgesAndCentreWithinTheThreshold)
{
    struct Case {
        const char* name;
        QPointF point;
        QSizeF size;
        QPointF expected;
    };
    // With threshold 6, each coordinate snaps to 0, the centre or the full size when it is at most
    // 6 away. For example, 3 snaps to 0 and 297 snaps to the centre 300. In a size of 10, x 2.5 is
    // 2.5 from both 0 and 5, and the later candidate, the centre, is the one that wins.
    const Case cases[] = {
        {"near_left_and_centre", {3, 297}, image800, {0, 300}},
        {"x_near_centre", {405, 10}, image800, {400, 10}},
        {"threshold_inclusive", {6, 100}, image800, {0, 100}},
        {"just_beyond_threshold", {7, 100}, image800, {7, 100}},
        {"tie_later_candidate_wins", {2.5, 9}, {10, 10}, {5, 10}},
        {"far_edge_from_outside", {804, 603}, image800, {800, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snapPoint(c.point, c.size, 6), c.expected);
    }
}

TEST(CropGeometry, SnapOffsetPicksTheSmallestCorrection)
{
    struct Case {
        const char* name;
        QRectF rect;
        QSizeF size;
        QSizeF expected;
    };
    // The rect's near edge, centre and far edge are each tried against the image's edges and
    // centre, and the smallest shift wins. For far_edge, y 595 + 3 = 598, so the shift is +2. A
    // negative width is standardised first, so x 104 with width -100 becomes 4..104, giving -4.
    const Case cases[] = {
        {"near_edge", {4, 100, 200, 100}, image800, {-4, 0}},
        // Near edge needs -4, centre +4: equal magnitude, the centre wins.
        {"centre_beats_near_on_tie", {4, 0, 84, 10}, {100, 100}, {4, 0}},
        // Near -3, far +3, centre 0.
        {"centre_zero_wins", {3, 0, 94, 10}, {100, 100}, {0, 0}},
        {"far_edge", {100, 595, 300, 3}, image800, {0, 2}},
        {"nothing_close", {100, 100, 100, 100}, image800, {0, 0}},
        {"negative_size_standardised", {104, 200, -100, -100}, image800, {-4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(snapOffset(c.rect, c.size, 6), c.expected);
    }
}

TEST(CropGeometry, ResizeCropKeepsTheRatioInsideTheImage)
{
    struct Case {
        const char* name;
        ResizeHandle handle;
        QPointF point;
        std::optional<double> ratio;
        QRectF expected;
    };
    // A missing, zero, negative or NaN ratio all give the freeform result.
    const auto free = std::nullopt;
    // For square_limited_below_anchor, dragging to (800, 200) asks for 700 x 100. The larger side,
    // 700, is wanted, but only 600 - 100 = 500 fits below the anchor, so the result is 500 x 500.
    // For ratio2_top_edge, the top moves to 40, so the height is 160 and the width 320, centred on
    // x 200, giving x 40.
    const Case cases[] = {
        {"free_corner", ResizeHandle::bottomRight, {350, 250}, free, {100, 100, 250, 150}},
        {"free_corner_past_anchor_flips", ResizeHandle::bottomRight, {50, 50}, free, {50, 50, 50, 50}},
        {"free_corner_point_clamped", ResizeHandle::bottomRight, {900, 700}, free, {100, 100, 700, 500}},
        {"free_edge", ResizeHandle::leftCenter, {20, 130}, free, {20, 100, 280, 100}},
        {"square_larger_demand_wins", ResizeHandle::bottomRight, {400, 250}, 1.0, {100, 100, 300, 300}},
        {"square_limited_below_anchor", ResizeHandle::bottomRight, {800, 200}, 1.0, {100, 100, 500, 500}},
        {"square_topLeft_limited_above", ResizeHandle::topLeft, {50, 80}, 1.0, {100, 0, 200, 200}},
        {"ratio2_right_edge", ResizeHandle::rightCenter, {500, 130}, 2.0, {100, 50, 400, 200}},
        {"ratio2_right_edge_limited", ResizeHandle::rightCenter, {800, 130}, 2.0, {100, 0, 600, 300}},
        {"ratio2_top_edge", ResizeHandle::topCenter, {200, 40}, 2.0, {40, 40, 320, 160}},
        {"ratio2_top_edge_dragged_below_bottom", ResizeHandle::topCenter, {200, 260}, 2.0, {140, 140, 120, 60}},
        // Mirrored 400 above the fixed bottom edge, which has only 200 of room.
        {"ratio2_top_edge_mirrored_beyond_the_room", ResizeHandle::topCenter, {200, 600}, 2.0, {0, 0, 400, 200}},
        {"zero_ratio_is_freeform", ResizeHandle::leftCenter, {20, 130}, 0.0, {20, 100, 280, 100}},
        {"negative_ratio_is_freeform", ResizeHandle::bottomRight, {350, 250}, -1.0, {100, 100, 250, 150}},
        {"nan_ratio_is_freeform", ResizeHandle::bottomRight, {350, 250}, std::nan(""), {100, 100, 250, 150}},
        {"ratio_corner_onto_anchor_collapses", ResizeHandle::bottomRight, {100, 100}, 1.0, {100, 100, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same 200 x 100 crop at (100, 100).
        expectRectNear(resizeCrop({100, 100, 200, 100}, c.handle, c.point, c.ratio, image800), c.expected);
    }
}

TEST(CropGeometry, ResizeCropNeverLeavesTheImageWithARatio)
{
    const QRectF start(100, 100, 200, 100);
    for (ResizeHandle h : allResizeHandles) {
        // Points far outside the image in three directions, plus one inside, for every handle.
        for (const QPointF p : {QPointF(-500, -500), QPointF(2000, 2000), QPointF(-500, 2000), QPointF(400, 300)}) {
            const QRectF r = resizeCrop(start, h, p, 16.0 / 9.0, image800);
            SCOPED_TRACE(::testing::PrintToString(r));
            EXPECT_GE(r.x(), -1e-9);
            EXPECT_GE(r.y(), -1e-9);
            EXPECT_LE(r.x() + r.width(), 800 + 1e-9);
            EXPECT_LE(r.y() + r.height(), 600 + 1e-9);
            // A collapsed crop has no ratio to check and would divide by zero.
            if (r.height() > 0) {
                EXPECT_NEAR(r.width() / r.height(), 16.0 / 9.0, 1e-9);
            }
        }
    }
}

TEST(CropGeometry, AspectFitKeepsAreaAndCentreThenFits)
{
    // The area is kept: 400 x 100 = 40000 becomes 200 x 200 around the centre (300, 150). At 16:9
    // the full image would need about 924 x 520, so it is shrunk to 800 x 450 and centred
    // vertically at y 75.
    expectRectNear(aspectFitCropRect(1.0, {100, 100, 400, 100}, image800), {200, 50, 200, 200});
    expectRectNear(aspectFitCropRect(16.0 / 9.0, {0, 0, 800, 600}, image800), {0, 75, 800, 450});
    // 115.47 x 86.60, centred at (750, 550), pushed left to stay inside.
    expectRectNear(aspectFitCropRect(4.0 / 3.0, {700, 500, 100, 100}, image800), {684.53, 506.70, 115.47, 86.60}, 0.01);

    // An empty or negative-width rect and an absent or zero ratio all return the input unchanged.
    const QRectF flat(10, 10, 0, 50);
    EXPECT_EQ(aspectFitCropRect(1.0, flat, image800), flat);
    EXPECT_EQ(aspectFitCropRect(std::nullopt, {1, 2, 3, 4}, image800), QRectF(1, 2, 3, 4));
    EXPECT_EQ(aspectFitCropRect(0.0, {1, 2, 3, 4}, image800), QRectF(1, 2, 3, 4));
    EXPECT_EQ(aspectFitCropRect(1.0, {1, 2, -3, 4}, image800), QRectF(1, 2, -3, 4));
}
