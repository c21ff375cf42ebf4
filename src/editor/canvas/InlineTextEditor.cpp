#include "editor/canvas/InlineTextEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace zandrel {

InlineTextEditor::InlineTextEditor(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::NoWrap);
    setWordWrapMode(QTextOption::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setUndoRedoEnabled(true);
    setTabChangesFocus(false);
    setContentsMargins(0, 0, 0, 0);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(0);
    // The image shows through: neither the view nor its viewport paints a background.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
}

void InlineTextEditor::setTextColor(const QColor& color)
{
    QPalette p = palette();
    // The text is drawn, and the insertion point too, in the palette's text colour.
    p.setColor(QPalette::Text, color);
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
}

QColor InlineTextEditor::textColor() const { return palette().color(QPalette::Text); }

void InlineTextEditor::setLineHeight(double lineHeight)
{
    if (lineHeight == m_lineHeight)
        return;
    m_lineHeight = lineHeight;
    applyLineHeight();
}

void InlineTextEditor::applyLineHeight()
{
    // The line height is a block format; a new line inherits the format of the one it is split
    // from, so setting it on every block once covers all text typed later. The change is kept
    // out of the typing undo history.
    QTextDocument* doc = document();
    bool needed = false;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextBlockFormat f = b.blockFormat();
        if (f.lineHeightType() != QTextBlockFormat::FixedHeight || f.lineHeight() != m_lineHeight)
            needed = true;
    }
    if (!needed || !(m_lineHeight > 0))
        return;
    const bool undo = doc->isUndoRedoEnabled();
    const int cursorPos = textCursor().position();
    const int anchor = textCursor().anchor();
    doc->setUndoRedoEnabled(false);
    QTextCursor all(doc);
    all.select(QTextCursor::Document);
    QTextBlockFormat f;
    f.setLineHeight(m_lineHeight, QTextBlockFormat::FixedHeight);
    all.mergeBlockFormat(f);
    doc->setUndoRedoEnabled(undo);
    QTextCursor c = textCursor();
    c.setPosition(anchor);
    c.setPosition(cursorPos, QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void InlineTextEditor::insertText(const QString& text, std::optional<TextRange> replacementRange)
{
    QTextCursor c = textCursor();
    if (replacementRange) {
        // The document counts one position per UTF-16 unit of its plain text, line breaks included.
        const qsizetype end = document()->characterCount() - 1;
        const qsizetype from = std::clamp<qsizetype>(replacementRange->location, 0, end);
        const qsizetype to = std::clamp<qsizetype>(
            replacementRange->location + std::max<qsizetype>(replacementRange->length, 0), from, end);
        c.setPosition(static_cast<int>(from));
        c.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
    }
    c.insertText(text);
    setTextCursor(c);
    applyLineHeight();
}

QSizeF InlineTextEditor::usedSize() const
{
    QTextDocument* doc = document();
    doc->documentLayout()->documentSize(); // completes the layout
    double width = 0;
    int lines = 0;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QTextLayout* layout = b.layout();
        if (!layout)
            continue;
        for (int i = 0; i < layout->lineCount(); ++i)
            width = std::max(width, layout->lineAt(i).naturalTextWidth());
        lines += std::max(layout->lineCount(), 1);
    }
    return {width, std::max(lines, 1) * m_lineHeight};
}

double InlineTextEditor::firstBaselineOffset() const
{
    QTextDocument* doc = document();
    doc->documentLayout()->documentSize();
    const QTextBlock first = doc->begin();
    if (first.isValid() && first.layout() && first.layout()->lineCount() > 0) {
        const QTextLine line = first.layout()->lineAt(0);
        return first.layout()->position().y() + line.y() + line.ascent();
    }
    return QFontMetricsF(font()).ascent();
}

void InlineTextEditor::setExactFrame(const QRectF& frame)
{
    m_exactFrame = frame;
    const int x = static_cast<int>(std::round(frame.x()));
    const int y = static_cast<int>(std::round(frame.y()));
    const int w = static_cast<int>(std::ceil(frame.right() - x));
    const int h = static_cast<int>(std::ceil(frame.bottom() - y));
    setGeometry(x, y, std::max(w, 1), std::max(h, 1));
    // The frame always holds the whole text; whatever scrolled while it was growing goes back.
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

bool InlineTextEditor::event(QEvent* event)
{
    // Escape is ours: no shortcut of the window may take it first.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QTextEdit::event(event);
}

void InlineTextEditor::keyPressEvent(QKeyEvent* event) { handleKeyDown(event); }

void InlineTextEditor::handleKeyDown(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        emit escapePressed();
        return;
    }
    QTextEdit::keyPressEvent(event);
    // Return may have been handled as a line break inside a block; keep every line's height.
    applyLineHeight();
}

void InlineTextEditor::focusOutEvent(QFocusEvent* event)
{
    QTextEdit::focusOutEvent(event);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit editingEnded();
}

} // namespace zandrel
