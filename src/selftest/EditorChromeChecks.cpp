// The palette, the style controls, undo and redo, Copy with text typed in place, and the crop
// bar, each pressed through the editor's own buttons in a window that is never shown.
#include "selftest/EditorChromeSuite.h"

#include "chrome/ChromeChipButton.h"
#include "chrome/ChromeGlyphButton.h"
#include "chrome/ChromeLabelButton.h"
#include "chrome/ChromeMotion.h"
#include "chrome/ChromeSwatchButton.h"
#include "chrome/ChromeWidthButton.h"
#include "chrome/EditorSlabView.h"
#include "editor/EditorRootView.h"
#include "editor/EditorWindowController.h"
#include "editor/canvas/AnnotationCanvasView.h"
#include "editor/pin/PinManager.h"
#include "model/Colors.h"
#include "model/TextMetrics.h"
#include "selftest/EditorCheckTools.h"
#include "selftest/Harness.h"
#include "selftest/InlineTyping.h"
#include "selftest/PixelProbes.h"

#include <QApplication>
#include <QClipboard>
#include <QLayout>
#include <QWidget>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>

namespace zandrel::SelfTest {

using namespace std::chrono_literals;

namespace {

// An editor on the chrome fixture whose window is never shown, closed with this object.
class ChromeEditor {
public:
    // m_controller is built in the initializer list from m_pins, which is already constructed
    // because it is declared before m_controller.
    explicit ChromeEditor(const QString& noRootReason)
        : m_controller(EditorWindowController::make(makeChromeFixture(), m_pins))
    {
        m_root = m_controller->rootView();
        if (!m_root)
            throw Failure{noRootReason};
        // A window never shown runs no layout by itself: size the root view and place its chrome.
        if (QWidget* window = m_controller->window(); window && window->layout())
            window->layout()->activate();
        m_root->layoutChrome();
    }
    // Closes the editor when the check ends, including when a check throws after construction has
    // finished.
    ~ChromeEditor() { m_controller->close(); }
    ChromeEditor(const ChromeEditor&) = delete;
    ChromeEditor& operator=(const ChromeEditor&) = delete;

    EditorRootView* root() const { return m_root; }
    AnnotationDocument& document() const { return *m_root->document(); }
    ToolState& tools() const { return *m_root->toolState(); }

    // Presses the tool's palette button when there is one; a missing button shows in the state
    // checked after the press.
    void pressTool(ToolType tool) const
    {
        // An absent or null button is silently not pressed; the caller's next state check reports
        // it.
        const auto it = m_root->chrome().toolButtons.find(tool);
        if (it != m_root->chrome().toolButtons.end() && it->second)
            it->second->click();
    }

private:
    // The check's own pins: declared first, so it outlives the editor that pins through it.
    PinManager m_pins;
    std::shared_ptr<EditorWindowController> m_controller;
    EditorRootView* m_root = nullptr;
};

// A bar counts as shown only when it exists, is not hidden and its alpha is above 0.5. A bar more
// than halfway through fading out therefore counts as gone.
bool barVisible(const QWidget* bar) { return bar && !bar->isHidden() && alphaValue(bar) > 0.5; }

// Components are printed as 0–1 fractions through decimal(), for example "sRGB (0.0, 0.5, 1.0,
// 1.0)".
QString colorDescription(const QColor& color)
{
    const QColor c = color.toRgb();
    return QStringLiteral("sRGB (%1, %2, %3, %4)")
        .arg(decimal(c.redF()), decimal(c.greenF()), decimal(c.blueF()), decimal(c.alphaF()));
}

bool enabled(const QWidget* button) { return button && button->isEnabled(); }

} // namespace

// Runs three passes over allToolTypes. First, every tool needs a button whose tooltip is
// "<displayName> (<shortcutKey>)". Second, clicking each button must make it ToolState's current
// tool. Third, after Pen is pressed and 100 ms pass, only Pen's button may be marked.
QCoro::Task<QString> checkPaletteDrivesTools()
{
    ChromeEditor editor(QStringLiteral("editor window has no EditorRootView content"));
    const auto& buttons = editor.root()->chrome().toolButtons;
    // A palette with extra or missing buttons fails here, before any single tool is looked up.
    if (buttons.size() != allToolTypes.size()) {
        throw Failure{QStringLiteral("palette has %1 tools, expected %2").arg(buttons.size()).arg(allToolTypes.size())};
    }
    for (ToolType tool : allToolTypes) {
        const auto it = buttons.find(tool);
        if (it == buttons.end() || !it->second)
            throw Failure{QStringLiteral("no palette button for ") + rawValue(tool)};
        const QString expected = displayName(tool) + QStringLiteral(" (") + shortcutKey(tool) + QLatin1Char(')');
        const QString tooltip = it->second->toolTip();
        if (tooltip != expected) {
            throw Failure{
                QStringLiteral("tooltip for %1 is %2, expected %3")
                    .arg(rawValue(tool), quoted(tooltip.isNull() ? QStringLiteral("nil") : tooltip), quoted(expected))};
        }
    }
    for (ToolType tool : allToolTypes) {
        editor.pressTool(tool);
        const ToolType current = editor.tools().currentTool();
        if (current != tool) {
            throw Failure{
                QStringLiteral("clicking the %1 button left the tool on %2").arg(displayName(tool), rawValue(current))};
        }
    }
    editor.pressTool(ToolType::pen);
    // The marks are read only after this wait, not straight after the press.
    co_await QCoro::sleepFor(100ms);
    for (ToolType tool : allToolTypes) {
        const auto it = buttons.find(tool);
        const bool exists = it != buttons.end() && it->second;
        // Absent buttons are skipped, except Pen: a missing Pen button counts as not shown and
        // fails.
        if (!exists && tool != ToolType::pen)
            continue;
        const bool shows = exists && it->second->isMarked();
        if (shows != (tool == ToolType::pen)) {
            throw Failure{QStringLiteral("after choosing Pen, %1 shows selected=%2")
                              .arg(displayName(tool), shows ? QStringLiteral("true") : QStringLiteral("false"))};
        }
    }
    co_return QStringLiteral("%1 tools present, named, shortcutted; every press moved ToolState")
        .arg(allToolTypes.size());
}

// Chooses the rectangle tool, presses the Blue swatch and the 5 pt width step, and checks that
// ToolState took both. It then drags a rectangle and requires it to wear that colour and width.
// Finally it switches to Select and requires the style bar to leave.
QCoro::Task<QString> checkStyleControlsInk()
{
    ChromeEditor editor(QStringLiteral("no root view"));
    EditorRootView* root = editor.root();
    editor.pressTool(ToolType::rectangle);

    ChromeSwatchButton* blue = nullptr;
    for (ChromeSwatchButton* swatch : root->chrome().swatchButtons) {
        // The swatch is found by its tooltip text, so a renamed tooltip reads as a missing swatch.
        if (swatch->toolTip() == QStringLiteral("Blue")) {
            blue = swatch;
            break;
        }
    }
    if (!blue)
        throw Failure{QStringLiteral("no Blue swatch in the style bar")};
    blue->click();
    ChromeWidthButton* five = nullptr;
    for (ChromeWidthButton* button : root->chrome().widthButtons) {
        if (button->value() == 5) {
            five = button;
            break;
        }
    }
    if (!five)
        throw Failure{QStringLiteral("no 5 pt step in the width control")};
    five->click();

    // Colours are compared exactly, so a swatch colour that differs from SystemColors::blue at all
    // fails.
    const QColor systemBlue = SystemColors::blue();
    if (editor.tools().strokeColor() != systemBlue)
        throw Failure{QStringLiteral("swatch click left strokeColor ") +
                      colorDescription(editor.tools().strokeColor())};
    if (editor.tools().strokeWidth() != 5)
        throw Failure{QStringLiteral("width click left strokeWidth ") + decimal(editor.tools().strokeWidth())};
    co_await QCoro::sleepFor(100ms);
    if (!barVisible(root->chrome().styleBar))
        throw Failure{QStringLiteral("style bar is hidden while the rectangle tool is active")};

    synthesizeCanvasDrag(root->canvas(), {60, 60}, {220, 160});
    const AnnotationList& annotations = editor.document().annotations();
    // Exactly one annotation must result, and it must be a rectangle; two or zero fail alike.
    const RectangleAnnotation* drawn = annotations.size() == 1 ? annotations[0].as<RectangleAnnotation>() : nullptr;
    if (!drawn) {
        throw Failure{
            QStringLiteral("the drag produced %1 annotations, expected one rectangle").arg(annotations.size())};
    }
    if (drawn->strokeColor != systemBlue || drawn->strokeWidth != 5) {
        throw Failure{QStringLiteral("drawn rectangle wears %1 at %2 pt, not the chosen blue at 5 pt")
                          .arg(colorDescription(drawn->strokeColor), decimal(drawn->strokeWidth))};
    }
    editor.pressTool(ToolType::select);
    // A longer wait than the 100 ms used when the bar appears, giving the bar time to fade below
    // the visibility threshold.
    co_await QCoro::sleepFor(250ms);
    if (barVisible(root->chrome().styleBar))
        throw Failure{QStringLiteral("style bar stayed up for the Select tool, which has no style")};
    co_return QStringLiteral("swatch and width press reached the drawn rectangle; bar leaves for Select");
}

// Runs as one sequence on one editor. First an empty history with both buttons disabled, then a
// rectangle drawn, undone and redone. Next, text is typed in place and Copy is pressed mid-edit,
// which must commit it and put its red on the clipboard. Last come the crop bar, a 1:1 chip and
// Apply. Each stage builds on the document the previous stage left.
QCoro::Task<QString> checkUndoCopyAndCropBar()
{
    ChromeEditor editor(QStringLiteral("no root view"));
    EditorRootView* root = editor.root();
    AnnotationDocument& doc = editor.document();
    ToolState& tools = editor.tools();
    AnnotationCanvasView* canvas = root->canvas();

    // A new editor has no history, so either button being enabled fails at once.
    if (enabled(root->chrome().undoButton) || enabled(root->chrome().redoButton))
        throw Failure{QStringLiteral("undo/redo enabled with an empty history")};
    editor.pressTool(ToolType::rectangle);
    synthesizeCanvasDrag(canvas, {40, 40}, {160, 120});
    if (doc.annotations().size() != 1)
        throw Failure{QStringLiteral("the drag drew nothing")};
    co_await QCoro::sleepFor(100ms);
    if (!enabled(root->chrome().undoButton))
        throw Failure{QStringLiteral("undo still disabled after an annotation landed")};
    // The undo is checked right after the click with no wait, so it must act synchronously.
    root->chrome().undoButton->click();
    if (!doc.annotations().isEmpty())
        throw Failure{QStringLiteral("undo button did not undo")};
    co_await QCoro::sleepFor(100ms);
    if (!enabled(root->chrome().redoButton))
        throw Failure{QStringLiteral("redo disabled right after an undo")};
    root->chrome().redoButton->click();
    if (doc.annotations().size() != 1)
        throw Failure{QStringLiteral("redo button did not redo")};

    editor.pressTool(ToolType::text);
    co_await QCoro::sleepFor(100ms);
    const QPointF textPoint(80, 220);
    if (!canvas)
        throw Failure{QStringLiteral("canvas is not in a window")};
    // The text point is in document points; canvasPointOf maps it to the canvas widget's
    // coordinates for the click.
    syntheticClick(canvas, canvasPointOf(canvas, textPoint));
    InlineTextEditor* textEditor = canvas->textEditor();
    if (!textEditor)
        throw Failure{QStringLiteral("no inline editor for the text tool chosen via the palette")};
    textEditor->insertText(QStringLiteral("CHROME"));

    // Cleared first, so an image left on the clipboard by an earlier step cannot pass the checks
    // below.
    QApplication::clipboard()->clear();
    root->chrome().copyButton->click();
    if (canvas->textEditor())
        throw Failure{QStringLiteral("Copy left the inline edit open — the clipboard has stale pixels")};
    const bool committed =
        std::any_of(doc.annotations().cbegin(), doc.annotations().cend(), [](const AnyAnnotation& a) {
            const TextAnnotation* t = a.as<TextAnnotation>();
            return t && t->text == QStringLiteral("CHROME");
        });
    if (!committed)
        throw Failure{QStringLiteral("Copy did not commit the text being typed")};
    const QImage copied = QApplication::clipboard()->image();
    if (copied.isNull() || copied.width() <= 0)
        throw Failure{QStringLiteral("Copy put nothing usable on the pasteboard")};

    // The copy must show what was being typed: the text's line box in the pasted pixels holds
    // the text's red, which the fixture has nowhere.
    const ImageRef base = doc.baseImage();
    // Falls back to 1 when the document has no base image, so the box and threshold are then in
    // points.
    const double pixelsPerPt = base ? pixelsPerPoint(*base) : 1.0;
    if (base && copied.size() != base->size()) {
        throw Failure{QStringLiteral("Copy put a %1x%2 px image on the pasteboard for a %3x%4 px capture")
                          .arg(copied.width())
                          .arg(copied.height())
                          .arg(base->width())
                          .arg(base->height())};
    }
    const double fontSize = tools.fontSize();
    // The top of the box is the text point's y minus the baseline offset. Its width and height
    // come from TextMetrics for "CHROME" at the current font size.
    const QRectF lineBoxPt(textPoint.x(), textPoint.y() - TextMetrics::baselineOffset(fontSize),
                           TextMetrics::lineWidth(QStringLiteral("CHROME"), fontSize),
                           TextMetrics::lineHeight(fontSize));
    const QRectF lineBoxPx(lineBoxPt.x() * pixelsPerPt, lineBoxPt.y() * pixelsPerPt, lineBoxPt.width() * pixelsPerPt,
                           lineBoxPt.height() * pixelsPerPt);
    const int textInk = inkCentroid(readPixels(copied), lineBoxPx, isRedInk).count;
    // The threshold scales with area. It is over 150 px at 1x, and at 2x it becomes 600.
    const int wanted = int(150 * pixelsPerPt * pixelsPerPt);
    if (textInk <= wanted) {
        throw Failure{QStringLiteral("the copied image shows only %1 px of the typed text's red in its line box, "
                                     "expected over %2")
                          .arg(textInk)
                          .arg(wanted)};
    }

    // Recorded to prove later that Apply changed the base size at all.
    const QSizeF sizeBeforeCrop = base ? pointSize(*base) : QSizeF(0, 0);
    editor.pressTool(ToolType::crop);
    co_await QCoro::sleepFor(250ms);
    if (!barVisible(root->chrome().cropBar))
        throw Failure{QStringLiteral("crop bar did not surface")};
    if (barVisible(root->chrome().styleBar))
        throw Failure{QStringLiteral("style bar stayed up for Crop")};
    if (enabled(root->chrome().cropApplyButton))
        throw Failure{QStringLiteral("Apply enabled with no crop rect")};
    // The drag gives a 200 × 160 point rectangle before the 1:1 chip refits it.
    synthesizeCanvasDrag(canvas, {100, 100}, {300, 260});
    const std::optional<QRectF> dragged = tools.cropRect();
    if (!dragged)
        throw Failure{QStringLiteral("the crop drag defined no rect")};
    co_await QCoro::sleepFor(100ms);
    if (!enabled(root->chrome().cropApplyButton))
        throw Failure{QStringLiteral("Apply still disabled with a crop rect down")};

    const auto chip = root->chrome().aspectButtons.find(CropAspect::square);
    if (chip == root->chrome().aspectButtons.end() || !chip->second)
        throw Failure{QStringLiteral("no 1:1 preset chip in the crop bar")};
    chip->second->click();
    if (tools.cropAspect() != CropAspect::square)
        throw Failure{QStringLiteral("the 1:1 chip did not set the aspect")};
    const std::optional<QRectF> pending = tools.cropRect();
    // Square means width and height within half a point of each other.
    if (!pending || !(std::abs(pending->width() - pending->height()) < 0.5)) {
        throw Failure{QStringLiteral("the 1:1 chip did not refit the pending rect (%1)")
                          .arg(rectText(pending.value_or(*dragged)))};
    }

    root->chrome().cropApplyButton->click();
    // The crop cuts on whole pixels, each edge rounded on its own: the result may differ from
    // the pending rectangle by up to one pixel, which is one point at 1x.
    const ImageRef cropped = doc.baseImage();
    // One pixel expressed in points, plus a tiny margin: 0.5 pt at 2x and 1 pt at 1x.
    const double onePixelPt = 1.0 / pixelsPerPt + 1e-9;
    const QSizeF croppedPt = cropped ? pointSize(*cropped) : QSizeF();
    // pending is known to hold a value here, because the square check above would have thrown
    // otherwise.
    if (!cropped || croppedPt == sizeBeforeCrop || !(std::abs(croppedPt.width() - pending->width()) <= onePixelPt) ||
        !(std::abs(croppedPt.height() - pending->height()) <= onePixelPt)) {
        throw Failure{QStringLiteral("Apply did not crop the base to the pending rect")};
    }
    // Apply must return the editor to Select and clear the crop rectangle.
    if (tools.currentTool() != ToolType::select || tools.cropRect())
        throw Failure{QStringLiteral("Apply left the crop session open")};
    // The cropped point size is truncated to whole numbers for the detail text.
    co_return QStringLiteral(
        "undo/redo enable and act; Copy commits mid-edit text; crop bar refit 1:1 and applied %1×%2 pt")
        .arg(int(croppedPt.width()))
        .arg(int(croppedPt.height()));
}

} // namespace zandrel::SelfTest
