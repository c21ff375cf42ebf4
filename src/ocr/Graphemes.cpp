/*
 * Walks Qt's grapheme boundaries to list where each user-perceived character ends; the count is
 * the length of that list.
 */
#include "ocr/Graphemes.h"

#include <QTextBoundaryFinder>

namespace zandrel {

std::vector<qsizetype> graphemeEnds(const QString& text)
{
    std::vector<qsizetype> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toStart();
    // Skips the boundary at 0 and stops at -1, so empty text gives no ends.
    while (finder.toNextBoundary() > 0)
        ends.push_back(finder.position());
    return ends;
}

qsizetype graphemeCount(const QString& text) { return qsizetype(graphemeEnds(text).size()); }

} // namespace zandrel
