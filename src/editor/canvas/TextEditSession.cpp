/*
 * Begin only stores the session. Commit takes it once, closes it, and then makes one document
 * change: it adds a new text, sets the text of an existing one, or removes it.
 */
#include "editor/canvas/TextEditSession.h"

#include "model/AnnotationDocument.h"

namespace zandrel {

void TextEditSession::begin(const TextSession& session, AnnotationDocument* document)
{
    if (document)
        document->selectedAnnotationID.set(std::nullopt);
    m_open = session;
}

bool TextEditSession::commit(const QString& text, AnnotationDocument* document)
{
    if (!m_open)
        return false;
    // The session is copied and reset before the document is touched. The edit therefore counts as
    // closed, and commit returns true, even when no document is given.
    const TextSession session = *m_open;
    m_open.reset();
    if (!document)
        return true;
    const bool blank = text.trimmed().isEmpty();
    if (session.annotationID) {
        if (blank)
            document->removeAnnotation(*session.annotationID);
        else
            document->setText(*session.annotationID, text);
    } else if (!blank) {
        document->add(
            TextAnnotation{QUuid::createUuid(), 0, session.color, 3.0, session.baseline, text, session.fontSize});
    }
    document->selectedAnnotationID.set(std::nullopt);
    return true;
}

bool TextEditSession::isEditing(const QUuid& annotationID) const
{
    return m_open && m_open->annotationID == annotationID;
}

} // namespace zandrel
