// The root view's chrome in place: the bars and status chip where a view of a known size puts
// them, the fresh editor's state and the chip's tint. Places are Qt's y-down frames, given as
// literals for each window size. The bars' own contents are EditorChromeTest's.
#include "EditorTestImages.h"
#include "editor/EditorRootView.h"
#include "editor/StatusChipView.h"
#include "editor/chrome/ChromeAppearance.h"
#include "editor/chrome/ChromeGlyphButton.h"
#include "editor/chrome/ChromeMotion.h"
#include "editor/chrome/EditorSlabView.h"
#include "editor/chrome/ReadoutLabel.h"
#include "support/TestSupport.h"

#include <QIcon>

#include <gtest/gtest.h>

#include <cmath>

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
    // below it; the style bar (353 x 36) centred 14 above the bottom edge. The last size is
    // smaller than the slabs: nothing is clamped.
    const struct {
        QSize size;
        QPoint palette;
        QPoint styleBar;
    } cases[] = {
        {QSize(1000, 700), QPoint(14, 152), QPoint(324, 650)},
        {QSize(761, 521), QPoint(14, 63), QPoint(204, 471)},
        {QSize(300, 200), QPoint(14, -97), QPoint(-27, 150)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height());
        view.resize(c.size);
        const int W = c.size.width(), H = c.size.height();
        EXPECT_EQ(view.canvas()->geometry(), QRect(QPoint(0, 0), c.size));
        EXPECT_EQ(view.toolPalette()->geometry(), QRect(c.palette, QSize(42, 395)));
        EXPECT_EQ(view.styleBar()->geometry(), QRect(c.styleBar, QSize(353, 36)));
        // The action bar 14 from the right edge and 8 from the top; the crop bar centred 52 from
        // the top (their widths follow the font); the status chip 14 from the bottom-left corner.
        const QRect action = view.actionBar()->geometry();
        EXPECT_EQ(action.right() + 1, W - 14);
        EXPECT_EQ(action.top(), 8);
        const QRect crop = view.cropBar()->geometry();
        EXPECT_LE(std::abs(2 * crop.left() + crop.width() - W), 1);
        EXPECT_EQ(crop.top(), 52);
        const QRect chip = view.statusChip()->geometry();
        EXPECT_EQ(chip.left(), 14);
        EXPECT_EQ(chip.bottom() + 1, H - 14);
    }
}

TEST_F(RootFixture, freshEditorShowsTheStyleBarHidesTheCropBarAndReadsOutTheImage)
{
    EditorRootView view(plainImage(1920, 1080));
    view.resize(1000, 700);
    view.show();
    EXPECT_FALSE(view.styleBar()->isHidden());
    EXPECT_TRUE(view.cropBar()->isHidden());
    EXPECT_DOUBLE_EQ(alphaValue(view.cropBar()), 0.0);
    EXPECT_EQ(view.cropSizeLabel()->text(), "Drag to crop");
    EXPECT_TRUE(view.toolButtons().at(ToolType::arrow)->isMarked());
    EXPECT_EQ(view.statusChip()->label()->text(), QString::fromUtf8("1920 × 1080 px"));
    EXPECT_EQ(view.statusChip()->label()->pos(), QPoint(8, 4));
    EXPECT_EQ(view.statusChip()->size(), view.statusChip()->label()->size() + QSize(16, 8));
    EXPECT_EQ(view.statusChip()->pos(), QPoint(14, 700 - 14 - view.statusChip()->height()));
    // The canvas is the lowest view and keeps the bars' margins free of the image.
    EXPECT_EQ(view.children().indexOf(view.canvas()), 0);
    EXPECT_EQ(view.canvas()->contentInsets(), QMarginsF(76, 56, 20, 72));
    // The readouts use the face with tabular digits.
    EXPECT_EQ(view.cropSizeLabel()->font().family(), QFont(QStringLiteral("DejaVu Sans")).family());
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
