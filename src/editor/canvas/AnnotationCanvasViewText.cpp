// Inline text editing on the canvas: opening an edit in a borderless text view placed so that
// its first baseline lies on the annotation's baseline at the canvas's scale, the click monitor
// that ends it, and the commit that turns the typed text into a document change.
#include "editor/canvas/AnnotationCanvasView.h"

#include "editor/canvas/TextClickMonitor.h"
#include "model/TextMetrics.h"

#include <QTextCursor>

#include <algorithm>

namespace zandrel {

namespace {

// Blankness is decided on the text trimmed of white space and line breaks at both ends; the
// text stored is always the text as typed.
bool isBlank(const QString& text) { return text.trimmed().isEmpty(); }

} // namespace

InlineTextEditor* AnnotationCanvasView::makeInlineTextEditor()
{
    auto* editor = new InlineTextEditor(this);
    editor->setGeometry(0, 0, 0, 0);
    return editor;
}

void AnnotationCanvasView::beginTextSession(const TextSession& session, const QString& text)
{
    commitTextSession();
    if (m_document)
        m_document->selectedAnnotationID.set(std::nullopt);
    m_textSession = session;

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
    if (!editor || !m_textSession)
        return;
    const double s = displayScale();
    const double pointSize = s * m_textSession->fontSize;
    const QFont font = TextMetrics::font(pointSize, editor);
    if (editor->font() != font)
        editor->setFont(font);
    // The committed annotation spaces its lines by the line height of its own size; the editor
    // uses the same spacing at the canvas's scale, so every line, not only the first, lands on
    // the annotation's.
    editor->setLineHeight(s * TextMetrics::lineHeight(m_textSession->fontSize));
    const QSizeF used = editor->usedSize();
    const double lineHeight = editor->lineHeight();
    const double height = std::max(used.height(), lineHeight);
    // Room for the insertion point after the longest line.
    const double width = std::max(used.width(), 2.0) + std::max(0.15 * pointSize, 2.0);
    const QRectF r = fittedImageRect();
    const QPointF baseline(r.x() + s * m_textSession->baseline.x(), r.y() + s * m_textSession->baseline.y());
    editor->setExactFrame(QRectF(baseline.x(), baseline.y() - editor->firstBaselineOffset(), width, height));
    update();
}

void AnnotationCanvasView::installTextClickMonitor()
{
    if (m_textClickMonitor)
        return;
    m_textClickMonitor = new TextClickMonitor(this);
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
    if (!m_textSession || !m_textEditor)
        return;
    InlineTextEditor* editor = m_textEditor.data();
    const QString text = editor->toPlainText();
    const TextSession session = *m_textSession;
    removeTextClickMonitor();
    // The editor reports nothing more: its removal below would otherwise look like an edit that
    // ended a second time.
    disconnect(editor, nullptr, this, nullptr);
    takeFocusIfFree();
    m_textSession.reset();
    m_textEditor = nullptr;
    editor->hide();
    editor->setParent(nullptr);
    // Possibly called from the editor's own key or focus handler.
    editor->deleteLater();

    if (m_document) {
        const bool blank = isBlank(text);
        if (session.annotationID) {
            if (blank)
                m_document->removeAnnotation(*session.annotationID);
            else
                m_document->setText(*session.annotationID, text);
        } else if (!blank) {
            m_document->add(
                TextAnnotation{QUuid::createUuid(), 0, session.color, 3.0, session.baseline, text, session.fontSize});
        }
        m_document->selectedAnnotationID.set(std::nullopt);
    }
    update();
}

} // namespace zandrel
