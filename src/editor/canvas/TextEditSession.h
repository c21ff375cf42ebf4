// The canvas's inline text edit as a state of its own, apart from the text widget that takes the
// typing: closed, or open on one TextSession (a new text at a baseline, or an existing text
// annotation). Ending it turns the typed text into the document change it means: a new text
// that is not blank is added; an edited one takes the new text, or is removed when the text is
// now blank. Blankness is decided on the text trimmed of white space and line breaks at both
// ends; the text stored is always the text as typed.
#pragma once

#include "editor/canvas/TextSession.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace zandrel {

class AnnotationDocument;

class TextEditSession {
public:
    bool isOpen() const { return m_open.has_value(); }
    const std::optional<TextSession>& current() const { return m_open; }

    // Opens an edit and clears the document's selection. An edit already open is replaced
    // without a change to the document: its owner commits it first.
    void begin(const TextSession& session, AnnotationDocument* document);
    // Closes the open edit with the text as typed, changes the document accordingly and clears
    // its selection. False, and nothing changed, when no edit is open.
    bool commit(const QString& text, AnnotationDocument* document);

    // Whether the annotation is the one being edited (the canvas leaves it undrawn meanwhile).
    bool isEditing(const QUuid& annotationID) const;

private:
    std::optional<TextSession> m_open;
};

} // namespace zandrel
