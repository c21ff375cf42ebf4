// The editor's bars as EditorChrome builds them: the palette, style bar, action bar and crop bar,
// their sizes, their buttons' places and tooltips; and where EditorChromeLayout places the bars
// in views of known sizes.
#include "editor/chrome/EditorChrome.h"
#include "chrome/ChromeChipButton.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/ChromeSwatchButton.h"
#include "chrome/ChromeWidthButton.h"
#include "chrome/EditorSlabView.h"
#include "editor/chrome/EditorChromeLayout.h"
#include "editor/chrome/EditorStyleTables.h"
#include "editor/chrome/ReadoutLabel.h"
#include "model/Colors.h"

#include <QIcon>
#include <QKeySequence>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zandrel;

namespace {

struct ChromeFixture : ::testing::Test {
    void SetUp() override { QIcon::setThemeName(QStringLiteral("Adwaita")); }
};

} // namespace

TEST_F(ChromeFixture, paletteStacksTheToolsTopToBottomInGroupsWithSeparators)
{
    QWidget view;
    const EditorChrome chrome = EditorChrome::build(&view);
    // Content 30 x 383: eleven buttons 32 apart, 2 less per group, 13 per separator.
    EXPECT_EQ(chrome.palette->content()->size(), QSize(30, 383));
    EXPECT_EQ(chrome.palette->size(), QSize(42, 395));
    EXPECT_DOUBLE_EQ(chrome.palette->radius(), 13.0);

    const ToolType order[] = {ToolType::select, ToolType::crop, ToolType::rectangle, ToolType::ellipse,
                              ToolType::arrow,  ToolType::line, ToolType::pen,       ToolType::highlight,
                              ToolType::blur,   ToolType::text, ToolType::number};
    // The top of each button.
    const int expectedTop[] = {0, 32, 75, 107, 139, 171, 203, 246, 278, 321, 353};
    ASSERT_EQ(chrome.toolButtons.size(), 11u);
    for (std::size_t i = 0; i < std::size(order); ++i) {
        SCOPED_TRACE(displayName(order[i]).toStdString());
        ChromeGlyphButton* button = chrome.toolButtons.at(order[i]);
        EXPECT_EQ(button->geometry(), QRect(0, expectedTop[i], 30, 30));
        EXPECT_EQ(button->toolTip(), displayName(order[i]) + " (" + shortcutKey(order[i]) + ")");
        EXPECT_DOUBLE_EQ(button->pointSize(), 13.0);
        EXPECT_EQ(button->symbolName(), EditorStyleTables::toolSymbolName(order[i]));
    }
    EXPECT_EQ(chrome.toolButtons.at(ToolType::select)->toolTip(), "Select (V)");
    EXPECT_EQ(chrome.toolButtons.at(ToolType::number)->toolTip(), "Number (N)");

    // Three separators 22 x 1, each in the middle of the 13-point gap between two groups.
    QList<QRect> separators;
    for (QWidget* child : chrome.palette->content()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (!qobject_cast<ChromeGlyphButton*>(child))
            separators.append(child->geometry());
    std::sort(separators.begin(), separators.end(), [](const QRect& a, const QRect& b) { return a.y() < b.y(); });
    EXPECT_EQ(separators, (QList<QRect>{QRect(4, 68, 22, 1), QRect(4, 239, 22, 1), QRect(4, 314, 22, 1)}));
}

TEST_F(ChromeFixture, styleBarHoldsSwatchesCustomColourAndWidths)
{
    QWidget view;
    const EditorChrome chrome = EditorChrome::build(&view);
    EXPECT_EQ(chrome.styleBar->content()->size(), QSize(335, 26));
    EXPECT_EQ(chrome.styleBar->size(), QSize(353, 36));
    EXPECT_DOUBLE_EQ(chrome.styleBar->radius(), 18.0);

    const char* names[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "White", "Black"};
    const QColor colors[] = {SystemColors::red(),   SystemColors::orange(), SystemColors::yellow(),
                             SystemColors::green(), SystemColors::blue(),   SystemColors::purple(),
                             QColor(255, 255, 255), QColor(0, 0, 0)};
    ASSERT_EQ(chrome.swatchButtons.size(), 8);
    for (int i = 0; i < 8; ++i) {
        ChromeSwatchButton* swatch = chrome.swatchButtons[i];
        EXPECT_EQ(swatch->toolTip(), names[i]);
        EXPECT_EQ(swatch->swatchColor().rgba(), colors[i].rgba()) << names[i];
        EXPECT_EQ(swatch->geometry(), QRect(24 * i, 2, 22, 22));
    }
    EXPECT_EQ(chrome.customColorButton->geometry(), QRect(192, 1, 24, 24));
    EXPECT_EQ(chrome.customColorButton->toolTip(), "Custom Color");
    EXPECT_DOUBLE_EQ(chrome.customColorButton->pointSize(), 11.0);

    const struct {
        double value;
        double dot;
        const char* tooltip;
    } widths[] = {{2, 4, "Thin — 2 pt"}, {3, 6, "Regular — 3 pt"}, {5, 9, "Thick — 5 pt"}, {8, 12, "Heavy — 8 pt"}};
    ASSERT_EQ(chrome.widthButtons.size(), 4);
    for (int i = 0; i < 4; ++i) {
        ChromeWidthButton* button = chrome.widthButtons[i];
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(widths[i].tooltip));
        EXPECT_DOUBLE_EQ(button->value(), widths[i].value);
        EXPECT_DOUBLE_EQ(button->dotDiameter(), widths[i].dot);
        EXPECT_EQ(button->geometry(), QRect(233 + 26 * i, 1, 24, 24));
    }
}

TEST_F(ChromeFixture, actionAndCropBarsLineUpTheirButtons)
{
    QWidget view;
    const EditorChrome chrome = EditorChrome::build(&view);
    const QString ctrlZ = QKeySequence(Qt::CTRL | Qt::Key_Z).toString(QKeySequence::NativeText);
    const QString ctrlShiftZ = QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z).toString(QKeySequence::NativeText);
    const QString ctrlS = QKeySequence(Qt::CTRL | Qt::Key_S).toString(QKeySequence::NativeText);

    EXPECT_EQ(chrome.undoButton->geometry(), QRect(0, 0, 26, 26));
    EXPECT_EQ(chrome.redoButton->geometry(), QRect(28, 0, 26, 26));
    EXPECT_EQ(chrome.undoButton->toolTip(), "Undo (" + ctrlZ + ")");
    EXPECT_EQ(chrome.redoButton->toolTip(), "Redo (" + ctrlShiftZ + ")");
    EXPECT_EQ(chrome.pinButton->toolTip(), "Float on top of every window");
    EXPECT_EQ(chrome.copyButton->toolTip(), "Copy the annotated image");
    EXPECT_EQ(chrome.saveButton->toolTip(), "Save as PNG or JPEG (" + ctrlS + ")");
    EXPECT_EQ(chrome.saveButton->text(), QString::fromUtf8("Save…"));
    EXPECT_TRUE(chrome.saveButton->prominent());
    EXPECT_FALSE(chrome.copyButton->prominent());

    // Pin, Copy, Save from x = 69 (past undo, redo and the separator at 62), 6 apart, 26 high.
    // Widths worked out from the titles' kerned advances in Inter at 12 px (scripts/bootstrap
    // installs it): Pin 17.8 and Copy 30.0 in Medium, Save… 37.9 in SemiBold. A title takes 2 px
    // either side, a symbol its 15-px box and a 4-px gap, all rounded up; the button adds 22 and,
    // with a symbol, another 15 + 6: Pin 41 + 43 = 84, Copy 53 + 43 = 96, Save… 42 + 22 = 64.
    EXPECT_EQ(chrome.pinButton->geometry(), QRect(69, 0, 84, 26));
    EXPECT_EQ(chrome.copyButton->geometry(), QRect(159, 0, 96, 26));
    EXPECT_EQ(chrome.saveButton->geometry(), QRect(261, 0, 64, 26));
    // Content up to Save…'s right edge (261 + 64); the bar's insets add 6 + 6 and 4 + 4.
    EXPECT_EQ(chrome.actionBar->content()->size(), QSize(325, 26));
    EXPECT_EQ(chrome.actionBar->size(), QSize(337, 34));

    // Crop bar: six chips 2 apart, 22 high at y 2, each its title (Inter Medium 11 px: Free 23.3,
    // Original 40.5, 1:1 13.5, 16:9 22.3, 4:3 17.4, 3:2 16.9) + 2 + 2 rounded up, + 12. Then 8
    // apart the readout (92 wide, 10 more to Cancel), Cancel and Apply 6 apart: Cancel 39.6
    // (Medium) and Apply 33.7 (SemiBold) + 2 + 2 rounded up, + 22.
    const struct {
        const char* title;
        QRect frame;
    } chips[] = {{"Free", QRect(0, 2, 40, 22)},   {"Original", QRect(42, 2, 57, 22)}, {"1:1", QRect(101, 2, 30, 22)},
                 {"16:9", QRect(133, 2, 39, 22)}, {"4:3", QRect(174, 2, 34, 22)},     {"3:2", QRect(210, 2, 33, 22)}};
    std::size_t i = 0;
    for (CropAspect aspect : allCropAspects) {
        ASSERT_LT(i, std::size(chips));
        ChromeChipButton* chip = chrome.aspectButtons.at(aspect);
        EXPECT_EQ(chip->text(), chips[i].title);
        EXPECT_TRUE(chip->toolTip().isEmpty());
        EXPECT_EQ(chip->geometry(), chips[i].frame) << chips[i].title;
        ++i;
    }
    EXPECT_EQ(i, std::size(chips));
    EXPECT_EQ(chrome.cropSizeLabel->geometry(), QRect(253, 6, 92, 14));
    EXPECT_EQ(chrome.cropCancelButton->geometry(), QRect(355, 0, 66, 26));
    EXPECT_EQ(chrome.cropCancelButton->toolTip(), "Cancel crop (Escape)");
    EXPECT_EQ(chrome.cropApplyButton->geometry(), QRect(427, 0, 60, 26));
    EXPECT_EQ(chrome.cropApplyButton->toolTip(), "Apply crop (Return)");
    EXPECT_TRUE(chrome.cropApplyButton->prominent());
    // Content up to Apply's right edge (427 + 60); the insets add 8 + 8 and 4 + 4.
    EXPECT_EQ(chrome.cropBar->content()->size(), QSize(487, 26));
    EXPECT_EQ(chrome.cropBar->size(), QSize(503, 34));
}

TEST(EditorChromeLayout, placesEverySlabFromTheViewsEdges)
{
    // Slab sizes as the editor's are (palette 42 x 395, style bar 353 x 36) or could be; the
    // places are worked out by hand from the margins: 14 from the left, right and bottom edges,
    // the action bar 8 and the crop bar 52 from the top, the notice 10 above the style bar.
    const EditorChromeLayout::Sizes slabs{QSize(),        QSize(42, 395), QSize(353, 36), QSize(250, 34),
                                          QSize(500, 34), QSize(120, 22), QSize(200, 40)};
    const struct {
        QSize view;
        EditorChromeLayout::Places places;
    } cases[] = {
        {QSize(1000, 700),
         {QPoint(14, 152), QPoint(324, 650), QPoint(736, 8), QPoint(250, 52), QPoint(14, 664), QPoint(400, 600)}},
        // Odd spare space: the palette's odd pixel lies below it (63 above, 64 below), the
        // centred bars' half pixels round away from zero (130.5 -> 131, 280.5 -> 281).
        {QSize(761, 522),
         {QPoint(14, 63), QPoint(204, 472), QPoint(497, 8), QPoint(131, 52), QPoint(14, 486), QPoint(281, 422)}},
        // Smaller than the slabs: nothing is clamped (-26.5 -> -27).
        {QSize(300, 200),
         {QPoint(14, -97), QPoint(-27, 150), QPoint(36, 8), QPoint(-100, 52), QPoint(14, 164), QPoint(50, 100)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.view.width() << "x" << c.view.height());
        EditorChromeLayout::Sizes sizes = slabs;
        sizes.view = c.view;
        const EditorChromeLayout::Places p = EditorChromeLayout::place(sizes);
        EXPECT_EQ(p.palette, c.places.palette);
        EXPECT_EQ(p.styleBar, c.places.styleBar);
        EXPECT_EQ(p.actionBar, c.places.actionBar);
        EXPECT_EQ(p.cropBar, c.places.cropBar);
        EXPECT_EQ(p.statusChip, c.places.statusChip);
        EXPECT_EQ(p.notice, c.places.notice);
    }
}
