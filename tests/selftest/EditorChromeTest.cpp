// The Editor chrome section and the magnify check against the real editor window: every check
// passes, and the magnify check fails on a canvas that never draws instead of passing a factor
// of 0.
#include "selftest/EditorChromeSuite.h"
#include "selftest/Harness.h"

#include "editor/canvas/AnnotationCanvasView.h"
#include "model/AnnotationDocument.h"
#include "support/TestSupport.h"

#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::SelfTest;

namespace {

// A canvas whose drawing pass never runs: it never learns where it would draw the image.
class NeverDrawingCanvas : public AnnotationCanvasView {
protected:
    // The empty override replaces the base drawing pass entirely, so this canvas shows nothing and
    // judgeMagnification meets the never-drew case in the table below.
    void paintEvent(QPaintEvent*) override {}
};

// Turns a check body into one comparable string: a body that returns yields "passed: " followed by
// its text, and a thrown Failure yields only its reason. This lets the pass case and the fail
// cases share one EXPECT_EQ. Any other exception is not caught here and ends the test.
QString failureOf(const std::function<QString()>& body)
{
    try {
        return QStringLiteral("passed: ") + body();
    } catch (const Failure& f) {
        return f.reason;
    }
}

} // namespace

TEST(EditorChromeSuite, PrintsItsHeadingAndPassesEveryCheck)
{
    std::vector<QString> lines;
    Report report([&](const QString& text) { lines.push_back(text); });
    // waitFor blocks until the suite coroutine has finished, so every line has been written to the
    // vector before it is counted.
    QCoro::waitFor(runEditorChromeSuite(report));
    // There are four lines: the heading followed by one line for each of the three checks.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], QStringLiteral("\nEditor chrome"));
    const QString names[] = {QStringLiteral("Palette buttons drive the tools"),
                             QStringLiteral("Style controls colour real ink"),
                             QStringLiteral("Chrome undo, copy and crop bar")};
    ASSERT_EQ(report.outcomes().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(report.outcomes()[i].name, names[i]);
        EXPECT_TRUE(report.outcomes()[i].passed) << report.outcomes()[i].detail.toStdString();
    }
    // At one pixel per point the square crop of the 200 x 160 drag lands on whole points.
    EXPECT_TRUE(report.outcomes()[2].detail.endsWith(QStringLiteral("applied 178×178 pt")))
        << report.outcomes()[2].detail.toStdString();
}

TEST(EditorChromeSuite, MagnifyCheckMeasuresADrawnCanvasAndFailsOneThatNeverDrew)
{
    // The standalone check, run against its own window, must report a factor of exactly 1 for a
    // 300-point capture.
    const QString shown = QCoro::waitFor(checkNeverMagnifies());
    EXPECT_EQ(shown, QStringLiteral("300pt capture drawn at 300pt, factor 1.00"));

    // The 300-pixel width matches the 300 passed to judgeMagnification below, so a canvas that
    // draws at one pixel per point gives a factor of 1.00.
    auto doc = std::make_shared<AnnotationDocument>(makeImageRef([] {
        QImage i(300, 200, QImage::Format_ARGB32_Premultiplied);
        i.fill(Qt::darkCyan);
        return i;
    }()));
    struct Case {
        const char* label;
        AnnotationCanvasView* canvas;
        QString reason;
    };
    // The layout reparents each canvas to that iteration's window, and Qt deletes child widgets
    // with their parent, so these raw news end with the window.
    const Case cases[] = {
        {"a canvas that draws", new AnnotationCanvasView,
         QStringLiteral("passed: 300pt capture drawn at 300pt, factor 1.00")},
        {"a canvas that never draws", new NeverDrawingCanvas,
         QStringLiteral("the canvas never drew the 300pt capture — no image rect to measure")},
        {"no canvas at all", nullptr, QStringLiteral("canvas did not report its image rect")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a fresh window, so no case can inherit a paint or an image rect from an
        // earlier one.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        // With no margins the canvas fills the window, leaving no extra offset between the window
        // and the canvas.
        layout->setContentsMargins(0, 0, 0, 0);
        if (c.canvas) {
            c.canvas->setDocument(doc);
            layout->addWidget(c.canvas);
        } else {
            // A plain widget stands in where the canvas would be, so the judge finds no canvas at
            // all.
            layout->addWidget(new QWidget);
        }
        window.resize(760, 520);
        window.show();
        // Spins the test event loop after show(), giving the window its layout and paint before it
        // is judged.
        test::spin(20);
        EXPECT_EQ(failureOf([&] { return judgeMagnification(&window, 300); }), c.reason);
    }
}

TEST(EditorChromeSuite, ChromeFixtureCellsCountFromTheBottomLeft)
{
    const QImage fixture = makeChromeFixture();
    ASSERT_FALSE(fixture.isNull());
    // Sizes and sample points are in points, and at() converts them to pixels with this ratio, so
    // the test holds at any screen density.
    const double ratio = fixture.devicePixelRatio();
    EXPECT_EQ(fixture.width(), qRound(640 * ratio));
    EXPECT_EQ(fixture.height(), qRound(400 * ratio));
    auto at = [&](double x, double y) { return test::pixel(fixture, int(x * ratio), int(y * ratio)); };
    // Top-left cell: the top row of cells counts 392 up.
    EXPECT_LE(test::colorDistance(at(1, 1), QColor::fromRgbF(0, 392 / 400.0f, 0.5f)), 1);
    // In the bottom-left cell both green and red are 0, which shows that rows count up from the
    // bottom and columns count right from the left.
    EXPECT_LE(test::colorDistance(at(1, 399), QColor::fromRgbF(0, 0, 0.5f)), 1);
    // The 392 in the top row implies 8-point cells, so x = 636 lies in the last column, whose cell
    // starts at 632. Its red is therefore 632/640, and its green is 0 on the bottom row.
    EXPECT_LE(test::colorDistance(at(636, 399), QColor::fromRgbF(632 / 640.0f, 0, 0.5f)), 1);
    // Points 4 and 12 fall in adjacent 8-point cells along x, and then along y.
    EXPECT_NE(at(4, 4), at(12, 4)) << "neighbouring cells differ";
    EXPECT_NE(at(4, 4), at(4, 12));
}
