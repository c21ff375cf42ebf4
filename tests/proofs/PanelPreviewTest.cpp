// The panel preview's own steps on real cards (offscreen): the centred crops it cuts the card
// images with, and the hover staging, which gives only the first hovered card the drag-out hint.
#include "proofs/PanelPreview.h"
#include "../panel/PanelTestSupport.h"
#include "base/Image.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CapturePanelController.h"

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::proofs;

TEST(PanelPreview, CropToAspectCutsACentredBand)
{
    QImage source(1000, 840, QImage::Format_ARGB32_Premultiplied);
    // Columns and rows numbered in the colour, so each crop's first pixel tells where it began.
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    struct Case {
        double ratio;
        QSizeF size;
        QPoint origin;
    };
    // The code diff scene's cards: (0, 138.75, 1000 x 562.5), (80, 0, 840 x 840), (0, 295,
    // 1000 x 250), (263.75, 0, 472.5 x 840), at one pixel per point.
    for (const Case& c : {Case{16.0 / 9.0, {1000, 562.5}, {0, 139}}, Case{1.0, {840, 840}, {80, 0}},
                          Case{4.0, {1000, 250}, {0, 295}}, Case{9.0 / 16.0, {472.5, 840}, {264, 0}}}) {
        SCOPED_TRACE(c.ratio);
        const QImage crop = PanelPreview::cropToAspect(source, c.ratio);
        EXPECT_NEAR(pointSize(crop).width(), c.size.width(), 0.5);
        EXPECT_NEAR(pointSize(crop).height(), c.size.height(), 0.5);
        const QRgb first = crop.pixel(1, 1), expected = source.pixel(c.origin + QPoint(1, 1));
        EXPECT_LE(std::abs(qRed(first) - qRed(expected)), 1);
        EXPECT_LE(std::abs(qGreen(first) - qGreen(expected)), 1);
    }
    EXPECT_TRUE(PanelPreview::cropToAspect(QImage(), 1.0).isNull());
}

TEST(PanelPreview, OnlyTheFirstHoveredCardCarriesTheDragHint)
{
    test::PrivatePlace place;
    auto screens = std::make_shared<test::FakeScreens>();
    screens->list = {test::screenOf(1, QPoint(0, 0), 1440, 860)};
    CapturePanelController::Services services;
    services.screens = screens;
    services.clock = std::make_shared<test::ManualClock>();
    services.autoCloseSeconds = [] { return std::optional<double>(15.0); };
    services.compositing = [] { return false; };
    CapturePanelController controller(services);
    for (const PanelPreview::Aspect& row : PanelPreview::aspects())
        controller.present(PanelPreview::cropToAspect(test::sampleCapture(QSize(1600, 1000)), row.ratio),
                           [](const QImage&) { return false; });
    const QList<CapturePanel*> panels = controller.panels();
    ASSERT_EQ(panels.size(), 4);

    PanelPreview::stageHovered({panels.begin(), panels.end()});
    const QString hint = QStringLiteral("  —  Drag out to share");
    ASSERT_TRUE(panels[0]->captionText());
    EXPECT_TRUE(panels[0]->captionText()->endsWith(hint)) << panels[0]->captionText()->toStdString();
    ASSERT_TRUE(panels[3]->captionText());
    EXPECT_FALSE(panels[3]->captionText()->contains(QStringLiteral("Drag out")));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const bool hovered = i == 0 || i == 3;
        EXPECT_EQ(panels[i]->content()->isHovered(), hovered);
        EXPECT_EQ(panels[i]->content()->dragHintOverridden(), hovered);
        // The hovered cards' countdown lines are frozen and faded; the others keep running.
        EXPECT_EQ(panels[i]->content()->countdownOpacity() == 0.0, hovered);
        EXPECT_FALSE(panels[i]->content()->dragHintExposureCounted());
    }
    controller.dismissAll(false);
}
