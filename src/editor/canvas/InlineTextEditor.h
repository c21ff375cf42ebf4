// The borderless text view in which a text annotation is typed in place on the canvas.
//
// Plain text without wrapping, no background, no frame and no scroll bars: only Return breaks a
// line, and the canvas sizes and places the view so that the text never scrolls. The canvas sets
// the font (the annotation's face at the canvas's scale), the colour and the line height, so
// what is typed looks exactly like the committed annotation. Escape reports escapePressed and
// goes no further, not even to the window's shortcuts. Losing the keyboard focus reports
// editingEnded, except when the window merely stops being active or a popup (a context menu)
// opens, since the edit then continues when the user comes back.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QTextEdit>

#include <functional>
#include <optional>

namespace zandrel {

class InlineTextEditor : public QTextEdit {
    Q_OBJECT

public:
    // A range of the text in UTF-16 code units.
    struct TextRange {
        qsizetype location;
        qsizetype length;
    };

    explicit InlineTextEditor(QWidget* parent = nullptr);

    // The key handling of the view, for key events built in code: Escape reports escapePressed and
    // goes no further; every other key is plain text editing (Return breaks the line).
    void handleKeyDown(QKeyEvent* event);

    // Text entry as an input method delivers it: the text replaces the given range, or, without
    // one, the selection at the caret; the caret ends after the inserted text. A range reaching
    // beyond the text is cut to it.
    void insertText(const QString& text, std::optional<TextRange> replacementRange = std::nullopt);

    // The colour of the text and of the insertion point.
    void setTextColor(const QColor& color);
    QColor textColor() const;

    // Every line, typed or to come, is exactly this tall (logical pixels).
    void setLineHeight(double lineHeight);
    double lineHeight() const { return m_lineHeight; }

    // Laid-out text: the widest line and the height of all lines, and the distance from the top
    // of the view to the first line's baseline.
    QSizeF usedSize() const;
    double firstBaselineOffset() const;

    // The frame the canvas computed, in its coordinates, before it was rounded to whole pixels
    // for the widget's geometry.
    QRectF exactFrame() const { return m_exactFrame; }
    void setExactFrame(const QRectF& frame);

signals:
    void editingEnded();
    // Escape was pressed: the edit is to be committed.
    void escapePressed();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void applyLineHeight();

    double m_lineHeight = 0;
    QRectF m_exactFrame;
};

} // namespace zandrel
