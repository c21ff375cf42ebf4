// One card, offscreen: its geometry at rest and hovered, where it takes clicks, its caption, the
// drag threshold, swipes, its drag file and the drag-hint exposures it counts.
#include "PanelTestSupport.h"
#include "base/Geometry.h"
#include "base/ImageEncoder.h"
#include "panel/card/CapsuleBarView.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CardCaption.h"
#include "panel/card/GlassActionButton.h"
#include "panel/card/PassthroughLabel.h"
#include "panel/card/SoftShadowView.h"
#include "panel/card/SwipeGesture.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

using namespace zandrel;

// Names in failure messages as text rather than as UTF-16 code units.
inline void PrintTo(const QString& s, std::ostream* os) { *os << s.toStdString(); }

namespace {

// A card in its window, its reports recorded.
struct Card {
    explicit Card(const QImage& image, QByteArray png = {})
    {
        view = new CapturePanelContentView(image, nullptr, std::move(png));
        panel = std::make_unique<CapturePanel>(view);
        handler.watch(view);
    }
    test::RecordingHandler handler;
    CapturePanelContentView* view;
    std::unique_ptr<CapturePanel> panel;
};

// Delivers a mouse event to the view under the window point, as the window system would; it
// travels up to the parents that take it.
void mouse(QWidget* window, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
{
    QWidget* target = window->childAt(at.toPoint());
    if (!target)
        target = window;
    const QPointF local = target->mapFrom(window, at);
    QMouseEvent event(type, local, at, window->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// A press or release of one button, delivered like mouse().
void button(QWidget* window, QEvent::Type type, QPointF at, Qt::MouseButton which)
{
    QWidget* target = window->childAt(at.toPoint());
    if (!target)
        target = window;
    const QPointF local = target->mapFrom(window, at);
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(which);
    QMouseEvent event(type, local, at, window->mapToGlobal(at), which, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void click(QWidget* window, QPointF at, QPointF releaseAt = QPointF(-1, -1))
{
    mouse(window, QEvent::MouseButtonPress, at, Qt::LeftButton);
    if (releaseAt.x() >= 0)
        mouse(window, QEvent::MouseMove, releaseAt, Qt::LeftButton);
    mouse(window, QEvent::MouseButtonRelease, releaseAt.x() >= 0 ? releaseAt : at, Qt::NoButton);
}

// A rectangle of a card view, from the bottom-left of its parent.
QRectF fromBottom(const QWidget* view)
{
    return Geometry::flipped(QRectF(view->geometry()), view->parentWidget()->height());
}

TEST(CardView, CardFrameAtRestAndReceded)
{
    test::PrivatePlace place;
    struct Case {
        QSize pixels;
        QRectF resting;
        QRectF hovered;
    };
    const Case cases[] = {
        // Fitted into the 220 x 140 holder at (10, 10) of the card at (18, 22).
        {{1000, 500}, {28, 47, 220, 110}, {72, 97, 132, 66}},
        // A thumbnail that fills the holder recedes to end 66 above the card's bottom.
        {{1100, 700}, {28, 32, 220, 140}, {72, 88, 132, 84}},
        // Never enlarged.
        {{100, 50}, {88, 77, 100, 50}, {108, 115, 60, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pixels.width() << " x " << c.pixels.height());
        Card card(test::sampleCapture(c.pixels));
        EXPECT_EQ(card.view->cardFrame(), c.resting);
        card.view->setHovered(true, false);
        const QRectF hovered = card.view->cardFrame();
        EXPECT_NEAR(hovered.x(), c.hovered.x(), 1e-9);
        EXPECT_NEAR(hovered.y(), c.hovered.y(), 1e-9);
        EXPECT_NEAR(hovered.width(), c.hovered.width(), 1e-9);
        EXPECT_NEAR(hovered.height(), c.hovered.height(), 1e-9);
    }
}

TEST(CardView, BarAndCaptionSitBelowTheRecededCapture)
{
    test::PrivatePlace place;
    Card card(test::sampleCapture(QSize(800, 600)));
    EXPECT_EQ(fromBottom(card.view->assembly()), QRectF(18, 22, 240, 160));
    EXPECT_EQ(fromBottom(card.view->capsule()), QRectF(27, 10, 186, 34));
    EXPECT_EQ(fromBottom(card.view->captionLabel()), QRectF(12, 47, 216, 13));
    const auto& buttons = card.view->buttons();
    const QStringList tooltips{QStringLiteral("Copy"), QStringLiteral("Save"), QStringLiteral("Annotate"),
                               QStringLiteral("Pin"), QStringLiteral("Close")};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buttons[static_cast<std::size_t>(i)]->toolTip(), tooltips[i]);
        EXPECT_EQ(fromBottom(buttons[static_cast<std::size_t>(i)]), QRectF(12 + 34 * i, 4, 26, 26));
    }
}

TEST(CardView, ClicksOnTheCardOpenItWhileTheMarginAndAHiddenBarTakeNone)
{
    test::PrivatePlace place;
    Card card(test::sampleCapture(QSize(800, 600)));
    QWidget* window = card.panel.get();
    // The copy button's centre, in the window: card at (18, 12), bar at (27, 116), button at 12.
    const QPointF copyButton(18 + 27 + 12 + 13, 12 + 116 + 4 + 13);

    click(window, QPointF(5, 5));
    click(window, QPointF(270, 190));
    EXPECT_TRUE(card.handler.calls.isEmpty()) << card.handler.calls.join(QLatin1Char(',')).toStdString();

    click(window, copyButton);
    EXPECT_EQ(card.handler.calls, QStringList{QStringLiteral("open")}) << "a hidden bar took the click";

    card.handler.calls.clear();
    card.view->setHovered(true, false);
    click(window, copyButton);
    EXPECT_EQ(card.handler.calls, QStringList{QStringLiteral("copy")});
    // The revealed bar's background, between two buttons, lets the click through to the card.
    card.handler.calls.clear();
    click(window, copyButton + QPointF(17, 0));
    EXPECT_EQ(card.handler.calls, QStringList{QStringLiteral("open")});
}

TEST(CardView, OnlyThePrimaryButtonClicksAndASecondPressActsOnlyOnTheCardOfTheFirst)
{
    test::PrivatePlace place;
    Card first(test::sampleCapture(QSize(800, 600)));
    Card second(test::sampleCapture(QSize(800, 600)));
    const QPointF middle(138, 92);
    const QPointF copyButton(18 + 27 + 12 + 13, 12 + 116 + 4 + 13);

    for (Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        button(first.panel.get(), QEvent::MouseButtonPress, middle, other);
        button(first.panel.get(), QEvent::MouseButtonRelease, middle, other);
    }
    EXPECT_TRUE(first.handler.calls.isEmpty()) << first.handler.calls.join(QLatin1Char(',')).toStdString();

    // A double click as Qt delivers it: press, release, double click, release. Its first click
    // lands on one card; its second press on another (the card that slid into the first one's
    // place) does nothing there.
    button(first.panel.get(), QEvent::MouseButtonPress, middle, Qt::LeftButton);
    button(first.panel.get(), QEvent::MouseButtonRelease, middle, Qt::LeftButton);
    button(second.panel.get(), QEvent::MouseButtonDblClick, middle, Qt::LeftButton);
    button(second.panel.get(), QEvent::MouseButtonRelease, middle, Qt::LeftButton);
    EXPECT_EQ(first.handler.calls, QStringList{QStringLiteral("open")});
    EXPECT_TRUE(second.handler.calls.isEmpty()) << second.handler.calls.join(QLatin1Char(',')).toStdString();
    // Nor does it on another card's button.
    second.view->setHovered(true, false);
    button(first.panel.get(), QEvent::MouseButtonPress, middle, Qt::LeftButton);
    button(first.panel.get(), QEvent::MouseButtonRelease, middle, Qt::LeftButton);
    button(second.panel.get(), QEvent::MouseButtonDblClick, copyButton, Qt::LeftButton);
    button(second.panel.get(), QEvent::MouseButtonRelease, copyButton, Qt::LeftButton);
    EXPECT_TRUE(second.handler.calls.isEmpty()) << second.handler.calls.join(QLatin1Char(',')).toStdString();

    // A card that stays takes the second press of a double click begun on it.
    first.handler.calls.clear();
    button(first.panel.get(), QEvent::MouseButtonDblClick, middle, Qt::LeftButton);
    button(first.panel.get(), QEvent::MouseButtonRelease, middle, Qt::LeftButton);
    EXPECT_EQ(first.handler.calls, QStringList{QStringLiteral("open")});

    // A card on its way out takes nothing, on the card or its buttons.
    first.handler.calls.clear();
    first.view->setHovered(true, false);
    first.view->setLeaving();
    click(first.panel.get(), middle);
    click(first.panel.get(), copyButton);
    EXPECT_TRUE(first.handler.calls.isEmpty()) << first.handler.calls.join(QLatin1Char(',')).toStdString();
}

TEST(CardView, CopyOrSaveTwiceWithinTheFlashPutsTheButtonsOwnSymbolBack)
{
    test::PrivatePlace place;
    Card card(test::sampleCapture(QSize(800, 600)));
    for (std::size_t i : {std::size_t{0}, std::size_t{1}}) {
        GlassActionButton* b = card.view->buttons()[i];
        SCOPED_TRACE(b->toolTip().toStdString());
        const QString symbol = b->symbolName();
        const QString description = b->accessibleDescription();
        b->click();
        b->click();
        EXPECT_EQ(b->symbolName(), QStringLiteral("checkmark"));
        EXPECT_EQ(b->accessibleDescription(), QStringLiteral("Done"));
        // A timer started after the second press ends after every flash timer of the presses:
        // by then the button must show its own symbol again.
        bool over = false;
        QTimer marker;
        marker.setSingleShot(true);
        marker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&marker, &QTimer::timeout, [&] { over = true; });
        marker.start(CapturePanelContentView::flashMs);
        ASSERT_TRUE(test::waitUntil([&] { return over; }, 30000));
        EXPECT_EQ(b->symbolName(), symbol);
        EXPECT_EQ(b->accessibleDescription(), description);
    }
    EXPECT_EQ(
        card.handler.calls,
        (QStringList{QStringLiteral("copy"), QStringLiteral("copy"), QStringLiteral("save"), QStringLiteral("save")}));
}

TEST(CardView, HoverCountsOneHintExposureAndOnlyWhenAsked)
{
    test::PrivatePlace place;
    Card card(test::sampleCapture(QSize(800, 600)));
    ASSERT_TRUE(card.view->showsDragHint());
    QSignalSpy exposed(card.view, &CapturePanelContentView::dragHintExposed);

    card.view->setHovered(true, false);
    EXPECT_EQ(exposed.count(), 0);
    card.view->setHovered(true, true);
    EXPECT_TRUE(card.view->isHovered());
    EXPECT_EQ(exposed.count(), 0) << "a second hover-in with the same value changed something";
    card.view->setHovered(false, true);
    card.view->setHovered(true, true);
    card.view->setHovered(false, true);
    card.view->setHovered(true, true);
    EXPECT_EQ(exposed.count(), 1) << "one card counts one exposure";

    // A card built without the hint never counts one.
    auto* plain = new CapturePanelContentView(test::sampleCapture(QSize(800, 600)), nullptr, {}, false);
    CapturePanel plainPanel(plain);
    QSignalSpy plainExposed(plain, &CapturePanelContentView::dragHintExposed);
    plain->setHovered(true, true);
    EXPECT_EQ(plainExposed.count(), 0);
    EXPECT_FALSE(plainPanel.captionText()->contains(QStringLiteral("Drag out")));
}

TEST(CardView, HoverLiftsTheShadow)
{
    test::PrivatePlace place;
    Card card(test::sampleCapture(QSize(800, 600)));
    card.view->setTranslucent(true);
    SoftShadowView* shadow = card.view->shadowView();
    shadow->setDark(false);
    shadow->update(false);
    EXPECT_DOUBLE_EQ(shadow->ambientOpacity(), 0.3);
    EXPECT_DOUBLE_EQ(shadow->ambientRadius(), 16);
    EXPECT_DOUBLE_EQ(shadow->contactOpacity(), 0.2);
    shadow->setDark(true);
    card.view->setHovered(true, false);
    EXPECT_DOUBLE_EQ(shadow->ambientOpacity(), 0.46);
    EXPECT_DOUBLE_EQ(shadow->ambientRadius(), 20);
    EXPECT_DOUBLE_EQ(shadow->contactOpacity(), 0.28);
    EXPECT_DOUBLE_EQ(card.view->liftScale(), CapturePanelContentView::hoverScale);
}

TEST(CardView, CaptionAndByteCounts)
{
    struct Bytes {
        qint64 bytes;
        const char* text;
    };
    const Bytes sizes[] = {{0, "Zero KB"},      {1, "1 byte"},          {999, "999 bytes"}, {1000, "1 KB"},
                           {3499, "3 KB"},      {999499, "999 KB"},     {999500, "1 MB"},   {1234567, "1.2 MB"},
                           {12000000, "12 MB"}, {2345000000, "2.35 GB"}};
    for (const Bytes& b : sizes)
        EXPECT_EQ(CardCaption::byteCountText(b.bytes), QString::fromUtf8(b.text)) << b.bytes;

    EXPECT_EQ(CardCaption::text(QSize(3024, 1964), std::nullopt, false), QStringLiteral("3024 × 1964"));
    EXPECT_EQ(CardCaption::text(QSize(1234, 567), 3000, false), QStringLiteral("1234 × 567 · 3 KB"));
    EXPECT_EQ(CardCaption::text(QSize(1234, 567), 3000, true),
              QStringLiteral("1234 × 567 · 3 KB  —  Drag out to share"));
    EXPECT_EQ(CardCaption::text(std::nullopt, 3000, true), QString());

    test::PrivatePlace place;
    Card empty{QImage()};
    EXPECT_EQ(empty.panel->captionText(), std::nullopt);
}

TEST(CardView, DragFileIsWrittenSizedAndRewrittenWhenItVanishes)
{
    test::PrivatePlace place;
    const QImage capture = test::sampleCapture(QSize(1234, 567), 2.0);
    Card card(capture);
    const std::optional<QString> file = card.view->dragFileDestination();
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->startsWith(place.exportFolder() + QStringLiteral("/Zandrel ")));
    QSignalSpy written(card.view, &CapturePanelContentView::dragFileWriteFinished);
    ASSERT_TRUE(written.wait(5000));
    EXPECT_TRUE(written.front().front().toBool());
    const qint64 size = QFileInfo(*file).size();
    ASSERT_GT(size, 0);
    EXPECT_EQ(card.view->captureByteCount(), size);
    EXPECT_TRUE(card.panel->captionText()->startsWith(QStringLiteral("1234 × 567 · ")));
    EXPECT_EQ(QImage(*file).size(), QSize(1234, 567));

    ASSERT_TRUE(QFile::remove(*file));
    EXPECT_EQ(card.view->dragFileURLForDrag(), file);
    EXPECT_EQ(QImage(*file).size(), QSize(1234, 567));
}

// A card handed the capture's PNG (its history file's bytes) writes those bytes as they are, in
// the background and again at drag time, instead of encoding the capture once more.
TEST(CardView, DragFileIsTheCapturesOwnPng)
{
    test::PrivatePlace place;
    const QImage capture = test::sampleCapture(QSize(320, 200));
    // Not what encoding the capture would give: only a card that writes what it was handed
    // writes these.
    QByteArray png = ImageEncoder::encode(capture, ImageEncoder::Format::png).value();
    png.insert(png.size() - 12, QByteArray("\0\0\0\0tEXt") + QByteArray(4, '\0'));
    Card card(capture, png);
    QSignalSpy written(card.view, &CapturePanelContentView::dragFileWriteFinished);
    ASSERT_TRUE(written.wait(5000));
    const QString file = card.view->dragFileDestination().value_or(QString());
    const auto bytes = [&file] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    EXPECT_EQ(bytes(), png);
    EXPECT_EQ(card.view->captureByteCount(), png.size());

    ASSERT_TRUE(QFile::remove(file));
    EXPECT_EQ(card.view->dragFileURLForDrag(), std::optional<QString>(file));
    EXPECT_EQ(bytes(), png);
}

TEST(CardView, CardsThatComeAndGoLeaveNoFilesBehind)
{
    // A long session: one card after another, none dragged out. The export folder holds only
    // the files of the cards still there.
    test::PrivatePlace place;
    std::unique_ptr<Card> shown;
    for (int i = 0; i < 12; ++i) {
        auto card = std::make_unique<Card>(test::sampleCapture(QSize(640, 400)));
        QSignalSpy written(card->view, &CapturePanelContentView::dragFileWriteFinished);
        ASSERT_TRUE(written.wait(10000));
        ASSERT_TRUE(written.front().front().toBool());
        shown = std::move(card);
    }
    const QStringList left =
        QDir(place.exportFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(left, QStringList{QFileInfo(*shown->view->dragFileDestination()).fileName()});
    shown.reset();
    EXPECT_TRUE(QDir(place.exportFolder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(CardView, DragStartsPastFourPointsAndWithoutAFileNothingHappens)
{
    // No private folder can be had: both places offer a link where the folder should be.
    QTemporaryDir runtime;
    QTemporaryDir temp;
    QTemporaryDir elsewhere;
    const QString name = QStringLiteral("/zandrel-%1").arg(::geteuid());
    ASSERT_TRUE(QFile::link(elsewhere.path(), runtime.path() + name));
    ASSERT_TRUE(QFile::link(elsewhere.path(), temp.path() + name));
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    Card card(test::sampleCapture(QSize(800, 600)));
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    qputenv("TMPDIR", oldTemp);
    EXPECT_EQ(card.view->dragFileDestination(), std::nullopt);
    EXPECT_EQ(card.view->dragFileURLForDrag(), std::nullopt);

    const QPointF press(100, 80);
    // Exactly 4 points is still a click.
    click(card.panel.get(), press, press + QPointF(4, 0));
    EXPECT_EQ(card.handler.calls, QStringList{QStringLiteral("open")});
    // 4.5 points starts a drag; with no file there is none, and the mouse-up does nothing.
    card.handler.calls.clear();
    click(card.panel.get(), press, press + QPointF(4.5, 0));
    EXPECT_TRUE(card.handler.calls.isEmpty()) << card.handler.calls.join(QLatin1Char(',')).toStdString();
}

TEST(CardView, SwipesNeedSeventyPointsOfMostlySidewaysTravelOncePerGesture)
{
    struct Step {
        qint64 ms;
        QPointF travel;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<int> direction;
        int atStep;
    };
    const Case cases[] = {
        {"three to the right", {{0, {25, 0}}, {20, {25, 0}}, {40, {25, 0}}}, 1, 2},
        {"exactly 70 to the left", {{0, {-35, 5}}, {10, {-35, 5}}}, -1, 1},
        {"too much vertical travel", {{0, {40, 20}}, {10, {40, 20}}}, std::nullopt, 0},
        {"a pause starts a new gesture", {{0, {40, 0}}, {200, {40, 0}}}, std::nullopt, 0},
        {"one tilt notch", {{0, {SwipeGesture::pointsPerAngleUnit * 120, 0}}}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SwipeGesture gesture;
        std::optional<int> result;
        int at = -1;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            if (auto r = gesture.feed(c.steps[i].ms, c.steps[i].travel)) {
                result = r;
                at = static_cast<int>(i);
            }
        }
        EXPECT_EQ(result, c.direction);
        if (c.direction) {
            EXPECT_EQ(at, c.atStep);
        }
    }
    // Once per gesture: more travel after the swipe does nothing until a pause.
    SwipeGesture gesture;
    EXPECT_EQ(gesture.feed(0, {80, 0}), 1);
    EXPECT_EQ(gesture.feed(10, {80, 0}), std::nullopt);
    EXPECT_EQ(gesture.feed(400, {-80, 0}), -1);

    // A card reports the swipe in the fingers' direction.
    test::PrivatePlace place;
    Card card(test::sampleCapture(QSize(800, 600)));
    for (int i = 0; i < 3; ++i) {
        QWheelEvent e(QPointF(100, 80), QPointF(100, 80), QPoint(-30, 0), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        e.setTimestamp(static_cast<ulong>(1000 + 20 * i));
        QApplication::sendEvent(card.view, &e);
    }
    EXPECT_EQ(card.handler.calls, QStringList{QStringLiteral("swipe 1")});
}

} // namespace
