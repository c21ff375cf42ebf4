// The bars following the models: style bar and crop bar visibility per tool (also when the tool
// changes again within a hide's delay), swatch and width marks, undo and redo enabling, the
// status chip and crop readouts, the aspect chips, Cancel, and Ctrl+S.
#include "EditorTestImages.h"
#include "chrome/ChromeChipButton.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/ChromeMotion.h"
#include "chrome/ChromeSwatchButton.h"
#include "chrome/ChromeWidthButton.h"
#include "chrome/EditorSlabView.h"
#include "editor/EditorRootView.h"
#include "editor/StatusChipView.h"
#include "editor/chrome/ReadoutLabel.h"
#include "support/TestSupport.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace zandrel;
using test::plainImage;

namespace {

// Lets queued deliveries run (the refreshers run a turn after a change).
void settle() { test::spin(5); }

// Delivers the queued refreshes but runs no timer: a hide they start is surely still pending
// afterwards, however slowly a loaded machine gets here.
void deliverQueued() { QCoreApplication::sendPostedEvents(); }

// Longer than the hide delay, so a pending hide has run.
void pastHideDelay() { test::spin(ChromeMotion::hideDelayMs + 100); }

RectangleAnnotation rectangle(double x)
{
    RectangleAnnotation r;
    r.id = QUuid::createUuid();
    r.strokeColor = SystemColors::red();
    r.strokeWidth = 3;
    r.origin = QPointF(x, 10);
    r.size = QSizeF(40, 30);
    return r;
}

} // namespace

TEST(EditorRootViewBindings, styleBarAndWidthsFollowTheTool)
{
    EditorRootView view(plainImage(800, 600));
    view.resize(1000, 700);
    view.show();
    const struct {
        ToolType tool;
        bool styleBar;
        bool widths;
    } cases[] = {
        {ToolType::select, false, false}, {ToolType::crop, false, false},      {ToolType::rectangle, true, true},
        {ToolType::ellipse, true, true},  {ToolType::arrow, true, true},       {ToolType::line, true, true},
        {ToolType::pen, true, true},      {ToolType::highlight, false, false}, {ToolType::blur, false, false},
        {ToolType::text, true, false},    {ToolType::number, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(displayName(c.tool).toStdString());
        view.chrome().toolButtons.at(c.tool)->click();
        EXPECT_EQ(view.toolState()->currentTool(), c.tool); // at once
        settle();
        pastHideDelay();
        // A hide ends with its fade, which a loaded machine may draw out: bounded waits.
        EXPECT_TRUE(test::waitUntil([&] { return view.chrome().styleBar->isHidden() == !c.styleBar; }, 2000));
        EXPECT_TRUE(
            test::waitUntil([&] { return view.chrome().cropBar->isHidden() == (c.tool != ToolType::crop); }, 2000));
        for (const auto& [tool, button] : view.chrome().toolButtons)
            EXPECT_EQ(button->isMarked(), tool == c.tool);
        if (!c.styleBar)
            continue;
        for (ChromeWidthButton* button : view.chrome().widthButtons) {
            EXPECT_EQ(button->isEnabled(), c.widths);
            EXPECT_DOUBLE_EQ(alphaValue(button), c.widths ? 1.0 : 0.3);
            // Width 3 is the default: "Regular" is current only with a width tool.
            EXPECT_EQ(button->isMarked(), c.widths && button->value() == 3.0);
        }
    }
}

TEST(EditorRootViewBindings, switchingBackWithinTheHideDelayKeepsTheBarsShown)
{
    EditorRootView view(plainImage(800, 600));
    view.show();
    // Hide the style bar, and bring a colour tool back before the bar's hide has run.
    view.toolState()->currentTool.set(ToolType::select);
    deliverQueued();
    ASSERT_FALSE(isChromeShown(view.chrome().styleBar)); // the hide has begun
    ASSERT_FALSE(view.chrome().styleBar->isHidden()); // and is still pending
    view.toolState()->currentTool.set(ToolType::pen);
    deliverQueued();
    pastHideDelay();
    EXPECT_FALSE(view.chrome().styleBar->isHidden());
    EXPECT_DOUBLE_EQ(alphaValue(view.chrome().styleBar), 1.0);

    // The same for the crop bar: crop, away, and back within the delay.
    view.toolState()->currentTool.set(ToolType::crop);
    settle();
    pastHideDelay();
    view.toolState()->currentTool.set(ToolType::select);
    deliverQueued();
    ASSERT_FALSE(isChromeShown(view.chrome().cropBar));
    ASSERT_FALSE(view.chrome().cropBar->isHidden());
    view.toolState()->currentTool.set(ToolType::crop);
    deliverQueued();
    pastHideDelay();
    EXPECT_FALSE(view.chrome().cropBar->isHidden());
    EXPECT_DOUBLE_EQ(alphaValue(view.chrome().cropBar), 1.0);
}

TEST(EditorRootViewBindings, swatchesMarkTheStrokeColourWithinATolerance)
{
    EditorRootView view(plainImage(800, 600));
    const QColor red = SystemColors::red();
    const struct {
        const char* name;
        QColor color;
        int currentSwatch; // -1: none, the custom colour button is marked
    } cases[] = {
        {"red", red, 0},
        {"red at half alpha", QColor::fromRgbF(red.redF(), red.greenF(), red.blueF(), 0.5f), 0},
        {"red off by 0.0005", QColor::fromRgbF(red.redF() + 0.0005f, red.greenF(), red.blueF()), 0},
        {"red off by 0.002", QColor::fromRgbF(red.redF() - 0.002f, red.greenF(), red.blueF()), -1},
        {"blue", SystemColors::blue(), 4},
        {"black", QColor(0, 0, 0), 7},
        {"teal", QColor(0, 128, 128), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view.toolState()->strokeColor.set(c.color);
        settle();
        for (int i = 0; i < view.chrome().swatchButtons.size(); ++i)
            EXPECT_EQ(view.chrome().swatchButtons[i]->isMarked(), i == c.currentSwatch) << i;
        EXPECT_EQ(view.chrome().customColorButton->isMarked(), c.currentSwatch < 0);
    }
    // A swatch and a width button write the tool state at once.
    view.chrome().swatchButtons[5]->click();
    EXPECT_EQ(view.toolState()->strokeColor().rgb(), SystemColors::purple().rgb());
    view.chrome().widthButtons[3]->click();
    EXPECT_DOUBLE_EQ(view.toolState()->strokeWidth(), 8.0);
    settle();
    EXPECT_TRUE(view.chrome().widthButtons[3]->isMarked());
    // A width in no row marks none.
    view.toolState()->strokeWidth.set(4.0);
    settle();
    for (ChromeWidthButton* button : view.chrome().widthButtons)
        EXPECT_FALSE(button->isMarked());
}

TEST(EditorRootViewBindings, customColourPanelFeedsTheEditorThatOpenedItLast)
{
    EditorRootView first(plainImage(200, 200));
    EditorRootView second(plainImage(200, 200));
    first.chrome().customColorButton->click();
    second.chrome().customColorButton->click();
    QColorDialog* panel = EditorRootView::sharedColorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->testOption(QColorDialog::ShowAlphaChannel));
    EXPECT_EQ(panel->currentColor().rgb(), second.toolState()->strokeColor().rgb());
    panel->setCurrentColor(QColor(10, 200, 30));
    EXPECT_EQ(second.toolState()->strokeColor().rgb(), QColor(10, 200, 30).rgb());
    EXPECT_EQ(first.toolState()->strokeColor().rgb(), SystemColors::red().rgb());
    panel->hide();
}

TEST(EditorRootViewBindings, undoAndRedoAreEnabledByTheirStacks)
{
    EditorRootView view(plainImage(800, 600));
    settle();
    EXPECT_FALSE(view.chrome().undoButton->isEnabled());
    EXPECT_DOUBLE_EQ(alphaValue(view.chrome().undoButton), 0.35);
    EXPECT_FALSE(view.chrome().redoButton->isEnabled());
    EXPECT_DOUBLE_EQ(alphaValue(view.chrome().redoButton), 0.35);

    view.document()->add(rectangle(10));
    settle();
    EXPECT_TRUE(view.chrome().undoButton->isEnabled());
    EXPECT_DOUBLE_EQ(alphaValue(view.chrome().undoButton), 1.0);
    EXPECT_FALSE(view.chrome().redoButton->isEnabled());

    view.chrome().undoButton->click();
    EXPECT_TRUE(view.document()->annotations().isEmpty());
    settle();
    EXPECT_FALSE(view.chrome().undoButton->isEnabled());
    EXPECT_TRUE(view.chrome().redoButton->isEnabled());
    EXPECT_DOUBLE_EQ(alphaValue(view.chrome().redoButton), 1.0);

    view.chrome().redoButton->click();
    EXPECT_EQ(view.document()->annotations().size(), 1);
}

TEST(EditorRootViewBindings, statusChipCountsPixelsAndAnnotations)
{
    EditorRootView view(plainImage(1920, 1080));
    view.resize(1000, 700);
    view.show();
    EXPECT_EQ(view.statusChip()->label()->text(), QString::fromUtf8("1920 × 1080 px"));
    const int narrow = view.statusChip()->width();
    for (double x : {10.0, 60.0, 110.0})
        view.document()->add(rectangle(x));
    settle();
    EXPECT_EQ(view.statusChip()->label()->text(), QString::fromUtf8("1920 × 1080 px · 3"));
    EXPECT_GT(view.statusChip()->width(), narrow);
    EXPECT_EQ(view.statusChip()->pos(), QPoint(14, 700 - 14 - view.statusChip()->height()));

    // Pixels, not points: an image at two pixels per point.
    EditorRootView hidpi(plainImage(400, 300, Qt::white, 2.0));
    EXPECT_EQ(hidpi.statusChip()->label()->text(), QString::fromUtf8("400 × 300 px"));
}

TEST(EditorRootViewBindings, cropReadoutAspectChipsApplyAndCancel)
{
    // 400 x 300 pixels at two per point: 200 x 150 points.
    EditorRootView view(plainImage(400, 300, Qt::white, 2.0));
    view.show();
    view.chrome().toolButtons.at(ToolType::crop)->click();
    settle();
    EXPECT_FALSE(view.chrome().cropBar->isHidden());
    EXPECT_EQ(view.chrome().cropSizeLabel->text(), "Drag to crop");
    EXPECT_FALSE(view.chrome().cropApplyButton->isEnabled());
    EXPECT_DOUBLE_EQ(alphaValue(view.chrome().cropApplyButton), 0.4);

    const struct {
        QRectF rect;
        const char* text;
    } readouts[] = {
        {QRectF(10, 10, 100, 50), "200 × 100 px"},
        {QRectF(0, 0, 0.75, 40), "Drag to crop"},
        {QRectF(0, 0, 1, 1), "2 × 2 px"},
        {QRectF(0, 0, 10.25, 3.75), "21 × 8 px"}, // 20.5 and 7.5 round away from zero
    };
    for (const auto& r : readouts) {
        SCOPED_TRACE(r.text);
        view.toolState()->cropRect.set(r.rect);
        settle();
        EXPECT_EQ(view.chrome().cropSizeLabel->text(), QString::fromUtf8(r.text));
        const bool usable = QString::fromUtf8(r.text) != "Drag to crop";
        EXPECT_EQ(view.chrome().cropApplyButton->isEnabled(), usable);
        EXPECT_DOUBLE_EQ(alphaValue(view.chrome().cropApplyButton), usable ? 1.0 : 0.4);
        EXPECT_TRUE(view.chrome().cropCancelButton->isEnabled());
    }

    // The square chip reshapes a 100 x 50 rectangle to the same area, same centre.
    view.toolState()->cropRect.set(QRectF(40, 40, 100, 50));
    view.chrome().aspectButtons.at(CropAspect::square)->click();
    EXPECT_EQ(view.toolState()->cropAspect(), CropAspect::square);
    ASSERT_TRUE(view.toolState()->cropRect());
    const QRectF square = *view.toolState()->cropRect();
    EXPECT_NEAR(square.width(), square.height(), 1e-6);
    EXPECT_NEAR(square.width() * square.height(), 5000, 1e-3);
    EXPECT_NEAR(square.center().x(), 90, 1e-6);
    EXPECT_NEAR(square.center().y(), 65, 1e-6);
    settle();
    for (const auto& [aspect, chip] : view.chrome().aspectButtons)
        EXPECT_EQ(chip->isMarked(), aspect == CropAspect::square);

    // Without a rectangle an aspect only marks its chip.
    view.toolState()->cropRect.set(std::nullopt);
    view.chrome().aspectButtons.at(CropAspect::wide)->click();
    EXPECT_FALSE(view.toolState()->cropRect());
    EXPECT_EQ(view.toolState()->cropAspect(), CropAspect::wide);

    // Apply crops to the rectangle and leaves crop mode.
    view.toolState()->cropRect.set(QRectF(0, 0, 100, 75));
    settle();
    view.chrome().cropApplyButton->click();
    EXPECT_EQ(view.document()->baseImage()->size(), QSize(200, 150));
    EXPECT_EQ(view.toolState()->currentTool(), ToolType::select);

    // Cancel clears the rectangle and returns to select, which hides the bar.
    view.toolState()->currentTool.set(ToolType::crop);
    view.toolState()->cropRect.set(QRectF(0, 0, 20, 20));
    view.chrome().cropCancelButton->click();
    EXPECT_FALSE(view.toolState()->cropRect());
    EXPECT_EQ(view.toolState()->currentTool(), ToolType::select);
    settle();
    pastHideDelay();
    EXPECT_TRUE(test::waitUntil([&] { return view.chrome().cropBar->isHidden(); }, 2000));
}

TEST(EditorRootViewBindings, ctrlSSavesOnlyWithoutOtherModifiers)
{
    EditorRootView view(plainImage(200, 200));
    const quint32 lock = 1u << 1;
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        quint32 nativeModifiers;
        bool handled;
    } cases[] = {
        {"Ctrl+S", Qt::Key_S, Qt::ControlModifier, 0, true},
        {"Ctrl+S with Caps Lock", Qt::Key_S, Qt::ControlModifier, lock, false},
        {"Ctrl+Shift+S", Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, 0, false},
        {"Ctrl+Alt+S", Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, 0, false},
        {"keypad Ctrl+S", Qt::Key_S, Qt::ControlModifier | Qt::KeypadModifier, 0, false},
        {"plain S", Qt::Key_S, Qt::NoModifier, 0, false},
        {"Ctrl+D", Qt::Key_D, Qt::ControlModifier, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers, 0, 0, c.nativeModifiers);
        EXPECT_EQ(view.handleKeyEquivalent(event), c.handled);
        EXPECT_EQ(view.saveDialog() != nullptr, c.handled);
        if (view.saveDialog())
            view.saveDialog()->reject();
        test::spin(5);
    }
    // Ctrl+S reaches the root view before the view that has the keyboard.
    QKeyEvent toCanvas(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::sendEvent(view.canvas(), &toCanvas);
    ASSERT_NE(view.saveDialog(), nullptr);
    view.saveDialog()->reject();
}
