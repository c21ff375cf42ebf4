// The selection view's gesture rules and label, driven with events: the 5-point threshold,
// direction independence, a release without a press, Escape, and the rectangle handed to the
// caller in bottom-left global points; and the repaint of a moving selection covering its
// old size label whole.
#include "capture/AreaSelectionOverlay.h"

#include "model/Fonts.h"
#include "platform/fake/FakeScreenSource.h"

#include "CaptureTestSupport.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace zandrel {
namespace {

// A press, move or release of one button, the only one held.
void mouse(QWidget* w, QEvent::Type type, QPointF p, Qt::MouseButton button = Qt::LeftButton)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton)
{
    mouse(w, QEvent::MouseButtonPress, from, button);
    mouse(w, QEvent::MouseMove, (from + to) / 2, button);
    mouse(w, QEvent::MouseMove, to, button);
    mouse(w, QEvent::MouseButtonRelease, to + QPointF(40, 40), button); // the release point is not used
}

class AreaSelectionOverlayTest : public ::testing::Test {
protected:
    void SetUp() override { source.setCompositing(true); }

    // Shows an overlay, lets `act` drive its view, and returns what selectArea() gave.
    std::optional<QRectF> select(const std::function<void(SelectionView*)>& act)
    {
        AreaSelectionOverlay overlay(source);
        std::optional<std::optional<QRectF>> out;
        bool done = false;
        auto run = [](AreaSelectionOverlay* o, std::optional<std::optional<QRectF>>* r, bool* d) -> QCoro::Task<> {
            r->emplace(co_await o->selectArea());
            *d = true;
        };
        run(&overlay, &out, &done);
        EXPECT_TRUE(test::waitUntil([&] { return overlay.selectionView() != nullptr; }));
        act(overlay.selectionView());
        EXPECT_TRUE(test::waitUntil([&] { return done; }));
        EXPECT_TRUE(overlay.window() && overlay.window()->isVisible()) << "up until dismissed";
        overlay.dismiss();
        return out.value_or(std::nullopt);
    }

    std::shared_ptr<platform::fake::FakeScreenSource> owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& source = *owner;
};

TEST_F(AreaSelectionOverlayTest, dragsCompleteOnlyWhenWiderAndHigherThanFivePoints)
{
    struct Case {
        const char* name;
        QPointF from, to;
        bool completes;
    };
    const std::vector<Case> cases = {
        {"exactly 5 wide", {100, 100}, {105, 200}, false},
        {"exactly 5 high", {100, 100}, {300, 105}, false},
        {"5.5 by 5.5", {100, 100}, {105.5, 105.5}, true},
        {"a click", {100, 100}, {100, 100}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = select([&](SelectionView* v) { drag(v, c.from, c.to); });
        EXPECT_EQ(r.has_value(), c.completes);
    }
}

TEST_F(AreaSelectionOverlayTest, theRectangleIsTheSameForEveryDirectionInBottomLeftGlobalPoints)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The view covers the screen; its (100, 150)-(300, 250) is that far from the screen's top-left.
    const QRectF expected(100, screen.height() - 250, 200, 100);
    const auto forward = select([](SelectionView* v) { drag(v, {100, 150}, {300, 250}); });
    const auto backward = select([](SelectionView* v) { drag(v, {300, 250}, {100, 150}); });
    ASSERT_TRUE(forward && backward);
    EXPECT_EQ(*forward, expected);
    EXPECT_EQ(*backward, expected);
}

TEST_F(AreaSelectionOverlayTest, onlyThePrimaryButtonSelects)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    for (Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(other == Qt::RightButton ? "right button" : "middle button");
        // The other button's drag neither selects nor cancels; the primary drag after it decides.
        const auto r = select([&](SelectionView* v) {
            drag(v, {400, 300}, {700, 600}, other);
            drag(v, {100, 150}, {300, 250});
        });
        EXPECT_EQ(r, std::optional<QRectF>(QRectF(100, screen.height() - 250, 200, 100)));
    }
}

TEST_F(AreaSelectionOverlayTest, aReleaseWithoutAPressAndEscapeDuringADragCancel)
{
    EXPECT_FALSE(select([](SelectionView* v) { mouse(v, QEvent::MouseButtonRelease, {200, 200}); }));
    EXPECT_FALSE(select([](SelectionView* v) {
        mouse(v, QEvent::MouseButtonPress, {10, 10});
        mouse(v, QEvent::MouseMove, {200, 200});
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(v, &escape);
        mouse(v, QEvent::MouseButtonRelease, {200, 200});
    }));
}

// Records the regions a widget is asked to paint.
class PaintRecorder : public QObject {
public:
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

TEST_F(AreaSelectionOverlayTest, aSelectionThatMovesLeftRepaintsItsOldSizeLabelWhole)
{
    AreaSelectionOverlay overlay(source);
    bool done = false;
    test::launch([](AreaSelectionOverlay* o) -> QCoro::Task<> { co_await o->selectArea(); }(&overlay), &done);
    ASSERT_TRUE(test::waitUntil([&] { return overlay.selectionView() && overlay.selectionView()->isVisible(); }));
    SelectionView* view = overlay.selectionView();
    PaintRecorder recorder;
    view->installEventFilter(&recorder);

    // A selection narrower than its label, (400, 400)-(410, 410): "10 × 10" in 12-point digits, its
    // background w + 8 by h + 4, left edge at the centre minus w / 2, bottom 4 points above the top
    // edge; it reaches past the outline on the right.
    const QFontMetricsF metrics(Fonts::monospacedDigits(12, QFont::Medium, view), view);
    const double w = metrics.horizontalAdvance(QStringLiteral("10 \u00D7 10")), h = metrics.height();
    const QRect oldLabel = QRectF(405 - w / 2, 400 - 4 - (h + 4), w + 8, h + 4).toAlignedRect();

    mouse(view, QEvent::MouseButtonPress, {400, 400});
    mouse(view, QEvent::MouseMove, {410, 410});
    ASSERT_TRUE(test::waitUntil([&] { return (QRegion(oldLabel) - recorder.painted).isEmpty(); }))
        << "the label is drawn";
    recorder.painted = QRegion();
    // Dragged back past the start point, up and left: nothing new is drawn where the old label ended.
    mouse(view, QEvent::MouseMove, {394, 394});
    ASSERT_TRUE(test::waitUntil([&] { return !recorder.painted.isEmpty(); }));
    test::spin(50);
    const QRegion stale = QRegion(oldLabel) - recorder.painted;
    EXPECT_TRUE(stale.isEmpty()) << "not repainted: x " << stale.boundingRect().x() << ", width "
                                 << stale.boundingRect().width();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &escape);
    // The selection resumes on a later turn of the loop: left waiting, it would outlive the test.
    EXPECT_TRUE(test::waitUntil([&] { return done; }));
    overlay.dismiss();
}

// The frozen frame shown without a compositing manager: every pixel at 35 % of its channels,
// read back from the painted view, except inside the selection, which shows the frame as it
// is. An odd width leaves a tail after any vectorised part of the dimming; a frame in another
// format than the grab's is converted first.
TEST(SelectionViewFrozenFrame, paintsEveryPixelDimmedToThirtyFivePercentAndTheSelectionAsItIs)
{
    constexpr int kWidth = 41, kHeight = 30;
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        SCOPED_TRACE(format == QImage::Format_RGB32 ? "RGB32" : "ARGB32");
        QImage frame(kWidth, kHeight, format);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                frame.setPixel(x, y, qRgb((x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, (x * 113 + y * 29) & 255));
        const QImage original = frame.copy();
        SelectionView view;
        view.resize(kWidth, kHeight);
        view.setFrozenFrame(frame);
        const auto painted = [&view] {
            QImage out(view.size(), QImage::Format_RGB32);
            out.fill(Qt::magenta);
            view.render(&out);
            return out;
        };
        const auto dimmed = [](int c) { return int(std::lround(c * 89.0 / 255.0)); };
        const QImage whole = painted();
        int wrong = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const QRgb want = original.pixel(x, y), got = whole.pixel(x, y);
                wrong += std::abs(qRed(got) - dimmed(qRed(want))) > 1 ||
                    std::abs(qGreen(got) - dimmed(qGreen(want))) > 1 || std::abs(qBlue(got) - dimmed(qBlue(want))) > 1;
            }
        EXPECT_EQ(wrong, 0) << "pixels not dimmed to 35 %, e.g. (40, 29): " << std::hex << whole.pixel(40, 29);

        view.isDragging = true;
        view.currentRect = QRectF(10, 12, 24, 14);
        const QImage selecting = painted();
        EXPECT_EQ(selecting.pixel(20, 18), original.pixel(20, 18)) << "inside the selection";
        EXPECT_EQ(selecting.pixel(2, 28), whole.pixel(2, 28)) << "outside it";
    }
}

TEST(SelectionViewLabel, truncatesBothSidesTowardZero)
{
    EXPECT_EQ(SelectionView::sizeLabel(QRectF(0, 0, 100.9, 50.2)), QStringLiteral("100 \u00D7 50"));
}

} // namespace
} // namespace zandrel
