// Counting text as a reader sees it: in user-perceived characters (grapheme clusters), so an
// emoji made of several code points, or a letter with a combining accent, counts once.
#pragma once

#include <QString>

#include <vector>

namespace zandrel {

// The UTF-16 offset just past each user-perceived character, in order.
std::vector<qsizetype> graphemeEnds(const QString& text);

// The number of user-perceived characters.
qsizetype graphemeCount(const QString& text);

} // namespace zandrel
