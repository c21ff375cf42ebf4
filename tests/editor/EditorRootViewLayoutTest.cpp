// The root view's chrome in place: the bars and status chip where a view of a known size puts
// them, the fresh editor's state and the chip's tint. Places are Qt's y-down frames, given as
// literals for each window size. The bars' own contents are EditorChromeTest's.
#include "EditorTestImages.h"
#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeMotion.h"
#include "chrome/EditorSlabView.h"
#include "editor/EditorRootView.h"
#include "editor/StatusChipView.h"
#include "editor/chrome/ReadoutLabel.h"
#include "support/TestSupport.h"

#include <QIcon>

#include <gtest/gtest.h>

using namespace zandrel;
using test::plainImage;

namespace {

struct RootFixture : ::testing::Test {
    void SetUp() override { QIcon::setThemeName(QStringLiteral("Adwaita")); }
};

} // namespace

TEST_F(RootFixture, layoutPlacesEverySlabFromItsEdges)
{
    EditorRootView view(plainImage(1920, 1080));
    view.show();
    // The palette (42 x 395) centred down the left edge, the larger half of an odd spare pixel
    // below it; the style bar (353 x 36) centred 14 above the bottom edge. The action bar (337 x
    // 34, EditorChromeTest) 14 from the right edge and 8 from the top: x = W - 14 - 337. The crop
    // bar (503 x 34) centred 52 from the top, a half pixel rounded away from zero: (1000 - 503) / 2
    // = 248.5 -> 249, (300 - 503) / 2 = -101.5 -> -102. The status chip (105 x 21: its readout
    // "1920 × 1080 px", 89 x 13 in DejaVu Sans, inset 8 and 4) 14 from the bottom-left corner:
    // y = H - 14 - 21. The last size is smaller than the slabs: nothing is clamped.
    const struct {
        QSize size;
        QPoint palette;
        QPoint styleBar;
        QPoint actionBar;
        QPoint cropBar;
        QPoint statusChip;
    } cases[] = {
        {QSize(1000, 700), QPoint(14, 152), QPoint(324, 650), QPoint(649, 8), QPoint(249, 52), QPoint(14, 665)},
        {QSize(761, 521), QPoint(14, 63), QPoint(204, 471), QPoint(410, 8), QPoint(129, 52), QPoint(14, 486)},
        {QSize(300, 200), QPoint(14, -97), QPoint(-27, 150), QPoint(-51, 8), QPoint(-102, 52), QPoint(14, 165)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        view.resize(c.size);
        EXPECT_EQ(view.canvas()->geometry(), QRect(QPoint(0, 0), c.size));
        EXPECT_EQ(view.chrome().palette->geometry(), QRect(c.palette, QSize(42, 395)));
        EXPECT_EQ(view.chrome().styleBar->geometry(), QRect(c.styleBar, QSize(353, 36)));
        EXPECT_EQ(view.chrome().actionBar->geometry(), QRect(c.actionBar, QSize(337, 34)));
        EXPECT_EQ(view.chrome().cropBar->geometry(), QRect(c.cropBar, QSize(503, 34)));
        EXPECT_EQ(view.statusChip()->geometry(), QRect(c.statusChip, QSize(105, 21)));
    }
}

TEST_F(RootFixture, freshEditorShowsTheStyleBarHidesTheCropBarAndReadsOutTheImage)
{
    EditorRootView view(plainImage(1920, 1080));
    view.resize(1000, 700);
    view.show();
    EXPECT_FALSE(view.chrome().styleBar->isHidden());
    EXPECT_TRUE(view.chrome().cropBar->isHidden());
    EXPECT_DOUBLE_EQ(alphaValue(view.chrome().cropBar), 0.0);
    EXPECT_EQ(view.chrome().cropSizeLabel->text(), "Drag to crop");
    EXPECT_TRUE(view.chrome().toolButtons.at(ToolType::arrow)->isMarked());
    EXPECT_EQ(view.statusChip()->label()->text(), QString::fromUtf8("1920 × 1080 px"));
    EXPECT_EQ(view.statusChip()->label()->geometry(), QRect(8, 4, 89, 13));
    EXPECT_EQ(view.statusChip()->geometry(), QRect(14, 665, 105, 21));
    // The canvas is the lowest view and keeps the bars' margins free of the image.
    EXPECT_EQ(view.children().indexOf(view.canvas()), 0);
    EXPECT_EQ(view.canvas()->contentInsets(), QMarginsF(76, 56, 20, 72));
    // The readouts use the face with tabular digits.
    EXPECT_EQ(view.chrome().cropSizeLabel->font().family(), QFont(QStringLiteral("DejaVu Sans")).family());
    EXPECT_TRUE(view.statusChip()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST_F(RootFixture, statusChipTintFollowsTheAppearance)
{
    for (Appearance a : {Appearance::light, Appearance::dark}) {
        EditorRootView view(plainImage(640, 480));
        ChromeAppearance::force(&view, a);
        const QColor tint = view.statusChip()->backgroundColor();
        EXPECT_NEAR(tint.alphaF(), 0.05, 0.005);
        // Dark ink in light, light ink in dark.
        EXPECT_EQ(tint.lightness() > 128, a == Appearance::dark);
    }
}
