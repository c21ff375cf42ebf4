// The editor's chrome as built: the palette, style bar, action bar, crop bar and status chip,
// their sizes, the places the layout gives them, and their tooltips. Places are Qt's y-down
// frames, given as literals for each window size.
#include "EditorTestImages.h"
#include "editor/EditorRootView.h"
#include "editor/EditorStyleTables.h"
#include "editor/StatusChipView.h"
#include "editor/chrome/ChromeAppearance.h"
#include "editor/chrome/ChromeMotion.h"
#include "editor/chrome/EditorChipButton.h"
#include "editor/chrome/EditorGlyphButton.h"
#include "editor/chrome/EditorLabelButton.h"
#include "editor/chrome/EditorSlabView.h"
#include "editor/chrome/EditorSwatchButton.h"
#include "editor/chrome/EditorWidthButton.h"
#include "editor/chrome/ReadoutLabel.h"
#include "support/TestSupport.h"

#include <QIcon>
#include <QKeySequence>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;
using test::plainImage;

namespace {

struct RootFixture : ::testing::Test {
    void SetUp() override { QIcon::setThemeName(QStringLiteral("Adwaita")); }
};

} // namespace

TEST_F(RootFixture, paletteStacksTheToolsTopToBottomInGroupsWithSeparators)
{
    EditorRootView view(plainImage(1920, 1080));
    // Content 30 x 383: eleven buttons 32 apart, 2 less per group, 13 per separator.
    EXPECT_EQ(view.toolPalette()->content()->size(), QSize(30, 383));
    EXPECT_EQ(view.toolPalette()->size(), QSize(42, 395));
    EXPECT_DOUBLE_EQ(view.toolPalette()->radius(), 13.0);

    const ToolType order[] = {ToolType::select, ToolType::crop, ToolType::rectangle, ToolType::ellipse,
                              ToolType::arrow,  ToolType::line, ToolType::pen,       ToolType::highlight,
                              ToolType::blur,   ToolType::text, ToolType::number};
    // The top of each button.
    const int expectedTop[] = {0, 32, 75, 107, 139, 171, 203, 246, 278, 321, 353};
    ASSERT_EQ(view.toolButtons().size(), 11u);
    for (std::size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(displayName(order[i]).toStdString());
        EditorGlyphButton* button = view.toolButtons().at(order[i]);
        EXPECT_EQ(button->geometry(), QRect(0, expectedTop[i], 30, 30));
        EXPECT_EQ(button->toolTip(), displayName(order[i]) + " (" + shortcutKey(order[i]) + ")");
        EXPECT_DOUBLE_EQ(button->pointSize(), 13.0);
        EXPECT_EQ(button->symbolName(), EditorStyleTables::toolSymbolName(order[i]));
    }
    EXPECT_EQ(view.toolButtons().at(ToolType::select)->toolTip(), "Select (V)");
    EXPECT_EQ(view.toolButtons().at(ToolType::number)->toolTip(), "Number (N)");

    // Three separators 22 x 1, each in the middle of the 13-point gap between two groups.
    QList<QRect> separators;
    for (QWidget* child : view.toolPalette()->content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<EditorGlyphButton*>(child))
            separators.append(child->geometry());
    std::sort(separators.begin(), separators.end(), [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
    EXPECT_EQ(separators, (QList<QRect>{QRect(4, 68, 22, 1), QRect(4, 239, 22, 1), QRect(4, 314, 22, 1)}));
}

TEST_F(RootFixture, styleBarHoldsSwatchesCustomColourAndWidths)
{
    EditorRootView view(plainImage(1920, 1080));
    EXPECT_EQ(view.styleBar()->content()->size(), QSize(335, 26));
    EXPECT_EQ(view.styleBar()->size(), QSize(353, 36));
    EXPECT_DOUBLE_EQ(view.styleBar()->radius(), 18.0);

    const char* names[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "White", "Black"};
    const QColor colors[] = {SystemColors::red(),   SystemColors::orange(), SystemColors::yellow(),
                             SystemColors::green(), SystemColors::blue(),   SystemColors::purple(),
                             QColor(255, 255, 255), QColor(0, 0, 0)};
    ASSERT_EQ(view.swatchButtons().size(), 8);
    for (int i = 0; i < 8; ++i) {
        EditorSwatchButton* swatch = view.swatchButtons()[i];
        EXPECT_EQ(swatch->toolTip(), names[i]);
        EXPECT_EQ(swatch->swatchColor().rgba(), colors[i].rgba()) << names[i];
        EXPECT_EQ(swatch->geometry(), QRect(24 * i, 2, 22, 22));
    }
    EXPECT_EQ(view.customColorButton()->geometry(), QRect(192, 1, 24, 24));
    EXPECT_EQ(view.customColorButton()->toolTip(), "Custom Color");
    EXPECT_DOUBLE_EQ(view.customColorButton()->pointSize(), 11.0);

    const struct {
        double value;
        double dot;
        const char* tooltip;
    } widths[] = {{2, 4, "Thin — 2 pt"}, {3, 6, "Regular — 3 pt"}, {5, 9, "Thick — 5 pt"}, {8, 12, "Heavy — 8 pt"}};
    ASSERT_EQ(view.widthButtons().size(), 4);
    for (int i = 0; i < 4; ++i) {
        EditorWidthButton* button = view.widthButtons()[i];
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(widths[i].tooltip));
        EXPECT_DOUBLE_EQ(button->value(), widths[i].value);
        EXPECT_DOUBLE_EQ(button->dotDiameter(), widths[i].dot);
        EXPECT_EQ(button->geometry(), QRect(233 + 26 * i, 1, 24, 24));
    }
}

TEST_F(RootFixture, actionAndCropBarsLineUpTheirButtons)
{
    EditorRootView view(plainImage(1920, 1080));
    const QString ctrlZ = QKeySequence(Qt::CTRL | Qt::Key_Z).toString(QKeySequence::NativeText);
    const QString ctrlShiftZ = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z).toString(QKeySequence::NativeText);
    const QString ctrlS = QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText);

    EXPECT_EQ(view.undoButton()->geometry(), QRect(0, 0, 26, 26));
    EXPECT_EQ(view.redoButton()->geometry(), QRect(28, 0, 26, 26));
    EXPECT_EQ(view.undoButton()->toolTip(), "Undo (" + ctrlZ + ")");
    EXPECT_EQ(view.redoButton()->toolTip(), "Redo (" + ctrlShiftZ + ")");
    EXPECT_EQ(view.pinButton()->toolTip(), "Float on top of every window");
    EXPECT_EQ(view.copyButton()->toolTip(), "Copy the annotated image");
    EXPECT_EQ(view.saveButton()->toolTip(), "Save as PNG or JPEG (" + ctrlS + ")");
    EXPECT_EQ(view.saveButton()->text(), QString::fromUtf8("Save…"));
    EXPECT_TRUE(view.saveButton()->prominent());
    EXPECT_FALSE(view.copyButton()->prominent());

    // Pin, Copy, Save from x = 69, 6 apart, each its fitted width + 22 (+ symbol + 6).
    int x = 69;
    for (EditorLabelButton* b : {view.pinButton(), view.copyButton(), view.saveButton()}) {
        const int expected =
            b->fittedSize().width() + 22 + (b->hasSymbol() ? int(std::lround(b->symbolWidth())) + 6 : 0);
        EXPECT_NEAR(b->width(), expected, 1) << b->text().toStdString();
        EXPECT_EQ(b->geometry().topLeft(), QPoint(x, 0));
        EXPECT_EQ(b->height(), 26);
        x += b->width() + 6;
    }
    EXPECT_EQ(view.actionBar()->content()->size(), QSize(x - 6, 26));
    EXPECT_EQ(view.actionBar()->size(), QSize(x - 6 + 12, 34));

    // Crop bar: six chips 2 apart, 22 high, then the readout, Cancel and Apply.
    const char* titles[] = {"Free", "Original", "1:1", "16:9", "4:3", "3:2"};
    x = 0;
    int i = 0;
    for (CropAspect aspect : allCropAspects) {
        EditorChipButton* chip = view.aspectButtons().at(aspect);
        EXPECT_EQ(chip->text(), titles[i++]);
        EXPECT_TRUE(chip->toolTip().isEmpty());
        EXPECT_EQ(chip->geometry(), QRect(x, 2, chip->fittedSize().width() + 12, 22));
        x += chip->width() + 2;
    }
    x += 8;
    EXPECT_EQ(view.cropSizeLabel()->geometry(), QRect(x, 6, 92, 14));
    x += 102;
    EXPECT_EQ(view.cropCancelButton()->geometry().topLeft(), QPoint(x, 0));
    EXPECT_EQ(view.cropCancelButton()->toolTip(), "Cancel crop (Escape)");
    x += view.cropCancelButton()->width() + 6;
    EXPECT_EQ(view.cropApplyButton()->geometry().topLeft(), QPoint(x, 0));
    EXPECT_EQ(view.cropApplyButton()->toolTip(), "Apply crop (Return)");
    EXPECT_TRUE(view.cropApplyButton()->prominent());
    EXPECT_EQ(view.cropBar()->content()->width(), x + view.cropApplyButton()->width());
    EXPECT_EQ(view.cropBar()->height(), 34);
    EXPECT_EQ(view.cropBar()->width(), view.cropBar()->content()->width() + 16);
}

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
    EXPECT_TRUE(view.toolButtons().at(ToolType::arrow)->isSelectedTool());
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
