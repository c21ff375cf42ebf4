// The card checks of the Features section, offscreen on the real card stack: healthy cards pass
// with the details the report prints, and cards with the faults the checks exist to catch (a
// caption in points, a card closed under the check) fail with the checks' own reasons.
#include "selftest/CardChecks.h"
#include "panel/PanelTestSupport.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CapturePanelController.h"
#include "panel/card/PassthroughLabel.h"
#include "selftest/CheckRun.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::SelfTest;
using zandrel::test::CheckRun;

namespace {

class CardChecks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The offscreen platform's one screen, with nothing taken from it: visible from y 0.
        CapturePanelController::Services services;
        services.clock = std::make_shared<test::ManualClock>();
        services.compositing = [] { return true; };
        controller = std::make_unique<CapturePanelController>(services);
        stack = cardStackOf(*controller);
    }

    test::PrivatePlace place;
    std::unique_ptr<CapturePanelController> controller;
    CardStackAccess stack;
    ImageRef emptySlot;
    CheckRun run;
};

TEST_F(CardChecks, HealthyCardsPassWithTheReportsDetails)
{
    struct Case {
        const char* name;
        Body body;
        QString detail;
    };
    const Case cases[] = {
        {"Quick access panel shows on screen", quickAccessPanelShowsOnScreen(stack, emptySlot),
         QStringLiteral("276x194 inside visibleFrame")},
        {"Three panels stack without overlap", threePanelsStackWithoutOverlap(stack, emptySlot),
         QStringLiteral("cards at y [24, 198, 372]; gap closed after dismissal")},
        {"Panel size ignores capture shape", panelSizeIgnoresCaptureShape(stack), QStringLiteral("both 240x160")},
        // A 400 x 200 capture fills 220 x 110 of the holder and recedes to 60 %, ending 75 points
        // above the card's bottom, 15 above the caption's top at 60.
        {"Hover never covers the capture", hoverNeverCoversTheCapture(stack, emptySlot),
         QStringLiteral("capture recedes 110pt -> 66pt; 15pt above the caption")},
        {"Panel backdrop matches the OS", panelBackdropMatchesTheOS(stack, emptySlot), QStringLiteral("vibrancy")},
    };
    for (const Case& c : cases) {
        const Outcome& outcome = run(c.name, c.body);
        EXPECT_TRUE(outcome.passed) << c.name << ": " << outcome.detail.toStdString();
        EXPECT_EQ(outcome.detail, c.detail) << c.name << ": " << outcome.detail.toStdString();
        EXPECT_TRUE(controller->panels().isEmpty()) << c.name << " left a card up";
    }
    const Outcome& metadata = run("Panel metadata reports real pixels", panelMetadataReportsRealPixels(stack));
    EXPECT_TRUE(metadata.passed) << metadata.detail.toStdString();
    EXPECT_TRUE(metadata.detail.startsWith(QStringLiteral("\"1234 × 567 · "))) << metadata.detail.toStdString();
    EXPECT_TRUE(controller->panels().isEmpty());
}

TEST_F(CardChecks, ACardCaptionedInPointsFailsTheMetadataCheck)
{
    // A card that measured the image by its point size, as the one a stand-in stack puts up.
    CardStackAccess broken = stack;
    broken.present = [this](const QImage& image) {
        stack.present(image);
        PassthroughLabel* caption = controller->panels().back()->content()->captionLabel();
        PassthroughLabel::Run points = caption->runs().front();
        points.text = QStringLiteral("617 × 283.5");
        caption->setRuns({points});
    };
    const Outcome& outcome = run("Panel metadata reports real pixels", panelMetadataReportsRealPixels(broken));
    EXPECT_FALSE(outcome.passed);
    EXPECT_EQ(outcome.detail,
              QStringLiteral(
                  "caption \"617 × 283.5\" does not lead with 1234 × 567 — that is the point size, the Retina lie"));
    EXPECT_TRUE(controller->panels().isEmpty());
}

TEST_F(CardChecks, ACardClosedDuringTheWaitFailsClearly)
{
    // Someone closes the oldest card while the check waits for the stack to settle.
    CardStackAccess closing = stack;
    closing.present = [this](const QImage& image) {
        stack.present(image);
        QTimer::singleShot(100, controller.get(), [this] {
            if (!controller->entries().empty())
                controller->dismissEntry(controller->entries().front(), false, 0);
        });
    };
    const Outcome& three =
        run("Three panels stack without overlap", threePanelsStackWithoutOverlap(closing, emptySlot));
    EXPECT_FALSE(three.passed);
    EXPECT_EQ(three.detail, QStringLiteral("expected 3 cards after the wait, found 0"));
    const Outcome& two = run("Panel size ignores capture shape", panelSizeIgnoresCaptureShape(closing));
    EXPECT_FALSE(two.passed);
    EXPECT_EQ(two.detail, QStringLiteral("expected 2 cards after the wait, found 0"));
}

} // namespace
