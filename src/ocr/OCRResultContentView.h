// The whole content of the result panel, on one floating slab: a header ("Copied to clipboard",
// the line and character counts and how many lines are uncertain, a close glyph), the text in
// an editable, scrolling monospaced well with uncertain lines tinted, up to three chips for the
// links, e-mail addresses and phone numbers found in it, a prominent "Copy" button and a hint.
//
// The content is 400 points wide and its height follows the text (the text area grows from 44
// to 330 points, then scrolls); the slab sits 18 points in from the window's sides, 12 from its
// top and 22 from its bottom. Dragging the background moves the window. Main thread.
//
// Finding the links, addresses and numbers takes a while on long texts (a fifth of a second for
// 65 KB), so the view is built with the text alone and shows its chips when they are handed in
// (showDetections); until then its bottom area is the short one of a text without chips.
#pragma once

#include "ocr/OCRDetection.h"
#include "ocr/OCRLabel.h"
#include "ocr/OCRLine.h"

#include <QPoint>
#include <QPointer>
#include <QTextCursor>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace zandrel {

class ChromeGlyphButton;
class ChromeLabelButton;
class EditorSlabView;
class OCRTextView;
class OCRTextWellView;

class OCRResultContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr double contentWidth = 400;
    static constexpr double textWidth = 384;
    static constexpr double minTextHeight = 44;
    static constexpr double maxTextHeight = 330;
    static constexpr int chipLimit = 3;

    explicit OCRResultContentView(const std::vector<OCRLine>& lines, QWidget* parent = nullptr);

    EditorSlabView* slab() const { return m_slab; }
    OCRLabel* titleLabel() const { return m_titleLabel; }
    OCRLabel* metaLabel() const { return m_metaLabel; }
    OCRLabel* hintLabel() const { return m_hintLabel; }
    OCRTextView* textView() const { return m_textView; }
    OCRTextWellView* textWell() const { return m_well; }
    ChromeGlyphButton* closeButton() const { return m_closeButton; }
    ChromeLabelButton* copyButton() const { return m_copyButton; }
    const std::vector<ChromeLabelButton*>& chipButtons() const { return m_chipButtons; }
    const std::vector<OCRDetection>& detections() const { return m_detections; }
    double textHeight() const { return m_textHeight; }

    // Shows chips for the first chipLimit detections of the text (those that fit the row) and
    // lays the bottom out again, the view growing as it must; emits detectionsShown. Only the
    // first call counts.
    void showDetections(std::vector<OCRDetection> detections);
    bool detectionsPending() const { return m_detectionsPending; }

    // Copies the text as it stands now (edits included) and dismisses.
    void copyAndDismiss();
    void closePressed();
    void copyPressed() { copyAndDismiss(); }
    // Acts on the detection at `tag`: copies an address or number, opens a link; nothing for a
    // tag out of range. The panel stays.
    void chipPressed(int tag);

    // The counts line for a text: lines (every piece between line feeds counts, empty ones
    // too), user-perceived characters (line feeds included), then, for `uncertain` above 0,
    // the uncertain lines in orange.
    static std::vector<OCRLabel::Run> metaRuns(const QString& text, int uncertain);
    // A chip's tooltip.
    static QString chipHelp(const OCRDetection& detection);

signals:
    void detectionsShown();
    // Escape in the text, Copy or the close glyph: the panel is to go.
    void dismissRequested();

protected:
    // The uncertain lines' tint follows the appearance: switched on the live panel, it is
    // resolved again.
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void textDidChange();
    // Lays the tint over the uncertain lines in the orange of the view's appearance.
    void tintUncertainLines();
    // The header hangs from the content's top edge, so it needs no height in top-down
    // coordinates.
    void layoutHeader();
    // Places chips, "Copy" and the hint for the current detections and sizes slab and view.
    void layoutBottom();

    EditorSlabView* m_slab;
    OCRLabel* m_titleLabel;
    OCRLabel* m_metaLabel;
    OCRLabel* m_hintLabel;
    QWidget* m_symbolView;
    ChromeGlyphButton* m_closeButton;
    OCRTextWellView* m_well;
    OCRTextView* m_textView;
    ChromeLabelButton* m_copyButton = nullptr;
    std::vector<ChromeLabelButton*> m_chipButtons;
    std::vector<OCRDetection> m_detections;
    bool m_detectionsPending = true;
    double m_textHeight = minTextHeight;
    // One selection per uncertain line, kept as cursors so they follow the user's edits; the
    // tint is an overlay of the view, not a format in the text, so changing its colour is no
    // edit.
    std::vector<QTextCursor> m_uncertainLines;
    // Where a drag of the background grabbed the window, relative to its origin.
    std::optional<QPoint> m_dragOffset;
};

} // namespace zandrel
