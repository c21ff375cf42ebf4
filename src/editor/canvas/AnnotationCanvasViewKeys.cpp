// The canvas's keyboard commands: the crop keys while cropping, undo and redo, delete, and the
// one-letter tool shortcuts. Everything else is passed on to the parent views.
#include "editor/canvas/AnnotationCanvasView.h"

#include "editor/canvas/CanvasKeyCommand.h"

#include <QKeyEvent>

namespace zandrel {

bool AnnotationCanvasView::handleKeyDown(const QKeyEvent& event)
{
    if (!m_toolState || !m_document)
        return false;
    const std::optional<CanvasKeyCommand> command = CanvasKeyCommand::of(event, m_toolState->currentTool());
    if (!command)
        return false;
    switch (command->kind) {
    case CanvasKeyCommand::Kind::applyCrop:
        m_crop.apply();
        break;
    case CanvasKeyCommand::Kind::cancelCrop:
        m_crop.cancel();
        break;
    case CanvasKeyCommand::Kind::undo:
        m_document->undo();
        break;
    case CanvasKeyCommand::Kind::redo:
        m_document->redo();
        break;
    case CanvasKeyCommand::Kind::deleteSelected:
        // Taken even without a selection.
        m_document->deleteSelected();
        break;
    case CanvasKeyCommand::Kind::chooseTool:
        m_toolState->currentTool.set(command->tool);
        break;
    }
    return true;
}

void AnnotationCanvasView::keyPressEvent(QKeyEvent* event)
{
    // While an inline edit is open its keys are the editor's; what the editor leaves goes up.
    if (!m_textEditor && handleKeyDown(*event)) {
        event->accept();
        return;
    }
    event->ignore();
}

bool AnnotationCanvasView::event(QEvent* event)
{
    // The canvas has the focus, so its keys come before the window's shortcuts on the same keys.
    if (event->type() == QEvent::ShortcutOverride && !m_textEditor && m_toolState && m_document) {
        if (CanvasKeyCommand::of(*static_cast<QKeyEvent*>(event), m_toolState->currentTool())) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

} // namespace zandrel
