// The history window's measures and text styles in one place. The window's design names text
// styles (headline, caption 2) rather than sizes; here they are fixed Inter sizes in logical
// pixels, so the window reads the same on every desktop.
#pragma once

#include "model/Fonts.h"

#include <QFont>

namespace zandrel::HistoryStyle {

inline constexpr int windowWidth = 600; // content, at first show
inline constexpr int windowHeight = 500;
inline constexpr int minimumWidth = 500; // the content's minimum size
inline constexpr int minimumHeight = 400;
inline constexpr int padding = 16; // the default padding around the header and the grid
inline constexpr double cellMinimumWidth = 150;
inline constexpr double cellMaximumWidth = 200;
inline constexpr double gridSpacing = 12; // between columns and between rows
inline constexpr double thumbnailHeight = 120;
inline constexpr double thumbnailRadius = 6;
inline constexpr double nameSpacing = 4; // between a thumbnail and its name

inline QFont headline() { return Fonts::system(13, QFont::DemiBold); }
inline QFont caption2() { return Fonts::system(10); }
inline QFont smallControl() { return Fonts::system(11); }

} // namespace zandrel::HistoryStyle
