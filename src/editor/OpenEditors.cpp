#include "editor/OpenEditors.h"

#include "editor/EditorWindowController.h"

namespace zandrel {

OpenEditors::OpenEditors(PinManager& pins) : m_pins(pins) {}

// The context goes first (declared last), with the removals still queued; then the editors.
OpenEditors::~OpenEditors() = default;

std::shared_ptr<EditorWindowController> OpenEditors::open(const QImage& image)
{
    std::shared_ptr<EditorWindowController> editor = EditorWindowController::make(image, m_pins);
    m_editors.append(editor);
    QObject::connect(editor.get(), &EditorWindowController::closing, &m_context, [this, raw = editor.get()] {
        // Removed on a later turn: the close is still being handled, and the controller, its
        // window and its root view must outlive it. Queued on the list rather than on the
        // controller, which the removal may delete.
        QMetaObject::invokeMethod(
            &m_context, [this, raw] { remove(raw); }, Qt::QueuedConnection);
    });
    return editor;
}

void OpenEditors::remove(const EditorWindowController* editor)
{
    m_editors.removeIf([editor](const std::shared_ptr<EditorWindowController>& e) { return e.get() == editor; });
}

} // namespace zandrel
