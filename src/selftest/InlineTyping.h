// Types text into an annotation document the way a user does: the text tool, a click on a real
// canvas, typing into the inline editor that the click opens, Return between lines and Escape at
// the end. The text reaches the document only through the canvas's own inline editing and its
// commit. The self-test's text checks type through these pieces, and the editor proof types its
// sample text with typeInlineText.
//
// Everything runs synchronously on the main thread: the synthesized events go straight to the
// canvas's and the editor's own handlers, never through the window system or the event loop,
// so the window the canvas sits in is never shown.
#pragma once

#include "editor/canvas/InlineTextEditor.h"

#include <QColor>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace zandrel {
class AnnotationCanvasView;
class AnnotationDocument;
class ToolState;
} // namespace zandrel

namespace zandrel::SelfTest {

// A borderless window that is never shown, whose content is a canvas exactly the base image's
// point size (so canvas points are image points, origin top left), bound to the document and to
// a fresh tool state on the text tool with the given colour and font size. The window closes
// with the object.
class TextCanvas {
public:
    // Throws "document has no base image" before any window exists.
    TextCanvas(std::shared_ptr<AnnotationDocument> document, const QColor& color, double fontSize);
    ~TextCanvas();
    TextCanvas(const TextCanvas&) = delete;
    TextCanvas& operator=(const TextCanvas&) = delete;

    AnnotationCanvasView* canvas() const { return m_canvas; }
    QWidget* window() const { return m_window.get(); }
    InlineTextEditor* editor() const;

private:
    std::shared_ptr<ToolState> m_toolState;
    std::unique_ptr<QWidget> m_window;
    AnnotationCanvasView* m_canvas = nullptr;
};

// A left click (press only, click count 1, no modifiers) at a point in the canvas's coordinates,
// handed to the canvas's mouse-down handling. Throws "canvas is not in a window".
void syntheticClick(AnnotationCanvasView* canvas, const QPointF& point);

// One key press (Qt::Key_Return or Qt::Key_Escape, with the character the key types) handed to
// the editor's key handling. Throws "editor is not in a window".
void syntheticKeyPress(InlineTextEditor* editor, int key);

// Clicks at the point with the text tool, types the lines with Return between them, and ends
// with Escape, which commits. With the click on an existing text annotation, the lines are
// appended to its text. Throws SelfTest::Failure when a step does not happen as a user would
// see it; the document keeps whatever the commit did.
void typeInlineText(const QStringList& lines, const std::shared_ptr<AnnotationDocument>& document, const QColor& color,
                    const QPointF& point, double fontSize);

} // namespace zandrel::SelfTest
