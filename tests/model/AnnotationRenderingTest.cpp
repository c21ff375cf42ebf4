// Pixel checks of annotation drawing on real renders: soft shadows at densities 1 and 2, the
// arrow's single shadow and its minimum length, pen caps and joins, text lines, badge digits,
// highlight blending and the blur placeholder.
#include "model/AnnotationRendering.h"
#include "model/Annotation.h"
#include "model/TextMetrics.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace zandrel;

namespace {

const QColor kInk(20, 110, 230);

// A canvas of the given size in points at a pixel density, filled, with the annotation drawn
// through the image-to-pixel scale.
QImage drawn(const AnyAnnotation& annotation, QSize points, double density, QColor fill = Qt::white)
{
    QImage image(static_cast<int>(points.width() * density), static_cast<int>(points.height() * density),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter painter(&image);
    painter.scale(density, density);
    annotation.draw(painter);
    return image;
}

bool blank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                return false;
    return true;
}

QUuid id() { return QUuid::createUuid(); }

} // namespace

// Below a wide band of ink whose lower edge sits on a pixel boundary, the shadow is a gaussian
// edge (sigma = 1 image point = blur / 2) moved one image point down, at alpha 0.32.
TEST(AnnotationRendering, ShadowOffsetAndBlurFollowTheDensity)
{
    // 1.5 (a canvas zoom) moves the shadow by a fraction of a pixel.
    for (const double density : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(density);
        // The stroke's bands span image y 10..30 and 50..70.
        const AnyAnnotation rect = RectangleAnnotation{id(), 0, kInk, 20, {10, 20}, QSizeF(60, 40)};
        const QImage image = drawn(rect, {80, 90}, density);
        const double edge = 70 * density;
        const double offset = 1 * density;
        const double sigma = 1 * density;
        const int x = static_cast<int>(40 * density);
        EXPECT_LE(test::colorDistance(test::pixel(image, x, static_cast<int>(edge) - 1), kInk), 2);
        for (int row = static_cast<int>(edge); row < static_cast<int>(edge + offset + 4 * sigma); ++row) {
            const double centre = row + 0.5;
            const double coverage = 0.5 * std::erfc((centre - edge - offset) / (sigma * std::sqrt(2.0)));
            const double expected = 255.0 * (1.0 - 0.32 * coverage);
            SCOPED_TRACE(row);
            EXPECT_NEAR(qRed(image.pixel(x, row)), expected, 4.0);
        }
        // Nothing above the ink: the shadow falls toward larger image y only (an upward one would
        // still cover 0.32 x 0.98 three points above the top edge).
        EXPECT_GE(qRed(image.pixel(x, static_cast<int>(7 * density))), 254);
    }
}

TEST(AnnotationRendering, ArrowMinimumLengthAndSingleShadow)
{
    const struct {
        const char* name;
        double length;
        bool draws;
    } cases[] = {{"length_0.5", 0.5, false}, {"length_0.6", 0.6, true}, {"coincident", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AnyAnnotation arrow = ArrowAnnotation{id(), 0, kInk, 3, {20, 20}, {20 + c.length, 20}};
        EXPECT_EQ(!blank(drawn(arrow, {40, 40}, 2, Qt::transparent)), c.draws);
    }

    // Width 3, length 100: head 13.5 long, its base 13.5 x cos 30 = 11.7 behind the tip. Just
    // behind the base, on the shaft, a separate shadow of the head would darken the shaft.
    const AnyAnnotation arrow = ArrowAnnotation{id(), 0, kInk, 3, {10, 30}, {110, 30}};
    const QImage image = drawn(arrow, {130, 60}, 2);
    const double base = 110 - 13.5 * std::cos(std::numbers::pi / 6);
    for (const double behind : {0.5, 1.0, 1.5}) {
        SCOPED_TRACE(behind);
        EXPECT_LE(test::colorDistance(test::pixel(image, static_cast<int>((base - behind) * 2), 60), kInk), 2);
    }
    // The tip is filled to the point; the shaft's round cap (at 110 - 8.1) stays inside the head.
    EXPECT_LE(test::colorDistance(test::pixel(image, static_cast<int>(108.5 * 2), 60), kInk), 10);
}

// Core Graphics defaults where nothing is named (butt caps, mitred joins); round where named.
TEST(AnnotationRendering, PenCapsAndJoins)
{
    const struct {
        const char* name;
        AnyAnnotation annotation;
        QPointF probe; // image points, just outside the outline
        bool inked;
    } cases[] = {
        // Mitred corner: the outer corner of a width-10 stroke is square.
        {"rectangle_mitred_corner", RectangleAnnotation{id(), 0, kInk, 10, {20, 20}, QSizeF(40, 30)}, {16, 16}, true},
        // Round caps reach half the width beyond the ends, on the axis only.
        {"line_round_cap", LineAnnotation{id(), 0, kInk, 10, {20, 40}, {60, 40}}, {63.5, 40}, true},
        {"line_round_cap_corner", LineAnnotation{id(), 0, kInk, 10, {20, 40}, {60, 40}}, {64, 44}, false},
        {"pen_two_points_round", FreehandAnnotation{id(), 0, kInk, 10, {{20, 40}, {60, 40}}}, {16.5, 40}, true},
        {"pen_one_point_nothing", FreehandAnnotation{id(), 0, kInk, 10, {{40, 40}}}, {40, 40}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = drawn(c.annotation, {80, 80}, 2);
        const QColor px = test::pixel(image, static_cast<int>(c.probe.x() * 2), static_cast<int>(c.probe.y() * 2));
        if (c.inked)
            EXPECT_LE(test::colorDistance(px, kInk), 8);
        else
            EXPECT_GT(test::colorDistance(px, kInk), 60);
    }
}

TEST(AnnotationRendering, HighlightBlendsByBackdrop)
{
    const QColor yellow(255, 204, 0);
    const struct {
        const char* name;
        bool backdropIsDark;
        QColor under;
        QColor expected;
    } cases[] = {
        {"multiply_over_white_tints", false, Qt::white, yellow},
        {"multiply_over_black_stays_black", false, Qt::black, Qt::black},
        {"screen_over_black_lifts", true, Qt::black, yellow},
        {"screen_over_white_stays_white", true, Qt::white, Qt::white},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AnyAnnotation highlight =
            HighlightAnnotation{id(), 0, yellow, 3, {10, 10}, QSizeF(30, 20), c.backdropIsDark};
        const QImage image = drawn(highlight, {50, 40}, 2, c.under);
        EXPECT_LE(test::colorDistance(test::pixel(image, 50, 40), c.expected), 1);
        EXPECT_EQ(test::pixel(image, 5, 5), c.under); // outside the region
    }
}

TEST(AnnotationRendering, BlurDrawsAGreyVeilOnly)
{
    // Negative sizes are the standardised rectangle.
    const AnyAnnotation blur = BlurAnnotation{id(), 0, kInk, 3, {40, 30}, QSizeF(-30, -20)};
    const QImage image = drawn(blur, {50, 40}, 1);
    // 0.6 x grey 0.5 over white: 0.6 x 128 + 0.4 x 255.
    EXPECT_LE(test::colorDistance(test::pixel(image, 25, 20), QColor(179, 179, 179)), 1);
    EXPECT_EQ(test::pixel(image, 5, 5), QColor(Qt::white));
    // No shadow: directly below the veil the image is untouched.
    EXPECT_EQ(test::pixel(image, 25, 31), QColor(Qt::white));
}

TEST(AnnotationRendering, BadgeDigitsAreCentredAndSized)
{
    for (const double density : {1.0, 2.0}) {
        SCOPED_TRACE(density);
        const QColor disc(200, 30, 30);
        const AnyAnnotation badge = NumberAnnotation{id(), 0, disc, 3, {40, 40}, 12, 16};
        const QImage image = drawn(badge, {80, 80}, density);
        // The digits are the white pixels inside the disc.
        QRect digits;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QPointF pt((x + 0.5) / density, (y + 0.5) / density);
                if (std::hypot(pt.x() - 40, pt.y() - 40) < 14 && qGreen(image.pixel(x, y)) > 128)
                    digits |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(digits.isEmpty());
        const QPointF centre((digits.left() + digits.right() + 1) / 2.0, (digits.top() + digits.bottom() + 1) / 2.0);
        EXPECT_NEAR(centre.x(), 40 * density, 1.0);
        EXPECT_NEAR(centre.y(), 40 * density, 1.0);
        // Bold digits of 1.2 x 16 = 19.2 px are about 0.73 em tall in this face.
        QImage reference(1, 1, QImage::Format_ARGB32_Premultiplied);
        reference.setDotsPerMeterX(3780);
        reference.setDotsPerMeterY(3780);
        QFont mono(QStringLiteral("JetBrains Mono"));
        mono.setBold(true);
        mono.setPointSizeF(19.2 * 72 / 96);
        const double height = QFontMetricsF(mono, &reference).tightBoundingRect(QStringLiteral("12")).height();
        EXPECT_NEAR(digits.height() / density, height, 1.5);
        // The disc fills its radius.
        EXPECT_LE(test::colorDistance(
                      test::pixel(image, static_cast<int>(26 * density), static_cast<int>(40 * density)), disc),
                  2);
    }
}

TEST(AnnotationRendering, TextLinesAndDeviceResolution)
{
    const double fontSize = 20;
    const double lineHeight = TextMetrics::lineHeight(fontSize);
    QRect firstBox;
    for (const int dpi : {72, 96, 300}) {
        SCOPED_TRACE(dpi);
        QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
        image.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            AnyAnnotation(TextAnnotation{id(), 0, Qt::black, 3, {20, 40}, QStringLiteral("H\n\nH"), fontSize})
                .draw(painter);
        }
        // Two H's, the second two line heights below the first, whatever the device's dpi.
        QRect top, bottom;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x)
                if (qRed(image.pixel(x, y)) < 128)
                    (y < 40 + lineHeight / 2 ? top : bottom) |= QRect(x, y, 1, 1);
        ASSERT_FALSE(top.isEmpty());
        ASSERT_FALSE(bottom.isEmpty());
        EXPECT_NEAR(bottom.top() - top.top(), 2 * lineHeight, 1);
        EXPECT_NEAR(top.bottom() + 1, 40, 1); // sits on the baseline
        if (firstBox.isNull())
            firstBox = top;
        EXPECT_NEAR(top.height(), firstBox.height(), 1);
        EXPECT_NEAR(top.width(), firstBox.width(), 1);
    }
    // An empty text draws nothing.
    EXPECT_TRUE(blank(
        drawn(TextAnnotation{id(), 0, Qt::black, 3, {20, 40}, QString(), fontSize}, {80, 80}, 2, Qt::transparent)));
}

// The painter's state comes back as it was, and ink far outside the device costs nothing and
// breaks nothing.
TEST(AnnotationRendering, LeavesThePainterAsItWas)
{
    QImage image(50, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(2, 2);
    painter.setPen(QPen(Qt::green, 7));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    const QTransform before = painter.transform();
    const AnyAnnotation kinds[] = {
        HighlightAnnotation{id(), 0, kInk, 3, {1, 1}, QSizeF(5, 5), true},
        NumberAnnotation{id(), 0, kInk, 3, {1e9, 1e9}, 3, 16},
        FreehandAnnotation{id(), 0, kInk, 4, {{-1e4, 0}, {1e4, 10}, {0, 1e4}}},
        RectangleAnnotation{id(), 0, kInk, 4, {NAN, 0}, QSizeF(10, 10)},
        TextAnnotation{id(), 0, kInk, 4, {5, 20}, QStringLiteral("x"), -3},
    };
    for (const AnyAnnotation& a : kinds)
        a.draw(painter);
    EXPECT_EQ(painter.transform(), before);
    EXPECT_EQ(painter.pen(), QPen(Qt::green, 7));
    EXPECT_EQ(painter.compositionMode(), QPainter::CompositionMode_SourceOver);
}

// The canvas paints on a widget, inside a window's backing store at the widget's offset: the
// shadow layer must land on the same pixels as on a plain image, on every kind of device.
TEST(AnnotationRendering, SamePixelsOnImagePixmapAndWidget)
{
    const AnyAnnotation arrow = ArrowAnnotation{id(), 0, kInk, 4, {10, 50}, {70, 15}};
    QImage expected(80, 60, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::white);
    {
        QPainter painter(&expected);
        arrow.draw(painter);
    }

    class Canvas : public QWidget {
    public:
        explicit Canvas(const AnyAnnotation& a, QWidget* parent) : QWidget(parent), m_a(a) {}
        void paintEvent(QPaintEvent*) override
        {
            QPainter painter(this);
            painter.fillRect(rect(), Qt::white);
            m_a.draw(painter);
        }

    private:
        AnyAnnotation m_a;
    };
    QWidget window;
    window.resize(150, 120);
    Canvas canvas(arrow, &window);
    canvas.setGeometry(37, 23, 80, 60);
    const QImage fromWidget = window.grab().toImage().copy(37, 23, 80, 60);

    QPixmap pixmap(80, 60);
    pixmap.fill(Qt::white);
    {
        QPainter painter(&pixmap);
        arrow.draw(painter);
    }
    const QImage fromPixmap = pixmap.toImage();

    int worstWidget = 0, worstPixmap = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 80; ++x) {
            const QColor want = test::pixel(expected, x, y);
            worstWidget = std::max(worstWidget, test::colorDistance(test::pixel(fromWidget, x, y), want));
            worstPixmap = std::max(worstPixmap, test::colorDistance(test::pixel(fromPixmap, x, y), want));
        }
    EXPECT_LE(worstWidget, 1);
    EXPECT_LE(worstPixmap, 1);
    // And the shadow is there at all: below the shaft's lower edge the white is darkened.
    EXPECT_LT(qRed(expected.pixel(20, 48)), 250);
}

// Drawn on an image of pixel ratio 2 through an identity world transformation, a badge comes out
// exactly as through an explicit scale of 2 on a ratio-1 image: shadows and layers work in
// device pixels whatever maps to them.
TEST(AnnotationRendering, DevicePixelRatioEqualsExplicitScale)
{
    const AnyAnnotation badge = NumberAnnotation{id(), 0, kInk, 3, {30, 30}, 7, 12};
    const QImage scaled = drawn(badge, {60, 60}, 2);
    QImage ratio(120, 120, QImage::Format_ARGB32_Premultiplied);
    ratio.setDevicePixelRatio(2);
    ratio.fill(Qt::white);
    {
        QPainter painter(&ratio);
        badge.draw(painter);
    }
    int worst = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            worst = std::max(worst, test::colorDistance(test::pixel(scaled, x, y), test::pixel(ratio, x, y)));
    EXPECT_LE(worst, 1);
}
