#include "ocr/OCRTextView.h"

#include <QKeyEvent>

namespace zandrel {

OCRTextView::OCRTextView(const QFont& font, QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setReadOnly(false);
    setTextInteractionFlags(Qt::TextEditorInteraction);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // No ground of its own: the well behind it shows through. Not done with a style sheet: a
    // styled view keeps the text colour it was polished with, so the text would stay dark when
    // the panel is switched to the dark appearance.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    // The two pixels of padding a line keeps at either end.
    setViewportMargins(2, 0, 2, 0);
    setFont(font);
    document()->setDefaultFont(font);
}

bool OCRTextView::isCopyKey(const QKeyEvent* event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers().testFlag(Qt::ControlModifier);
}

void OCRTextView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    if (isCopyKey(event)) {
        // Up to the panel.
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

} // namespace zandrel
