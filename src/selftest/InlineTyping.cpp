/*
 * Types text into a document only through the canvas's own inline editing. TextCanvas builds an
 * unshown frameless window holding a canvas sized to the base image and bound to a private tool
 * state. syntheticClick and syntheticKeyPress hand hand-built events straight to the handlers, and
 * typeInlineText chains them. The click has to land on a canvas that already has its document and
 * tool state, and the editor pointer is read only after that click.
 */
#include "selftest/InlineTyping.h"

#include "editor/canvas/AnnotationCanvasView.h"
#include "model/AnnotationDocument.h"
#include "model/ToolState.h"
#include "selftest/Harness.h"

#include <QKeyEvent>
#include <QWidget>

#include <cmath>

namespace zandrel::SelfTest {

namespace {

// A widget is in a window when some other widget is its top level: a view taken out of its
// window is its own top level.
bool inWindow(const QWidget* widget) { return widget && widget->window() != widget; }

} // namespace

TextCanvas::TextCanvas(std::shared_ptr<AnnotationDocument> document, const QColor& color, double fontSize)
    : m_toolState(std::make_shared<ToolState>())
{
    // Through the ordinary setter, so the rule that follows a tool change runs as on any choice.
    m_toolState->currentTool.set(ToolType::text);
    m_toolState->fontSize.set(fontSize);
    m_toolState->strokeColor.set(color);

    // A null document takes the same path as a document without a base image, so both throw before
    // any window is made.
    const ImageRef base = document ? document->baseImage() : ImageRef();
    if (!base)
        throw Failure{QStringLiteral("document has no base image")};
    const QSizeF size = pointSize(base);
    // Each side is rounded up and kept at least 1, so a base of 640.4 × 0 points gives a 641 × 1
    // canvas.
    const int w = std::max(1, static_cast<int>(std::ceil(size.width())));
    const int h = std::max(1, static_cast<int>(std::ceil(size.height())));

    m_window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    m_window->resize(w, h);
    // The canvas is parented to the window, so it is destroyed with m_window and is not owned
    // separately.
    m_canvas = new AnnotationCanvasView(m_window.get());
    m_canvas->setGeometry(0, 0, w, h);
    m_canvas->setDocument(std::move(document));
    m_canvas->setToolState(m_toolState);
}

TextCanvas::~TextCanvas()
{
    if (m_window)
        m_window->close();
}

InlineTextEditor* TextCanvas::editor() const { return m_canvas->textEditor(); }

void syntheticClick(AnnotationCanvasView* canvas, const QPointF& point)
{
    if (!inWindow(canvas))
        throw Failure{QStringLiteral("canvas is not in a window")};
    canvas->handleMouseDown(CanvasMouseEvent::at(canvas, point));
}

void syntheticKeyPress(InlineTextEditor* editor, int key)
{
    if (!inWindow(editor))
        throw Failure{QStringLiteral("editor is not in a window")};
    // For Escape the event carries Escape's control character, and for any other key it carries a
    // carriage return.
    const QString character = key == Qt::Key_Escape ? QString(QChar(0x1b)) : QString(QChar(u'\r'));
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, character);
    editor->handleKeyDown(&event);
}

void typeInlineText(const QStringList& lines, const std::shared_ptr<AnnotationDocument>& document, const QColor& color,
                    const QPointF& point, double fontSize)
{
    TextCanvas text(document, color, fontSize);
    syntheticClick(text.canvas(), point);
    InlineTextEditor* editor = text.editor();
    if (!editor)
        throw Failure{QStringLiteral("no inline editor appeared for the text tool click")};
    // A Return goes before every line except the first, so three lines give two Returns.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            syntheticKeyPress(editor, Qt::Key_Return);
        editor->insertText(lines[i]);
    }
    syntheticKeyPress(editor, Qt::Key_Escape);
    // The editor must be gone after Escape; if text.editor() still returns one, the edit did not
    // end.
    if (text.editor())
        throw Failure{QStringLiteral("Escape did not end the inline edit")};
}

} // namespace zandrel::SelfTest
