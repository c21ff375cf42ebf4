// What a crop's pixels say about how to read it, decided before the engine sees it: whether the
// text is light on a dark ground (the engine reads dark on light best), whether it is small
// enough to gain from being enlarged, and whether it stands in side-by-side columns of prose.
//
// The engine's automatic page segmentation reads columns in order but splits a terminal listing
// or a table into vertical strips and reads those one after the other; its single-block mode
// keeps the rows of a table whole but runs the lines of neighbouring columns together. Columns of
// prose are told apart from a table by their gutters: a blank band at least a line high that runs
// through every line, with a prose-wide region on each side. Word gaps never line up that way,
// and the gaps between a table's cells leave narrow regions.
#pragma once

#include <QImage>

namespace zandrel {

struct TextLayout {
    enum class Segmentation { singleBlock, columns };

    // Light text on a dark ground: to be inverted.
    bool dark = false;
    // The median height of the lines' ink in pixels; 0 when no ink was found.
    double lineHeight = 0;
    // Enlargement before recognition: 2 for text under smallTextHeight, else 1.
    int scale = 1;
    Segmentation segmentation = Segmentation::singleBlock;

    // Lines whose ink is lower than this are enlarged: the engine's line recogniser loses
    // accuracy on strokes a pixel or two wide.
    static constexpr double smallTextHeight = 15.0;
    // A gutter is at least this many line heights wide, and each column at least this many.
    static constexpr double gutterLines = 1.0;
    static constexpr double columnLines = 8.0;

    // Analyses an 8-bit grey image.
    static TextLayout of(const QImage& grey);
};

} // namespace zandrel
