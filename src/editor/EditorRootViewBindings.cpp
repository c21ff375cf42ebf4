// The root view's subscriptions, the refresh rules that re-derive the bars from the models, and
// the tool, style and crop actions.
#include "base/Geometry.h"
#include "chrome/ChromeChipButton.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/ChromeMotion.h"
#include "chrome/ChromeSwatchButton.h"
#include "chrome/ChromeWidthButton.h"
#include "chrome/EditorSlabView.h"
#include "editor/EditorRootView.h"
#include "editor/StatusChipView.h"
#include "editor/chrome/EditorStyleTables.h"
#include "editor/chrome/ReadoutLabel.h"
#include "model/CropGeometry.h"

#include <QApplication>
#include <QColorDialog>
#include <QPointer>

#include <cmath>

namespace zandrel {

namespace {

// Colours match when their sRGB red, green and blue each differ by less than 0.001; alpha is
// not compared. Colours that do not convert match only when equal.
bool colorsMatch(const QColor& a, const QColor& b)
{
    // Both colours are converted to RGB so that colours specified in other colour models compare
    // in the same space.
    const QColor ra = a.toRgb();
    const QColor rb = b.toRgb();
    // When either conversion yields an invalid colour, the comparison falls back to exact
    // equality.
    if (!ra.isValid() || !rb.isValid())
        return a == b;
    // For example, red 0.5 against 0.5004 matches, but 0.5 against 0.502 does not.
    return std::abs(ra.redF() - rb.redF()) < 0.001 && std::abs(ra.greenF() - rb.greenF()) < 0.001 &&
        std::abs(ra.blueF() - rb.blueF()) < 0.001;
}

// Enabled widgets are fully opaque; disabled ones fade to the given alpha.
void setEnabledWithAlpha(QWidget* view, bool enabled, double disabledAlpha)
{
    view->setEnabled(enabled);
    setAlphaValue(view, enabled ? 1.0 : disabledAlpha);
}

// This is a single process-wide pointer to the colour panel; being a QPointer, it becomes null if
// the dialog is deleted, so the next request builds a new one.
QPointer<QColorDialog>& colorPanel()
{
    static QPointer<QColorDialog> panel;
    return panel;
}

// This holds the connection from the panel to whichever editor opened it last.
QMetaObject::Connection& colorPanelTarget()
{
    static QMetaObject::Connection connection;
    return connection;
}

} // namespace

void EditorRootView::bindModels()
{
    // Each subscription is kept in m_cancellables. The refresh ignores the published value and
    // re-reads the models through the view it is given.
    const auto each = [this](auto& published, auto refresh) {
        m_cancellables.insert(published.subscribe(this, [this, refresh](const auto&) { refresh(this); }));
    };
    // A tool change can change the marked tool, whether the style bar shows, and whether the crop
    // bar shows.
    each(m_toolState->currentTool, [](EditorRootView* v) {
        v->refreshToolButtons();
        v->refreshStyleBar();
        v->refreshCropBarVisibility();
    });
    each(m_toolState->strokeColor, [](EditorRootView* v) { v->refreshStyleBar(); });
    each(m_toolState->strokeWidth, [](EditorRootView* v) { v->refreshStyleBar(); });
    each(m_toolState->cropRect, [](EditorRootView* v) { v->refreshCropBar(); });
    each(m_toolState->cropAspect, [](EditorRootView* v) { v->refreshCropBar(); });
    // The annotations and the base image both feed the undo and redo enabling and the status
    // chip's text.
    each(m_document->annotations, [](EditorRootView* v) {
        v->refreshUndoRedo();
        v->refreshStatusChip();
    });
    each(m_document->baseImage, [](EditorRootView* v) {
        v->refreshUndoRedo();
        v->refreshStatusChip();
    });
}

void EditorRootView::refreshToolButtons()
{
    // Only the button whose tool equals the current one is marked.
    const ToolType current = m_toolState->currentTool();
    for (const auto& [tool, button] : m_chrome.toolButtons)
        button->setMarked(tool == current);
}

void EditorRootView::refreshStyleBar()
{
    const ToolType tool = m_toolState->currentTool();
    const bool shown = EditorStyleTables::isColorTool(tool);
    // Compared with the state the last show or hide asked for, not the hidden flag, which turns
    // only when a hide's delay has run out: a colour tool chosen within that delay must still
    // bring the bar back.
    if (shown != isChromeShown(m_chrome.styleBar))
        setShown(m_chrome.styleBar, shown);
    if (!shown)
        return;

    const QColor stroke = m_toolState->strokeColor();
    bool anyMatch = false;
    // Every swatch is re-enabled at full alpha and marked when it matches the stroke colour. When
    // none match, the custom colour button is marked instead, as it is for a colour picked in the
    // panel.
    for (ChromeSwatchButton* swatch : m_chrome.swatchButtons) {
        setEnabledWithAlpha(swatch, true, 1.0);
        const bool match = colorsMatch(swatch->swatchColor(), stroke);
        swatch->setMarked(match);
        anyMatch = anyMatch || match;
    }
    setEnabledWithAlpha(m_chrome.customColorButton, true, 1.0);
    m_chrome.customColorButton->setMarked(!anyMatch);

    const bool widths = EditorStyleTables::isWidthTool(tool);
    const double strokeWidth = m_toolState->strokeWidth();
    for (ChromeWidthButton* button : m_chrome.widthButtons) {
        // For tools without widths, the width buttons are dimmed to 0.3 and left unmarked.
        // Otherwise, a button is marked when its value equals the stroke width exactly.
        setEnabledWithAlpha(button, widths, 0.3);
        button->setMarked(widths && button->value() == strokeWidth);
    }
}

void EditorRootView::refreshUndoRedo()
{
    // Undo or redo is enabled only while its stack holds something, and dimmed to 0.35 otherwise.
    setEnabledWithAlpha(m_chrome.undoButton, !m_document->undoStack().isEmpty(), 0.35);
    setEnabledWithAlpha(m_chrome.redoButton, !m_document->redoStack().isEmpty(), 0.35);
}

QString EditorRootView::statusText() const
{
    const ImageRef& image = m_document->baseImage();
    // Without a usable image the text is empty; refreshStatusChip then clears the label without
    // resizing or moving the chip.
    if (!image || image->isNull())
        return {};
    // For example, a 1920×1080 image with three annotations reads "1920 × 1080 px · 3"; the count
    // is left off when it is zero.
    QString text = QStringLiteral("%1 × %2 px").arg(image->width()).arg(image->height());
    const qsizetype count = m_document->annotations().size();
    if (count > 0)
        text += QStringLiteral(" · %1").arg(count);
    return text;
}

void EditorRootView::refreshStatusChip()
{
    const QString text = statusText();
    m_statusChip->label()->setText(text);
    if (text.isEmpty())
        return;
    m_statusChip->sizeToLabel();
    // This places the chip 14 points from the left and bottom edges, so it follows the new label
    // size straight away.
    m_statusChip->move(14, height() - 14 - m_statusChip->height());
}

void EditorRootView::refreshCropBarVisibility()
{
    const bool shown = m_toolState->currentTool() == ToolType::crop;
    // As for the style bar: the wanted state, not the lagging hidden flag.
    if (shown != isChromeShown(m_chrome.cropBar))
        setShown(m_chrome.cropBar, shown);
    // The crop bar's contents are refreshed whether or not the bar is shown, so they are current
    // when it appears.
    refreshCropBar();
}

QString EditorRootView::cropSizeText(const QRectF& rect) const
{
    const ImageRef& image = m_document->baseImage();
    if (!image || image->isNull())
        return {};
    // The crop rectangle is in points, so each side is scaled by the image's pixels-per-point
    // ratio. For example, a 2880-pixel-wide image that is 1440 points wide gives sx = 2, so a crop
    // 100.25 points wide reads 200.5, which rounds to 201.
    const QSizeF points = pointSize(image);
    if (points.width() <= 0 || points.height() <= 0)
        return {};
    const double sx = image->width() / points.width();
    const double sy = image->height() / points.height();
    return QStringLiteral("%1 × %2 px")
        .arg(static_cast<qint64>(Geometry::roundHalfAway(sx * rect.width())))
        .arg(static_cast<qint64>(Geometry::roundHalfAway(sy * rect.height())));
}

void EditorRootView::refreshCropBar()
{
    const CropAspect current = m_toolState->cropAspect();
    for (const auto& [aspect, chip] : m_chrome.aspectButtons)
        chip->setMarked(aspect == current);
    const std::optional<QRectF>& crop = m_toolState->cropRect();
    // A crop needs at least one point on each side; without one, the bar asks for a drag and Apply
    // is dimmed to 0.4.
    const bool usable = crop && crop->width() >= 1 && crop->height() >= 1;
    m_chrome.cropSizeLabel->setText(usable ? cropSizeText(*crop) : QStringLiteral("Drag to crop"));
    setEnabledWithAlpha(m_chrome.cropApplyButton, usable, 0.4);
}

void EditorRootView::toolChosen(QObject* sender)
{
    // The sender is matched by pointer; an unknown sender sets nothing. Setting the tool fires the
    // subscription, which re-marks the buttons.
    for (const auto& [tool, button] : m_chrome.toolButtons) {
        if (button == sender) {
            m_toolState->currentTool.set(tool);
            return;
        }
    }
}

void EditorRootView::swatchChosen(QObject* sender)
{
    for (ChromeSwatchButton* swatch : m_chrome.swatchButtons) {
        if (swatch == sender) {
            m_toolState->strokeColor.set(swatch->swatchColor());
            return;
        }
    }
}

void EditorRootView::widthChosen(QObject* sender)
{
    for (ChromeWidthButton* button : m_chrome.widthButtons) {
        if (button == sender) {
            m_toolState->strokeWidth.set(button->value());
            return;
        }
    }
}

QColorDialog* EditorRootView::sharedColorPanel() { return colorPanel().data(); }

void EditorRootView::customColorRequested()
{
    QPointer<QColorDialog>& panel = colorPanel();
    // The panel is built on the first request, or again after the previous one has been deleted.
    if (!panel) {
        // One panel for the whole process, like the system's colour panel; it outlives the
        // editor that opened it.
        panel = new QColorDialog();
        panel->setWindowTitle(QStringLiteral("Colors"));
        panel->setOption(QColorDialog::ShowAlphaChannel, false);
        panel->setOption(QColorDialog::NoButtons, true);
        panel->setOption(QColorDialog::DontUseNativeDialog, true);
        panel->setAttribute(Qt::WA_ShowWithoutActivating, true);
        // The panel has no parent, so it is scheduled for deletion at application quit.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, &QObject::deleteLater);
    }
    // The editor that opened the panel last receives its colours; set the colour before
    // connecting so that showing the current colour is not taken for a choice.
    QObject::disconnect(colorPanelTarget());
    panel->setCurrentColor(m_toolState->strokeColor());
    // The connection is stored so that the next editor's request can disconnect this one.
    colorPanelTarget() = connect(panel, &QColorDialog::currentColorChanged, this, &EditorRootView::colorPanelChanged);
    panel->show();
    panel->raise();
}

void EditorRootView::colorPanelChanged(const QColor& color) { m_toolState->strokeColor.set(color); }

void EditorRootView::undoPressed()
{
    // The inline text is committed first, so what is being typed becomes part of the document
    // before undo acts.
    m_canvas->commitTextSession();
    m_document->undo();
}

void EditorRootView::redoPressed()
{
    m_canvas->commitTextSession();
    m_document->redo();
}

void EditorRootView::aspectChosen(QObject* sender)
{
    std::optional<CropAspect> chosen;
    // The loop has no break, so if several chips matched, the last one would win.
    for (const auto& [aspect, chip] : m_chrome.aspectButtons) {
        if (chip == sender)
            chosen = aspect;
    }
    if (!chosen)
        return;
    m_toolState->cropAspect.set(*chosen);
    const std::optional<QRectF> crop = m_toolState->cropRect();
    const ImageRef image = m_document->baseImage();
    // When a crop rectangle and an image both exist, the crop is refitted to the new aspect within
    // the image's size in points.
    if (crop && image)
        m_toolState->cropRect.set(aspectFitCropRect(aspectRatio(*chosen, image), *crop, pointSize(image)));
}

void EditorRootView::cropCancelPressed()
{
    // Clearing the crop and switching to select hides the crop bar through the tool subscription.
    m_toolState->cropRect.set(std::nullopt);
    m_toolState->currentTool.set(ToolType::select);
}

// Applying the crop is left to the canvas's crop controller.
void EditorRootView::cropApplyPressed() { m_canvas->crop().apply(); }

} // namespace zandrel
