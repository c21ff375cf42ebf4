/*
 * Builds a detection chip's title from a link's host, an address or a number, cut by
 * user-perceived characters.
 */
#include "ocr/OCRDetection.h"

#include "ocr/Graphemes.h"

namespace zandrel {

QString OCRDetection::chipTitle() const
{
    QString text;
    switch (kind) {
    case Kind::url:
        text = url.host().isEmpty() ? url.toString(QUrl::FullyEncoded) : url.host();
        break;
    case Kind::email:
    case Kind::phone:
        text = value;
        break;
    }
    const auto ends = graphemeEnds(text);
    // 28 ends or fewer fit whole; otherwise ends[26] lies just past the 27th character, and the
    // ellipsis follows.
    if (ends.size() < 29)
        return text;
    return text.left(ends[26]) + QChar(0x2026);
}

} // namespace zandrel
