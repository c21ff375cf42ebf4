// The open inline text edit of a canvas: which text annotation is being edited (none for a new
// text), where its first baseline starts in image space, and its font size and colour. Fixed
// for the life of the edit; the typed text itself lives only in the inline editor until the
// commit.
#pragma once

#include <QColor>
#include <QPointF>
#include <QUuid>

#include <optional>

namespace zandrel {

struct TextSession {
    std::optional<QUuid> annotationID;
    QPointF baseline; // image points: the left end of the first line's baseline
    double fontSize; // image points
    QColor color;
};

} // namespace zandrel
