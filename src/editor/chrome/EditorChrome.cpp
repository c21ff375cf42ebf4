/*
 * Lays out each slab by absolute geometry. A builder creates buttons under the slab's content
 * widget and places them with a running coordinate. It records each button in the EditorChrome and
 * sizes the content from where the coordinate ends. Build then parents the finished slabs to the
 * view one by one.
 */
#include "editor/chrome/EditorChrome.h"

#include "chrome/ChromeChipButton.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/ChromeMotion.h"
#include "chrome/ChromeSwatchButton.h"
#include "chrome/ChromeWidthButton.h"
#include "chrome/EditorSlabView.h"
#include "editor/chrome/BarSeparator.h"
#include "editor/chrome/EditorStyleTables.h"
#include "editor/chrome/ReadoutLabel.h"

#include <QKeySequence>

namespace zandrel {

namespace {

constexpr int barHeight = 26;

QString withKeys(const QString& text, QKeyCombination keys)
{
    // The shortcut is shown in the platform's native notation, in parentheses after the text.
    return text + QStringLiteral(" (") + QKeySequence(keys).toString(QKeySequence::NativeText) + QStringLiteral(")");
}

void buildPalette(EditorChrome& c)
{
    // Top to bottom: each group's 30-point buttons 2 apart, groups 13 apart with a separator in
    // the middle of the gap.
    QWidget* content = c.palette->content();
    int y = 0;
    const auto& groups = EditorStyleTables::toolGroups();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        for (const ToolType tool : groups[g]) {
            const QString tooltip = displayName(tool) + QStringLiteral(" (") + shortcutKey(tool) + QStringLiteral(")");
            auto* button = new ChromeGlyphButton(EditorStyleTables::toolSymbolName(tool), tooltip, 13, content);
            c.toolButtons[tool] = button;
            button->setGeometry(0, y, 30, 30);
            y += 32;
        }
        // Takes back the 2-point gap after a group's last button, so y lies on its bottom edge: a
        // group of three buttons ends at 94, not 96.
        y -= 2;
        // The last group gets no separator or gap, so the content height is the bottom of its last
        // button.
        if (g != groups.size() - 1) {
            (new BarSeparator(content))->setGeometry(4, y + 6, 22, 1);
            y += 13;
        }
    }
    c.palette->setContentSize(QSizeF(30, y), EdgeInsets{6, 6, 6, 6});
}

void buildStyleBar(EditorChrome& c)
{
    QWidget* content = c.styleBar->content();
    int x = 0;
    for (const EditorStyleTables::Swatch& row : EditorStyleTables::swatchTable()) {
        auto* swatch = new ChromeSwatchButton(row.color, row.name, content);
        // Swatches of 22 at a 24 pitch sit 2 below the top, centred in the 26-tall bar: (26 − 22)
        // / 2 = 2.
        swatch->setGeometry(x, 2, 22, 22);
        c.swatchButtons.append(swatch);
        x += 24;
    }
    c.customColorButton =
        new ChromeGlyphButton(QStringLiteral("paintpalette"), QStringLiteral("Custom Color"), 11, content);
    c.customColorButton->setGeometry(x, 1, 24, 24);
    // The custom colour button is 24 tall at y 1, which centres it in the bar; an 8-point gap
    // follows before the separator.
    x += 24 + 8;
    (new BarSeparator(content))->setGeometry(x, 4, 1, 18);
    x += 9;
    for (const EditorStyleTables::Width& row : EditorStyleTables::widthTable()) {
        const QString tooltip =
            row.name + QStringLiteral(" — ") + QString::number(qRound64(row.strokeWidth)) + QStringLiteral(" pt");
        auto* button = new ChromeWidthButton(tooltip, row.strokeWidth, row.dotDiameter, content);
        button->setGeometry(x, 1, 24, 24);
        c.widthButtons.append(button);
        x += 26;
    }
    // Drops the last width button's trailing 2-point gap.
    c.styleBar->setContentSize(QSizeF(x - 2, barHeight), EdgeInsets{5, 9, 5, 9});
}

void buildActionBar(EditorChrome& c)
{
    QWidget* content = c.actionBar->content();
    c.undoButton = new ChromeGlyphButton(QStringLiteral("arrow.uturn.backward"),
                                         withKeys(QStringLiteral("Undo"), Qt::CTRL | Qt::Key_Z), 12, content);
    c.redoButton =
        new ChromeGlyphButton(QStringLiteral("arrow.uturn.forward"),
                              withKeys(QStringLiteral("Redo"), Qt::SHIFT | Qt::CTRL | Qt::Key_Z), 12, content);
    c.undoButton->setGeometry(0, 0, 26, 26);
    c.redoButton->setGeometry(28, 0, 26, 26);
    (new BarSeparator(content))->setGeometry(62, 4, 1, 18);

    c.pinButton = new ChromeLabelButton(QStringLiteral("Pin"), QStringLiteral("pin"), false,
                                        QStringLiteral("Float on top of every window"), content);
    c.copyButton = new ChromeLabelButton(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), false,
                                         QStringLiteral("Copy the annotated image"), content);
    c.saveButton =
        new ChromeLabelButton(QStringLiteral("Save…"), QString(), true,
                              withKeys(QStringLiteral("Save as PNG or JPEG"), Qt::CTRL | Qt::Key_S), content);

    int x = 69;
    for (ChromeLabelButton* button : {c.pinButton, c.copyButton, c.saveButton}) {
        button->fitToHeight(barHeight);
        button->move(x, 0);
        // Each label button advances x by its width after fitToHeight plus a 6-point gap.
        x += button->width() + 6;
    }
    // Drops the gap after the last button.
    c.actionBar->setContentSize(QSizeF(x - 6, barHeight), EdgeInsets{4, 6, 4, 6});
}

void buildCropBar(EditorChrome& c)
{
    QWidget* content = c.cropBar->content();
    int x = 0;
    for (CropAspect aspect : allCropAspects) {
        auto* chip = new ChromeChipButton(EditorStyleTables::aspectTitle(aspect), QString(), content);
        chip->sizeToFit();
        // A chip is 12 wider than its fitted size and 22 tall, centred in the bar at (26 − 22) / 2
        // = 2.
        const int w = chip->width() + 12;
        const int h = 22;
        chip->setGeometry(x, (barHeight - h) / 2, w, h);
        c.aspectButtons[aspect] = chip;
        x += w + 2;
    }
    // With the last chip's 2-point gap, this leaves 10 before the readout.
    x += 8;
    c.cropSizeLabel = new ReadoutLabel(Qt::AlignCenter);
    c.cropSizeLabel->setParent(content);
    c.cropSizeLabel->setGeometry(x, 6, 92, 14);

    c.cropCancelButton = new ChromeLabelButton(QStringLiteral("Cancel"), QString(), false,
                                               QStringLiteral("Cancel crop (Escape)"), content);
    c.cropApplyButton =
        new ChromeLabelButton(QStringLiteral("Apply"), QString(), true, QStringLiteral("Apply crop (Return)"), content);

    // Skips the 92-wide readout and a 10-point gap.
    x += 102;
    c.cropCancelButton->fitToHeight(barHeight);
    c.cropCancelButton->move(x, 0);
    x += c.cropCancelButton->width() + 6;
    c.cropApplyButton->fitToHeight(barHeight);
    c.cropApplyButton->move(x, 0);

    // Here x stops at the apply button's left edge, so its width is added instead of a gap being
    // dropped.
    c.cropBar->setContentSize(QSizeF(x + c.cropApplyButton->width(), barHeight), EdgeInsets{4, 8, 4, 8});
}

} // namespace

EditorChrome EditorChrome::build(QWidget* view)
{
    EditorChrome c;
    c.palette = new EditorSlabView(13, false);
    c.styleBar = new EditorSlabView(18, false);
    c.actionBar = new EditorSlabView(17, false);
    c.cropBar = new EditorSlabView(17, false);

    // Each slab joins the view once its content is in place, in stacking order.
    buildPalette(c);
    c.palette->setParent(view);
    buildStyleBar(c);
    c.styleBar->setParent(view);
    buildActionBar(c);
    c.actionBar->setParent(view);
    buildCropBar(c);
    c.cropBar->setParent(view);
    c.cropBar->hide();
    setAlphaValue(c.cropBar, 0.0);
    return c;
}

} // namespace zandrel
