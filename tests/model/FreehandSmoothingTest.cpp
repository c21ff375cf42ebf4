// The pen-stroke pipeline: resampling at equal arc length, the two averaging passes, and the
// spline that starts and ends exactly at the recorded points.
#include "model/FreehandSmoothing.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;

TEST(FreehandSmoothing, ResampleCases)
{
    const struct {
        const char* name;
        QList<QPointF> points;
        double spacing;
        QList<QPointF> expected;
    } cases[] = {
        {"straight_end_reached_exactly", {{0, 0}, {10, 0}}, 2, {{0, 0}, {2, 0}, {4, 0}, {6, 0}, {8, 0}, {10, 0}}},
        {"around_a_corner", {{0, 0}, {3, 0}, {3, 3}}, 2, {{0, 0}, {2, 0}, {3, 1}, {3, 3}}},
        {"single_point", {{4, 5}}, 2, {{4, 5}}},
        {"empty", {}, 2, {}},
        {"short_segment_keeps_end", {{0, 0}, {1, 0}}, 2, {{0, 0}, {1, 0}}},
        {"zero_length_segments_ignored", {{0, 0}, {0, 0}, {4, 0}, {4, 0}}, 2, {{0, 0}, {2, 0}, {4, 0}}},
        {"carried_distance_spans_points", {{0, 0}, {1.5, 0}, {3, 0}, {4.5, 0}}, 2, {{0, 0}, {2, 0}, {4, 0}, {4.5, 0}}},
        {"zero_spacing_unchanged", {{0, 0}, {5, 0}}, 0, {{0, 0}, {5, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QPointF> r = resample(c.points, c.spacing);
        ASSERT_EQ(r.size(), c.expected.size());
        for (qsizetype i = 0; i < r.size(); ++i) {
            EXPECT_NEAR(r[i].x(), c.expected[i].x(), 1e-9) << i;
            EXPECT_NEAR(r[i].y(), c.expected[i].y(), 1e-9) << i;
        }
    }
}

TEST(FreehandSmoothing, FewPointsAreNeitherResampledNorAveraged)
{
    const QList<QPointF> two{{0, 0}, {40, 3}};
    EXPECT_EQ(smoothedPoints(two), two);
    // Three points resampling to fewer than five are resampled but not averaged.
    EXPECT_EQ(smoothedPoints({{0, 0}, {3, 0}, {3, 3}}), (QList<QPointF>{{0, 0}, {2, 0}, {3, 1}, {3, 3}}));
    // A two-point stroke is one straight cubic: its control points lie on the segment.
    const QPainterPath path = smoothPath(two);
    ASSERT_EQ(path.elementCount(), 4);
    for (int i = 1; i < 4; ++i)
        EXPECT_NEAR(path.elementAt(i).y, 3.0 * path.elementAt(i).x / 40.0, 1e-9);
}

TEST(FreehandSmoothing, TwoAveragingPassesOverWindowsOfSeven)
{
    // An L resamples to 11 points 2 apart; the expected points are two passes of the 7-point
    // window (cut off at the ends), worked out by hand in fractions.
    const QList<QPointF> s = smoothedPoints({{0, 0}, {10, 0}, {10, 10}});
    const QList<QPointF> expected{
        {0, 0},
        {153.0 / 35, 8.0 / 35},
        {211.0 / 42, 10.0 / 21},
        {275.0 / 49, 40.0 / 49},
        {7, 10.0 / 7},
        {55.0 / 7, 15.0 / 7},
        {60.0 / 7, 3},
        {450.0 / 49, 215.0 / 49},
        {200.0 / 21, 209.0 / 42},
        {342.0 / 35, 197.0 / 35},
        {10, 10},
    };
    ASSERT_EQ(s.size(), expected.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        EXPECT_NEAR(s[i].x(), expected[i].x(), 1e-9) << i;
        EXPECT_NEAR(s[i].y(), expected[i].y(), 1e-9) << i;
    }
}

TEST(FreehandSmoothing, PathStartsAndEndsAtTheRecordedPoints)
{
    QList<QPointF> wiggle;
    for (int i = 0; i < 200; ++i)
        wiggle.append({0.37 + i * 1.3, 10.11 + 6 * std::sin(i * 0.4)});
    const struct {
        const char* name;
        QList<QPointF> points;
    } cases[] = {
        {"two_points", {{1.1, 2.2}, {30.3, -4.4}}},
        {"three_points", {{0.3, 0.7}, {10.9, 0.1}, {10.2, 9.93}}},
        {"wiggle", wiggle},
        {"closed_loop", {{5, 5}, {25, 5}, {25, 25}, {5, 25}, {5, 5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QPainterPath path = smoothPath(c.points);
        ASSERT_GT(path.elementCount(), 1);
        EXPECT_EQ(QPointF(path.elementAt(0)), c.points.front());
        EXPECT_EQ(path.currentPosition(), c.points.back());
    }
    EXPECT_TRUE(smoothPath({}).isEmpty());
}

TEST(FreehandSmoothing, CollinearPointsStayOnTheirLine)
{
    QList<QPointF> points;
    for (int i = 0; i <= 50; ++i)
        points.append({3.0 * i, 1.0 + 1.5 * i}); // y = 1 + x / 2
    const QPainterPath path = smoothPath(points);
    for (int i = 0; i < path.elementCount(); ++i)
        EXPECT_NEAR(path.elementAt(i).y, 1.0 + path.elementAt(i).x / 2.0, 1e-9) << i;
}
