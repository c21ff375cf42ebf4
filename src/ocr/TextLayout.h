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
//
// It also finds the rows each line of text occupies, so that a crop of many lines can be cut
// into bands at the blank rows between lines and the bands read side by side.
#pragma once

#include <QImage>

#include <vector>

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

    // The rows a line of text occupies, from `top` up to but not including `bottom`.
    struct Rows {
        int top = 0;
        int bottom = 0;
        bool operator==(const Rows&) const = default;
    };
    // The lines, top to bottom: runs of rows with ink, where runs closer than lineGap apart
    // count as one line (the dot of an i, an accent, an underline belong to their line).
    std::vector<Rows> lines;

    // Lines whose ink is lower than this are enlarged: the engine's line recogniser loses
    // accuracy on strokes a pixel or two wide.
    static constexpr double smallTextHeight = 15.0;
    // A gutter is at least this many line heights wide, and each column at least this many.
    static constexpr double gutterLines = 1.0;
    static constexpr double columnLines = 8.0;
    // Ink runs less than this many line heights apart (and at least 2 rows) belong to one line.
    static constexpr double lineGap = 0.25;

    // Analyses an 8-bit grey image.
    static TextLayout of(const QImage& grey);

    // Rows at which to cut the analysed image into at most `bands` bands of whole lines, each
    // holding at least minBandLines lines and the lines shared out as evenly as possible: each
    // cut lies midway in the blank rows between two lines. Empty when the image does not split,
    // always for columns, whose lines run side by side.
    std::vector<int> bandCuts(int bands) const;
    static constexpr int minBandLines = 2;
};

} // namespace zandrel
