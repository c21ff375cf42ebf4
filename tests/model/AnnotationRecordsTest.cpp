/*
 * Checks derived record geometry: arrow head length and bounds padding by length and stroke width,
 * the bounds each kind reports, text bounds built from TextMetrics line height and baseline
 * offset, the resolved font, and that setZIndex changes only the z index.
 */
#include "model/Annotation.h"
#include "model/TextMetrics.h"

#include <QFontInfo>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;

namespace {

ArrowAnnotation arrow(QPointF a, QPointF b, double width)
{
    return ArrowAnnotation{QUuid::createUuid(), 0, Qt::red, width, a, b};
}

// Expected head length and the padding that bounds adds on every side, for a horizontal arrow.
struct ArrowCase {
    const char* name;
    double length;
    double width;
    double head;
    double pad;
};

} // namespace

TEST(AnnotationRecords, ArrowHeadLengthAndPadding)
{
    // A short arrow caps the head, so length 10 at width 3 gives 6. A coincident arrow has no
    // head, and its box is a 28-square around the point.
    const ArrowCase cases[] = {
        {"length100_width2", 100, 2, 10, 10},
        {"length100_width8", 100, 8, 36, 26},
        {"length10_width3", 10, 3, 6, 10},
        {"coincident_width14", 0, 14, 0, 14},
    };
    for (const ArrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ArrowAnnotation a = arrow({50, 40}, {50 + c.length, 40}, c.width);
        EXPECT_DOUBLE_EQ(a.headLength(), c.head);
        const QRectF b = a.bounds();
        // The box is the segment's box grown by pad on each side, so a horizontal arrow is 2 x pad
        // tall.
        EXPECT_DOUBLE_EQ(b.x(), 50 - c.pad);
        EXPECT_DOUBLE_EQ(b.y(), 40 - c.pad);
        EXPECT_DOUBLE_EQ(b.width(), c.length + 2 * c.pad);
        EXPECT_DOUBLE_EQ(b.height(), 2 * c.pad);
    }
}

TEST(AnnotationRecords, BoundsOfEachKind)
{
    const QUuid id = QUuid::createUuid();
    // Reversed endpoints are normalised, and unlike the arrow the width 9 adds nothing.
    EXPECT_EQ(AnyAnnotation(LineAnnotation{id, 0, Qt::red, 9, {30, 20}, {10, 20}}).bounds(), QRectF(10, 20, 20, 0));
    EXPECT_EQ(AnyAnnotation(NumberAnnotation{id, 0, Qt::red, 3, {100, 50}, 1, 16}).bounds(), QRectF(84, 34, 32, 32));
    // Stored exactly, negative sizes left alone.
    EXPECT_EQ(AnyAnnotation(BlurAnnotation{id, 0, Qt::red, 3, {10, 10}, QSizeF(-5, 4)}).bounds(),
              QRectF(10, 10, -5, 4));
    // Freehand bounds span the points: zero at the origin when empty, zero-size at a lone point,
    // and x -2..4 by y 1..9 for three.
    EXPECT_EQ(AnyAnnotation(FreehandAnnotation{id, 0, Qt::red, 3, {}}).bounds(), QRectF(0, 0, 0, 0));
    EXPECT_EQ(AnyAnnotation(FreehandAnnotation{id, 0, Qt::red, 3, {{4, 5}}}).bounds(), QRectF(4, 5, 0, 0));
    EXPECT_EQ(AnyAnnotation(FreehandAnnotation{id, 0, Qt::red, 3, {{4, 5}, {-2, 9}, {1, 1}}}).bounds(),
              QRectF(-2, 1, 6, 8));
}

TEST(AnnotationRecords, TextBoundsCountEveryLineIncludingEmptyOnes)
{
    const double size = 24;
    const double lh = TextMetrics::lineHeight(size);
    const double base = TextMetrics::baselineOffset(size);
    ASSERT_GT(lh, size);
    ASSERT_GT(base, 0);
    ASSERT_LT(base, lh);

    const TextAnnotation empty{QUuid::createUuid(), 0, Qt::red, 3, {100, 200}, QString(), size};
    // An empty text still takes one line, topped at y minus the baseline offset.
    EXPECT_EQ(empty.bounds(), QRectF(100, 200 - base, 0, lh));

    const TextAnnotation three{QUuid::createUuid(), 0, Qt::red, 3, {100, 200}, QStringLiteral("a\n\nb"), size};
    EXPECT_DOUBLE_EQ(three.bounds().height(), 3 * lh);
    EXPECT_GT(three.bounds().width(), 0);

    const TextAnnotation trailing{QUuid::createUuid(), 0, Qt::red, 3, {0, 0}, QStringLiteral("wide line\n"), size};
    // The trailing newline adds an empty line, and the width is that of the widest line.
    EXPECT_DOUBLE_EQ(trailing.bounds().height(), 2 * lh);
    EXPECT_DOUBLE_EQ(trailing.bounds().width(), TextMetrics::lineWidth(QStringLiteral("wide line"), size));
}

TEST(AnnotationRecords, TextFaceIsInterMediumAtTheSizeInLogicalPixels)
{
    const QFont f = TextMetrics::font(24);
    EXPECT_EQ(QFontInfo(f).family(), QStringLiteral("Inter"));
    // A line of M's at size 24 and 48: widths scale with the size, so the size is honoured.
    const double w24 = TextMetrics::lineWidth(QStringLiteral("MMMM"), 24);
    const double w48 = TextMetrics::lineWidth(QStringLiteral("MMMM"), 48);
    EXPECT_NEAR(w48 / w24, 2.0, 0.02);
    // Inter's M advance is about 0.86 em: 4 M's at 24 px are ~83 px, not the 110 px of a 32 px font.
    EXPECT_NEAR(w24, 4 * 0.86 * 24, 8);
}

TEST(AnnotationRecords, SetZIndexChangesOnlyTheZIndexAndIdentityIsTheId)
{
    const QUuid id = QUuid::createUuid();
    AnyAnnotation a(TextAnnotation{id, 3, Qt::blue, 2, {5, 6}, QStringLiteral("hi"), 18});
    a.setZIndex(42);
    ASSERT_EQ(a.kind(), AnyAnnotation::Kind::text);
    const TextAnnotation* t = a.as<TextAnnotation>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->zIndex, 42);
    EXPECT_EQ(t->id, id);
    EXPECT_EQ(t->text, QStringLiteral("hi"));
    EXPECT_EQ(t->position, QPointF(5, 6));
    EXPECT_EQ(t->fontSize, 18);

    const AnyAnnotation b(RectangleAnnotation{id, 0, Qt::red, 1, {0, 0}, {1, 1}});
    // id() gives the same value for a text and a rectangle built with one id.
    EXPECT_EQ(a.id(), b.id());
}
