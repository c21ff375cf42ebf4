// The process's one list of open editors. The composition root makes it, and every opener that
// lets go of its editor (a card, the history window, "Open from Clipboard") opens through it.
// Each editor is held from its making until one main-loop turn after its window closes, so it
// lives exactly as long as its window, whoever opened it; an opener that needs it longer keeps
// its own reference. Pin in an editor pins through the list's pin manager.
//
// Main thread.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>

#include <memory>

namespace zandrel {

class EditorWindowController;
class PinManager;

class OpenEditors {
public:
    // `pins` outlives the list.
    explicit OpenEditors(PinManager& pins);
    // Editors still open go with the list, their windows with them.
    ~OpenEditors();
    OpenEditors(const OpenEditors&) = delete;
    OpenEditors& operator=(const OpenEditors&) = delete;

    // Makes an editor on the image and holds it; the window is not shown yet.
    std::shared_ptr<EditorWindowController> open(const QImage& image);

    // Every editor whose window has not yet closed (or closed less than a turn ago), oldest
    // first.
    const QList<std::shared_ptr<EditorWindowController>>& editors() const { return m_editors; }

private:
    void remove(const EditorWindowController* editor);

    PinManager& m_pins;
    QList<std::shared_ptr<EditorWindowController>> m_editors;
    // Receives the closing editors and their removal a turn later; going with the list, it
    // drops a removal still queued.
    QObject m_context;
};

} // namespace zandrel
