// The fixture scenes and their kit, read back from real pixels: the two-pixels-per-point
// rendering, rectangles and window frames where the layout puts them, the chart's polyline, the
// environment file's secret rectangle against the ink of the secret values, and pictures that
// come out the same every time. Each scene is also kept as a PNG with the artifacts.
#include "proofs/DemoScene.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using namespace zandrel;
using namespace zandrel::proofs;

namespace {

const QColor kRed(255, 0, 0);

// The colour at a point of a scene image (two pixels per point).
QColor at(const QImage& image, QPointF p)
{
    return test::pixel(image, static_cast<int>(std::floor(p.x() * 2)), static_cast<int>(std::floor(p.y() * 2)));
}

QImage canvas(double width, double height, const std::function<void(QPainter&)>& draw)
{
    return DemoScene::renderScene([&](QPainter& p, QSizeF) { draw(p); }, width, height);
}

QImage filledCanvas(double width, double height, const QColor& colour)
{
    return canvas(width, height, [&](QPainter& p) { p.fillRect(QRectF(0, 0, width, height), colour); });
}

} // namespace

TEST(DemoScene, RendersAtTwoPixelsPerPoint)
{
    const QImage image = DemoScene::dashboardImage(1200, 800);
    EXPECT_EQ(image.size(), QSize(2400, 1600));
    EXPECT_DOUBLE_EQ(image.devicePixelRatio(), 2.0);
    // Fractional sizes truncate their pixels.
    EXPECT_EQ(canvas(10.7, 5.2, [](QPainter&) {}).size(), QSize(21, 10));
    for (double bad :
         {0.0, -5.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e12})
        EXPECT_TRUE(canvas(bad, 100, [](QPainter&) {}).isNull()) << bad;
}

TEST(DemoScene, SparklineRunsFromTheLeftEdgeWithOneAtTheTop)
{
    struct Case {
        const char* name;
        QList<double> values;
        QList<QPointF> points;
    };
    // Rectangle (10, 20, 100, 40): bottom edge at 60, top at 20.
    const QList<Case> cases{
        {"five values", {0, 0.5, 1, 0.5, 0}, {{10, 60}, {35, 40}, {60, 20}, {85, 40}, {110, 60}}},
        {"one value sits on the left edge", {0.25}, {{10, 50}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPainterPath path = DemoScene::sparklinePath(c.values, QRectF(10, 20, 100, 40));
        ASSERT_EQ(path.elementCount(), c.points.size());
        for (int i = 0; i < path.elementCount(); ++i) {
            EXPECT_EQ(path.elementAt(i).type, i == 0 ? QPainterPath::MoveToElement : QPainterPath::LineToElement);
            EXPECT_NEAR(path.elementAt(i).x, c.points[i].x(), 1e-9) << i;
            EXPECT_NEAR(path.elementAt(i).y, c.points[i].y(), 1e-9) << i;
        }
    }
}

TEST(DemoScene, FillRectTakesTopLeftPoints)
{
    // (0, 0, 10, 10) from the top of a 100-point canvas: the first 20 pixel rows and columns.
    const QImage square = canvas(100, 100, [](QPainter& p) { DemoScene::fillRect(p, kRed, {0, 0, 10, 10}, 0); });
    EXPECT_EQ(test::pixel(square, 0, 0), kRed);
    EXPECT_EQ(test::pixel(square, 19, 19), kRed);
    EXPECT_EQ(test::pixel(square, 20, 5).alpha(), 0);
    EXPECT_EQ(test::pixel(square, 5, 20).alpha(), 0);
    EXPECT_EQ(test::pixel(square, 5, 195).alpha(), 0) << "nothing at the bottom";

    // A radius rounds the corners only.
    const QImage rounded = canvas(100, 100, [](QPainter& p) { DemoScene::fillRect(p, kRed, {20, 20, 40, 40}, 8); });
    EXPECT_EQ(at(rounded, {20.5, 20.5}).alpha(), 0);
    EXPECT_EQ(at(rounded, {59.5, 59.5}).alpha(), 0);
    EXPECT_EQ(at(rounded, {40, 20.5}), kRed);
    EXPECT_EQ(at(rounded, {20.5, 40}), kRed);
}

TEST(DemoScene, WindowChromeDrawsTheFrameAndReturnsTheContent)
{
    const QColor body(40, 90, 200);
    const QColor bar(220, 220, 220);
    const QColor ink(20, 20, 20);
    const QRectF frame(50, 40, 300, 200);
    auto draw = [&](std::optional<QString> title) {
        QRectF content;
        const QImage image = canvas(
            400, 320, [&](QPainter& p) { content = DemoScene::windowChrome(p, title, body, bar, ink, frame, 38); });
        return std::pair{image, content};
    };
    const auto [titled, content] = draw(QStringLiteral("deploy.env"));
    EXPECT_EQ(content, QRectF(50, 78, 300, 162));

    // Title bar: rounded above, square below; the body rounded below.
    EXPECT_EQ(at(titled, {200, 45}), bar);
    EXPECT_LT(at(titled, {50.6, 40.6}).alpha(), 128) << "upper corner cut";
    EXPECT_LE(test::colorDistance(at(titled, {51.6, 77.6}), bar), 2) << "lower corner square";
    EXPECT_EQ(at(titled, {200, 200}), body);
    EXPECT_NE(at(titled, {51.6, 239.4}), body) << "body corner cut";
    // The separator darkens the body's first row by black at 10 %.
    const QColor separator = at(titled, {200, 78.5});
    EXPECT_NEAR(separator.blue(), body.blue() * 0.9, 2);

    // The three buttons on the title bar's middle line.
    EXPECT_LE(test::colorDistance(at(titled, {72, 59}), QColor(255, 95, 87)), 2);
    EXPECT_LE(test::colorDistance(at(titled, {92, 59}), QColor(254, 188, 46)), 2);
    EXPECT_LE(test::colorDistance(at(titled, {112, 59}), QColor(40, 200, 64)), 2);

    // The shadow falls below the window, not above it.
    const int below = at(titled, {200, 255}).alpha();
    const int above = at(titled, {200, 25}).alpha();
    EXPECT_GT(below, 40);
    EXPECT_GT(below, above + 20);

    // The title's ink stands in the middle of the bar; without a title the bar is bare there.
    auto darkIn = [&](const QImage& image) {
        int n = 0;
        for (double y = 49; y < 70; y += 0.5)
            for (double x = 150; x < 250; x += 0.5)
                n += test::colorDistance(at(image, {x, y}), ink) < 80 ? 1 : 0;
        return n;
    };
    EXPECT_GT(darkIn(titled), 20);
    EXPECT_EQ(darkIn(draw(std::nullopt).first), 0);
}

TEST(DemoScene, SecretRectangleCoversExactlyTheSecretValues)
{
    QRectF secret;
    const QImage image = DemoScene::renderScene(
        [&](QPainter& p, QSizeF) {
            p.fillRect(QRectF(0, 0, 960, 600), QColor(90, 90, 90));
            secret = DemoScene::envEditorWindow(p);
        },
        960, 600);
    EXPECT_DOUBLE_EQ(secret.top(), 290);
    EXPECT_DOUBLE_EQ(secret.bottom(), 426);

    // The ink of the secret colour, wherever it lies in the picture.
    const QColor secretInk(160, 62, 45);
    int minX = image.width(), maxX = -1, minY = image.height(), maxY = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test::colorDistance(test::pixel(image, x, y), secretInk) < 24) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0) << "no secret ink";
    // 10 points of margin beside the values, less a glyph's side bearing; lines 6 to 9 span
    // 294 to 422.
    EXPECT_GE(minX / 2.0, secret.left() + 10);
    EXPECT_LE(minX / 2.0, secret.left() + 12);
    EXPECT_LE((maxX + 1) / 2.0, secret.right() - 10);
    EXPECT_GE((maxX + 1) / 2.0, secret.right() - 12);
    EXPECT_GE(minY / 2.0, 294);
    EXPECT_LE((maxY + 1) / 2.0, 422);
}

// Fixed landmarks of the layouts, each a point and the flat colour the scene shows there.
TEST(DemoScene, LandmarksLieWhereTheLayoutPutsThem)
{
    struct Probe {
        const char* what;
        QPointF point;
        QColor colour;
    };
    struct Scene {
        const char* name;
        QImage image;
        QList<Probe> probes;
    };
    const QList<Scene> scenes{
        {"code diff",
         DemoScene::codeDiffWindowImage(1000, 840),
         {{"header strip", {600, 30}, QColor(27, 33, 43)},
          {"page between hairline and first band", {600, 57}, QColor(20, 24, 31)},
          {"first hunk band", {600, 64}, QColor(29, 42, 64)},
          {"added block, rows 5 to 8", {600, 230}, QColor(28, 53, 39)},
          {"row 23's added band, the last band", {990, 789.5}, QColor(28, 53, 39)},
          {"the context row below has none", {990, 792}, QColor(20, 24, 31)}}},
        {"dashboard",
         DemoScene::dashboardImage(1200, 800),
         {{"top bar", {600, 40}, QColor(255, 255, 255)},
          {"hairline", {600, 54.5}, QColor(230, 232, 235)},
          {"pill", {1062, 20}, QColor(233, 245, 236)},
          {"red status dot of the worker row", {883, 596}, QColor(194, 71, 71)},
          {"footer hairline", {600, 754.5}, QColor(230, 232, 235)}}},
        {"e-mail",
         DemoScene::emailWindowImage(960, 600),
         {{"header band", {500, 40}, QColor(250, 250, 251)},
          {"header rule", {500, 108.5}, QColor(230, 232, 235)},
          {"table header band", {900, 213}, QColor(244, 245, 247)},
          {"avatar", {44, 64}, QColor(74, 114, 184)},
          {"below the sign-off", {500, 560}, QColor(255, 255, 255)}}},
    };
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        for (const Probe& probe : scene.probes)
            EXPECT_LE(test::colorDistance(at(scene.image, probe.point), probe.colour), 2) << probe.what;
    }
    // The api line passes through its spike at (709.83, 246.48).
    const QImage dashboard = DemoScene::dashboardImage(1200, 800);
    EXPECT_LE(test::colorDistance(at(dashboard, {709.83, 247.5}), QColor(10, 99, 205)), 40);
}

TEST(DemoScene, ScenesPaintTheSameBytesTwiceAndAreKept)
{
    auto painted = [](double w, double h, const std::function<void(QImage&)>& paint) {
        QImage image = filledCanvas(w, h, QColor(128, 132, 140));
        paint(image);
        return image;
    };
    struct Scene {
        const char* name;
        std::function<QImage()> render;
    };
    const QList<Scene> scenes{
        {"code-diff", [] { return DemoScene::codeDiffWindowImage(1000, 840); }},
        {"dashboard", [] { return DemoScene::dashboardImage(1200, 800); }},
        {"email", [] { return DemoScene::emailWindowImage(960, 600); }},
        {"terminal",
         [&] { return painted(1440, 900, [](QImage& c) { DemoScene::terminalWindow(c, QPointF(720, 450)); }); }},
        {"docs-page",
         [&] { return painted(1280, 800, [](QImage& c) { DemoScene::docsPage(c, QRectF(150, 80, 980, 640)); }); }},
        {"env-editor",
         [&] {
             return painted(960, 600, [](QImage& c) {
                 QPainter p(&c);
                 p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
                 DemoScene::envEditorWindow(p);
             });
         }},
    };
    const QDir artifacts(test::artifactDir());
    for (const Scene& scene : scenes) {
        SCOPED_TRACE(scene.name);
        const QImage first = scene.render();
        const QImage second = scene.render();
        ASSERT_FALSE(first.isNull());
        EXPECT_TRUE(first == second) << "two paintings differ";
        EXPECT_TRUE(first.save(artifacts.filePath(QStringLiteral("scene-%1.png").arg(QLatin1String(scene.name)))));
    }
}
