// Inline text editing on the canvas: opening an edit in a borderless text view placed so that
// its first baseline lies on the annotation's baseline at the canvas's scale, the click monitor
// that ends it, and the commit, which hands the typed text to the text-edit session.
#include "editor/canvas/AnnotationCanvasView.h"

#include "editor/canvas/TextClickMonitor.h"
#include "model/TextMetrics.h"

#include <QTextCursor>

#include <algorithm>

namespace zandrel {

InlineTextEditor* AnnotationCanvasView::makeInlineTextEditor()
{
    auto* editor = new InlineTextEditor(this);
    editor->setGeometry(0, 0, 0, 0);
    return editor;
}

void AnnotationCanvasView::beginTextSession(const TextSession& session, const QString& text)
{
    commitTextSession();
    m_textEdit.begin(session, m_document.get());

    InlineTextEditor* editor = makeInlineTextEditor();
    connect(editor, &QTextEdit::textChanged, this, &AnnotationCanvasView::layoutTextEditor);
    connect(editor, &InlineTextEditor::editingEnded, this, &AnnotationCanvasView::commitTextSession);
    connect(editor, &InlineTextEditor::escapePressed, this, &AnnotationCanvasView::commitTextSession);
    editor->setTextColor(session.color);
    editor->setPlainText(text);
    m_textEditor = editor;
    editor->show();
    layoutTextEditor();
    editor->setFocus(Qt::OtherFocusReason);
    QTextCursor end = editor->textCursor();
    end.movePosition(QTextCursor::End);
    editor->setTextCursor(end);
    installTextClickMonitor();
    update();
}

void AnnotationCanvasView::layoutTextEditor()
{
    InlineTextEditor* editor = m_textEditor.data();
    if (!editor || !m_textEdit.isOpen())
        return;
    const TextSession& session = *m_textEdit.current();
    const double s = displayScale();
    const double pointSize = s * session.fontSize;
    const QFont font = TextMetrics::font(pointSize, editor);
    if (editor->font() != font)
        editor->setFont(font);
    // The committed annotation spaces its lines by the line height of its own size; the editor
    // uses the same spacing at the canvas's scale, so every line, not only the first, lands on
    // the annotation's.
    editor->setLineHeight(s * TextMetrics::lineHeight(session.fontSize));
    const QSizeF used = editor->usedSize();
    const double lineHeight = editor->lineHeight();
    const double height = std::max(used.height(), lineHeight);
    // Room for the insertion point after the longest line.
    const double width = std::max(used.width(), 2.0) + std::max(0.15 * pointSize, 2.0);
    const QRectF r = fittedImageRect();
    const QPointF baseline(r.x() + s * session.baseline.x(), r.y() + s * session.baseline.y());
    editor->setExactFrame(QRectF(baseline.x(), baseline.y() - editor->firstBaselineOffset(), width, height));
    update();
}

void AnnotationCanvasView::installTextClickMonitor()
{
    if (m_textClickMonitor)
        return;
    m_textClickMonitor = new TextClickMonitor(this);
    connect(m_textClickMonitor, &TextClickMonitor::pressedElsewhere, this, &AnnotationCanvasView::commitTextSession);
}

void AnnotationCanvasView::removeTextClickMonitor()
{
    if (!m_textClickMonitor)
        return;
    m_textClickMonitor->remove();
    // It may be inside its own filter right now.
    m_textClickMonitor->deleteLater();
    m_textClickMonitor = nullptr;
}

void AnnotationCanvasView::takeFocusIfFree()
{
    // The canvas takes the keys back unless the user has just put the focus on another view of
    // the window (the edit then ended because that view took the focus).
    QWidget* focus = window()->focusWidget();
    if (focus == this)
        return;
    if (!focus || focus == m_textEditor.data() || isAncestorOf(focus))
        setFocus(Qt::OtherFocusReason);
}

void AnnotationCanvasView::commitTextSession()
{
    if (!m_textEdit.isOpen() || !m_textEditor)
        return;
    InlineTextEditor* editor = m_textEditor.data();
    const QString text = editor->toPlainText();
    removeTextClickMonitor();
    // The editor reports nothing more: its removal below would otherwise look like an edit that
    // ended a second time.
    disconnect(editor, nullptr, this, nullptr);
    takeFocusIfFree();
    m_textEditor = nullptr;
    editor->hide();
    editor->setParent(nullptr);
    // Possibly called from the editor's own key or focus handler.
    editor->deleteLater();
    m_textEdit.commit(text, m_document.get());
    update();
}

} // namespace zandrel
