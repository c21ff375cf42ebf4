// The card stack's rules, offscreen with screens laid out by hand and a clock run by hand: where
// cards go, how many fit, when they close themselves, and what hover, drag and swipe do to that.
#include "PanelTestSupport.h"
#include "base/Geometry.h"
#include "base/ImageEncoder.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CapturePanelController.h"
#include "panel/card/GlassActionButton.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zandrel;
using test::screenOf;

namespace {

// A mouse event of the left button at a point of a card's window, to the view under it.
void leftButton(CapturePanel* panel, QEvent::Type type, QPointF at)
{
    QWidget* target = panel->childAt(at.toPoint());
    if (!target)
        target = panel;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, target->mapFrom(panel, at), at, panel->mapToGlobal(at), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

class CardStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        screens->list = {screenOf(7, QPoint(0, 0), 1440, 1000)};
        screens->pointerAt = QPoint(700, 400);
        CapturePanelController::Services services;
        services.screens = screens;
        services.clock = clock;
        services.autoCloseSeconds = [this] { return autoClose; };
        services.compositing = [this] { return compositing; };
        services.settings = settings.get();
        controller = std::make_unique<CapturePanelController>(services);
    }

    QString settingsFile() const { return settingsDir.filePath(QStringLiteral("Zandrel.conf")); }

    void present(QSize size = QSize(400, 200)) { controller->present(test::sampleCapture(size), saveAction); }

    // The card rectangles of a display's panels from the bottom-left, as the checks print them:
    // the model frames less the margins, flipped with the screen's height.
    std::vector<QRectF> cardsFromBottom(const CardScreen& screen) const
    {
        std::vector<QRectF> out;
        for (CapturePanel* p : controller->panels()) {
            const QRectF card = QRectF(p->frame()).adjusted(18, 12, -18, -22);
            out.push_back(Geometry::flipped(card.translated(-screen.frame.topLeft()), screen.frame.height()));
        }
        return out;
    }

    test::PrivatePlace place;
    QTemporaryDir settingsDir;
    std::unique_ptr<SettingsStore> settings = std::make_unique<SettingsStore>(settingsFile());
    std::shared_ptr<test::FakeScreens> screens = std::make_shared<test::FakeScreens>();
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::optional<double> autoClose = 15.0;
    bool compositing = true;
    CapturePanelController::SaveAction saveAction = [](const QImage&) { return true; };
    std::unique_ptr<CapturePanelController> controller;
};

TEST_F(CardStack, NewestCardIsLowestAndOlderOnesStackUpwards)
{
    present();
    present();
    present();
    const std::vector<QRectF> cards = cardsFromBottom(screens->list[0]);
    ASSERT_EQ(cards.size(), 3u);
    // Oldest first: at 24 from the left, 24 above the visible frame's bottom (25), 174 apart.
    EXPECT_EQ(cards[2], QRectF(24, 49, 240, 160));
    EXPECT_EQ(cards[1], QRectF(24, 223, 240, 160));
    EXPECT_EQ(cards[0], QRectF(24, 397, 240, 160));
    for (CapturePanel* p : controller->panels())
        EXPECT_EQ(p->frame().size(), QSize(276, 194));
}

TEST_F(CardStack, RoomRulesFollowTheVisibleHeight)
{
    struct Case {
        int visibleHeight;
        int presented;
        int left;
    };
    // 160 + 174 per card already there must stay within the visible height less 48; at most 4.
    const Case cases[] = {{300, 2, 1}, {500, 2, 2}, {500, 3, 2}, {729, 4, 3}, {730, 4, 4}, {1000, 5, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.visibleHeight << " points, " << c.presented << " presented");
        controller->dismissAll(false);
        screens->list = {screenOf(7, QPoint(0, 0), 1440, c.visibleHeight)};
        std::vector<CapturePanel*> presented;
        for (int i = 0; i < c.presented; ++i) {
            present();
            presented.push_back(controller->panels().back());
        }
        const QList<CapturePanel*> panels = controller->panels();
        ASSERT_EQ(panels.size(), c.left);
        // The survivors are the newest ones, in presentation order.
        for (int i = 0; i < c.left; ++i)
            EXPECT_EQ(panels[i], presented[static_cast<std::size_t>(c.presented - c.left + i)]);
    }
}

TEST_F(CardStack, AFifthCardOnOneDisplayLeavesTheOtherDisplayAlone)
{
    screens->list.push_back(screenOf(9, QPoint(1440, 0), 1280, 1000));
    screens->pointerAt = QPoint(2000, 300);
    present();
    CapturePanel* other = controller->panels().front();
    const QRect otherFrame = other->frame();
    screens->pointerAt = QPoint(100, 100);
    for (int i = 0; i < 5; ++i)
        present();
    const QList<CapturePanel*> panels = controller->panels();
    ASSERT_EQ(panels.size(), 5);
    EXPECT_EQ(panels.front(), other);
    EXPECT_EQ(other->frame(), otherFrame);
    EXPECT_EQ(controller->entriesOnDisplay(7).size(), 4u);
    EXPECT_EQ(controller->entriesOnDisplay(9).size(), 1u);
}

TEST_F(CardStack, DismissingTheMiddleCardClosesTheGapAtOnce)
{
    for (bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "not animated");
        controller->dismissAll(false);
        present();
        present();
        present();
        const QList<CapturePanel*> before = controller->panels();
        const QRect bottom = before[2]->frame();
        const QRect middle = before[1]->frame();
        controller->dismissEntry(controller->entryForPanel(before[1]), animated, 0);
        const QList<CapturePanel*> after = controller->panels();
        ASSERT_EQ(after.size(), 2);
        EXPECT_EQ(after[1]->frame(), bottom);
        EXPECT_EQ(after[0]->frame(), middle);
    }
    // Dismissing an entry that is no longer listed changes nothing.
    const auto entry = controller->entries().front();
    controller->dismissEntry(entry, false, 0);
    controller->dismissEntry(entry, false, 0);
    EXPECT_EQ(controller->panels().size(), 1);
}

TEST_F(CardStack, ADisplayThatGoesAwayTakesItsCardsOnly)
{
    screens->list.push_back(screenOf(9, QPoint(1440, 0), 1280, 1000));
    present();
    screens->pointerAt = QPoint(2000, 300);
    present();
    present();
    screens->list.pop_back();
    controller->screensChanged();
    ASSERT_EQ(controller->panels().size(), 1);
    EXPECT_EQ(controller->entries().front()->displayID, 7u);
}

TEST_F(CardStack, WithoutAnyScreenNothingIsPresented)
{
    screens->list.clear();
    bool saved = false;
    controller->present(test::sampleCapture(QSize(40, 40)), [&](const QImage&) { return saved = true; });
    EXPECT_TRUE(controller->panels().isEmpty());
}

TEST_F(CardStack, AnUntouchedCardClosesAfterItsInterval)
{
    autoClose = 5.0;
    present();
    clock->advance(4.99);
    EXPECT_EQ(controller->panels().size(), 1);
    clock->advance(0.02);
    EXPECT_TRUE(controller->panels().isEmpty());
}

TEST_F(CardStack, NeverRunsNoTimerAndFreezesTheLine)
{
    autoClose.reset();
    present();
    EXPECT_EQ(clock->pending(), 0);
    clock->advance(3600);
    ASSERT_EQ(controller->panels().size(), 1);
    EXPECT_EQ(controller->panels().front()->content()->countdownOpacity(), 0.0);
}

TEST_F(CardStack, HoverPausesAndLeavingRestartsTheFullIntervalFromTheSetting)
{
    present();
    CapturePanel* panel = controller->panels().front();
    clock->advance(10);
    controller->panelHoverChanged(true, panel);
    EXPECT_EQ(clock->pending(), 0);
    clock->advance(100);
    ASSERT_EQ(controller->panels().size(), 1);
    // The setting changed meanwhile: the restart reads it afresh and runs all of it.
    autoClose = 30.0;
    controller->panelHoverChanged(false, panel);
    EXPECT_EQ(panel->content()->countdownStrokeEnd(), 0.0);
    clock->advance(29.9);
    EXPECT_EQ(controller->panels().size(), 1);
    clock->advance(0.2);
    EXPECT_TRUE(controller->panels().isEmpty());
}

TEST_F(CardStack, DuringADragTheCardNeverClosesAndHoverIsIgnored)
{
    present();
    present();
    CapturePanel* dragged = controller->panels().front();
    CapturePanel* accepted = controller->panels().back();
    emit dragged->content()->dragBegan();
    emit accepted->content()->dragBegan();
    emit dragged->content()->hoverChanged(false);
    EXPECT_EQ(clock->pending(), 0);
    clock->advance(100);
    ASSERT_EQ(controller->panels().size(), 2);

    // Nothing accepted it: the countdown starts again.
    emit dragged->content()->dragEnded(Qt::IgnoreAction);
    EXPECT_EQ(clock->pending(), 1);
    // Another program took it: the card goes and the completed drags count one more.
    emit accepted->content()->dragEnded(Qt::CopyAction);
    EXPECT_EQ(controller->panels(), QList<CapturePanel*>{dragged});
    EXPECT_EQ(settings->tally(SettingsStore::Tally::panelCompletedDragOuts), 1);
}

// The drag hint's tallies live in the settings the controller is given: read there when a card
// is made, raised there (and written at once) by a counted hover and an accepted drag-out.
TEST_F(CardStack, TheDragHintTalliesAreReadAndRaisedInTheGivenSettings)
{
    {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[General]\npanelCompletedDragOuts=2\npanelDragHintExposures=23\n");
    }
    settings = std::make_unique<SettingsStore>(settingsFile());
    controller->setServices({.settings = settings.get()});

    present();
    CapturePanelContentView* first = controller->panels().back()->content();
    EXPECT_TRUE(first->showsDragHint());
    first->setHovered(true, true);
    first->setHovered(false, true);
    first->setHovered(true, true);
    EXPECT_EQ(settings->tally(SettingsStore::Tally::panelDragHintExposures), 24) << "one card counts one exposure";
    present();
    CapturePanelContentView* second = controller->panels().back()->content();
    EXPECT_TRUE(second->showsDragHint()) << "at 24 exposures the hint still shows";
    second->setHovered(true, true);
    present();
    EXPECT_FALSE(controller->panels().back()->content()->showsDragHint()) << "seen on 25 cards";

    emit second->dragEnded(Qt::CopyAction);
    SettingsStore reread(settingsFile());
    EXPECT_EQ(reread.tally(SettingsStore::Tally::panelDragHintExposures), 25);
    EXPECT_EQ(reread.tally(SettingsStore::Tally::panelCompletedDragOuts), 3);
}

TEST_F(CardStack, SwipeAndButtonsDismissTheirOwnCard)
{
    present();
    present();
    present();
    const QList<CapturePanel*> panels = controller->panels();
    const QRect before = panels[1]->frame();
    emit panels[1]->content()->swipeRequested(-1);
    // The card flies out to the left by its window's width and 62 more while it fades.
    EXPECT_EQ(panels[1]->frame(), before.translated(-338, 0));
    panels[0]->content()->closeClicked();
    EXPECT_EQ(controller->panels(), QList<CapturePanel*>{panels[2]});
    // A closed card's button does nothing more.
    panels[0]->content()->closeClicked();
    EXPECT_EQ(controller->panels().size(), 1);
}

TEST_F(CardStack, SaveAnswersWhatTheSaveActionAnswered)
{
    bool written = false;
    saveAction = [&](const QImage&) { return written; };
    present();
    CapturePanelContentView* view = controller->panels().front()->content();
    const QString symbol = view->buttons()[1]->symbolName();
    view->saveClicked();
    EXPECT_EQ(view->buttons()[1]->symbolName(), symbol) << "a failed save flashed Done";
    written = true;
    view->saveClicked();
    EXPECT_EQ(view->buttons()[1]->symbolName(), QStringLiteral("checkmark"));
    EXPECT_EQ(controller->panels().size(), 1) << "the card stays after a save";
}

// Copy puts the capture's own PNG on the clipboard when the card was handed it (one encode per
// capture serves the clipboard, the history and the drag file); a card without it encodes its
// image.
TEST_F(CardStack, CopyHandsTheClipboardTheCapturesOwnPng)
{
    const QImage capture = test::sampleCapture(QSize(320, 200));
    // Not what encoding the capture gives: only a card that copies what it was handed copies
    // these bytes.
    QByteArray handed = ImageEncoder::encode(capture, ImageEncoder::Format::png).value();
    handed.insert(handed.size() - 12, QByteArray(8, '\0'));
    for (const QByteArray& png : {handed, QByteArray()}) {
        SCOPED_TRACE(png.isEmpty() ? "no PNG handed" : "the capture's PNG handed");
        QGuiApplication::clipboard()->clear();
        controller->present(capture, saveAction, png);
        controller->panels().back()->content()->copyClicked();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        const QByteArray copied = data->data(QStringLiteral("image/png"));
        if (!png.isEmpty())
            EXPECT_EQ(copied, png);
        else
            EXPECT_EQ(QImage::fromData(copied, "png").convertToFormat(capture.format()), capture);
        EXPECT_EQ(qvariant_cast<QImage>(data->imageData()), capture);
    }
}

TEST_F(CardStack, AnnotateClickAndPinAskForTheirCardsImageAndDismissIt)
{
    QSignalSpy editors(controller.get(), &CapturePanelController::editorRequested);
    QSignalSpy pins(controller.get(), &CapturePanelController::pinRequested);
    present(QSize(400, 200));
    present(QSize(300, 200));
    present(QSize(200, 200));
    const QList<CapturePanel*> panels = controller->panels();
    panels[0]->content()->annotateClicked();
    leftButton(panels[1], QEvent::MouseButtonPress, QPointF(138, 92));
    leftButton(panels[1], QEvent::MouseButtonRelease, QPointF(138, 92));
    panels[2]->content()->pinClicked();
    EXPECT_TRUE(controller->panels().isEmpty());
    ASSERT_EQ(editors.size(), 2);
    EXPECT_EQ(editors[0][0].value<QImage>().size(), QSize(400, 200));
    EXPECT_EQ(editors[1][0].value<QImage>().size(), QSize(300, 200));
    ASSERT_EQ(pins.size(), 1);
    EXPECT_EQ(pins[0][0].value<QImage>().size(), QSize(200, 200));
}

TEST_F(CardStack, ADoubleClickOnACardOpensOneEditorWithOrWithoutCompositing)
{
    const QPointF middle(138, 92);
    for (bool composited : {true, false}) {
        SCOPED_TRACE(composited ? "compositing" : "no compositing");
        compositing = composited;
        present();
        present();
        present();
        const QList<CapturePanel*> panels = controller->panels();
        QSignalSpy editors(controller.get(), &CapturePanelController::editorRequested);
        // The first click opens the newest card and sends it away. The second press of the double
        // click lands on the leaving card where its window still fades, else on the card that
        // slides into its place.
        leftButton(panels[2], QEvent::MouseButtonPress, middle);
        leftButton(panels[2], QEvent::MouseButtonRelease, middle);
        CapturePanel* second = composited ? panels[2] : panels[1];
        leftButton(second, QEvent::MouseButtonDblClick, middle);
        leftButton(second, QEvent::MouseButtonRelease, middle);
        EXPECT_EQ(editors.size(), 1);
        EXPECT_EQ(controller->panels(), (QList<CapturePanel*>{panels[0], panels[1]}));
        // A further click on the leaving card is no click either.
        if (composited) {
            leftButton(panels[2], QEvent::MouseButtonPress, middle);
            leftButton(panels[2], QEvent::MouseButtonRelease, middle);
            EXPECT_EQ(editors.size(), 1);
        }
        controller->dismissAll(false);
    }
}

} // namespace
