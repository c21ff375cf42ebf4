// What a crop's pixels say about how to read it, decided before the engine sees it: where its
// text is light on a dark ground (the engine reads dark on light best), whether the text is
// small enough to gain from being enlarged, and whether it stands in side-by-side columns of
// prose.
//
// People drag rough rectangles: a dark title bar over a light window, a dark sidebar beside light
// text, a dark panel inside a light window, the light edge of a neighbouring window down one side.
// Polarity is therefore decided per ground, not for the whole crop: a ground is a large, solid
// region of one side of the crop's threshold (a window's background, a bar, a panel), told from
// glyphs by being thicker than a glyph is tall, filling most of its bounding box and covering
// several glyphs' area; a glyph of the text on it, where that text is smaller than the crop's (a
// window's title bar over a terminal in a large font). A heading's bold letters are all of that
// beside body text a third their size, but stand in words, and are no ground; nor are their
// counters. Every other pixel belongs to the ground nearest it, so a glyph takes the polarity of
// the ground it stands on. A ground's text usually lies across the crop's threshold, but a ground
// between the crop's extremes can carry text on its own side of it (a blue title bar's white title
// over a black terminal); such a ground is parted from its text at a level of its own. Marks that
// run through the whole crop (the edge of another window, a frame) are not text and are wiped out,
// and so are marks drawn as no letter is (a title bar's window controls, status lights, check
// boxes, bullets), which the engine would read as stray letters, but for the dots of larger text
// beside them (a heading's full stop is as large as a light beside body text); the line height is
// measured from the rows of ink on each polarity's grounds apart, so neither a band of another
// polarity nor such a mark is taken for a line.
//
// The engine's automatic page segmentation reads columns in order but splits a terminal listing
// or a table into vertical strips and reads those one after the other; its single-block mode
// keeps the rows of a table whole but runs the lines of neighbouring columns together. So every
// crop is read in single-block mode, and columns of prose are cut apart first, each read as a
// block of its own. They are told apart from a table by their gutters: a blank band at least a
// line high that runs through every line, with a prose-wide region and several lines of text on
// each side. A word gap of a long line over short ones is blank through the whole crop as well
// (in a terminal a space after a comma is as wide as a line is high), but only that one line
// has text beyond it. Word gaps of several lines rarely line up, and the gaps between a table's
// cells leave narrow regions.
//
// It also finds the rows each line of text occupies, column by column, so that a crop can be cut
// into pieces, each a band of whole lines of one column on one kind of ground and of one size,
// that engines read side by side; and each piece is enlarged only when its own lines are small. A
// title read in one piece with the larger text of the window below it would be taken for noise,
// and a heading read with the smaller text below it is dropped or garbled.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdlib>
#include <vector>

namespace zandrel {

struct TextLayout {
    enum class Segmentation { singleBlock, columns };

    // Most of the text stands light on a dark ground.
    bool dark = false;
    // The crop with every ground turned light and its text dark, marks that are not text wiped
    // out and a bitmap font's full stops, drawn as small crosses, redrawn as the round dots the
    // engine knows: what the engine reads. Same size as the analysed image; null when it was not
    // an 8-bit grey image.
    QImage normalized;
    // Whether the pixel at (x, y) was inverted for `normalized`: it belongs to a dark ground.
    bool invertedAt(int x, int y) const;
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
    // The lines, top to bottom: runs of rows with ink at least half a line high, each a line
    // however close to the next; a lower run within lineGap of one joins the nearer (the dot of
    // an i, an accent, an underline belong to their line).
    std::vector<Rows> lines;

    // The ground under a line: dark or light, and its level. Lines on grounds of one kind are
    // read together: of one polarity and levels less than groundStep apart.
    struct LineGround {
        bool dark = false;
        int level = 255;
        bool sameKind(const LineGround& other) const
        {
            return dark == other.dark && std::abs(level - other.level) < groundStep;
        }
    };
    static constexpr int groundStep = 32;

    // The text's columns, left to right: the columns of prose side by side, each reaching
    // midway into the gutters beside it, when the crop is in columns; else one as wide as the
    // crop. Each has its own lines, and the runs of rows of ink on light and on dark grounds
    // apart (3 rows or more) that the height of its lines is measured from.
    struct Column {
        int left = 0;
        int right = 0; // exclusive
        std::vector<Rows> lines;
        std::vector<Rows> runs;
        // Per line, the ground under most of its ink.
        std::vector<LineGround> grounds;
        // Per line, the median height of its glyphs: about the height of its small letters,
        // with or without ascenders and descenders (0: none of 3 rows or more).
        std::vector<double> glyphHeights;
        bool openBottom = false;
    };
    std::vector<Column> columns;

    // Lines whose ink is lower than this are enlarged: the engine's line recogniser loses
    // accuracy on strokes a pixel or two wide.
    static constexpr double smallTextHeight = 15.0;
    // A gutter is at least this many line heights wide and has at least gutterRunsDown lines of
    // text on each side: a gap in one line, or beside one line, is a gap between words. Each
    // column is at least columnLines line heights wide.
    static constexpr double gutterLines = 1.0;
    static constexpr int gutterRunsDown = 3;
    static constexpr double columnLines = 8.0;
    // A mark lower than half a line less than this many line heights (and 2 rows) from a line
    // belongs to it.
    static constexpr double lineGap = 0.25;

    // Analyses an 8-bit grey image, which becomes `normalized` (a copy only when shared). Keeps
    // its working buffers on the calling thread for the next analysis, until releaseBuffers().
    static TextLayout of(QImage grey);
    // Frees the calling thread's working buffers.
    static void releaseBuffers();

    // A ground is at least this many glyph heights thick, fills at least groundFill of its
    // bounding box and covers at least groundArea square glyph heights.
    static constexpr double groundThickness = 1.2;
    static constexpr double groundFill = 0.6;
    static constexpr double groundArea = 4.0;
    // Text on a ground's own side of the crop's threshold differs from the ground by at least
    // this many grey levels.
    static constexpr int ownTextContrast = 64;
    // Large letters are all of that beside small ones; they stand in words: a chain of at least
    // lettersInAWord components on the same rows, each no further from the next than the taller
    // is high, the shorter at least letterSize of the taller's height, none longer than
    // glyphAspect times its other side; and each holds no more than lettersCounters components
    // of the other side (its counters), where a ground holds its text's glyphs.
    static constexpr size_t lettersInAWord = 3;
    static constexpr int lettersCounters = 2;
    static constexpr double letterSize = 0.6;
    static constexpr int glyphAspect = 8;

    // Ink drawn as no glyph is, is no text: a solid square or disc whose sides are at least
    // solidMarkSize glyph heights, and the outline of a rectangle whose sides are at least
    // outlineMarkSize glyph heights.
    static constexpr double solidMarkSize = 0.5;
    static constexpr double outlineMarkSize = 0.6;
    // A dot of a group of round marks (a menu of dots) is at least dotMarkSize line heights
    // across: a full stop is about a sixth.
    static constexpr double dotMarkSize = 0.25;
    // Faint ink differs from its ground by at least this many grey levels.
    static constexpr int faintContrast = 16;

    // A part of the analysed image that one engine reads alone: a band of whole lines of one
    // column, the height of its lines (the median of its runs) and its enlargement, 2 when that
    // is under smallTextHeight, else 1.
    struct Piece {
        QRect rect;
        double lineHeight = 0;
        int scale = 1;
        bool openBottom = false;
    };
    // The pieces for `engines` engines, in reading order (column by column, top to bottom): one
    // per run of lines of a column on grounds of one kind (light or dark) and of one size (a
    // heading over body text is read apart from it, at its own scale), and while there are
    // fewer than `engines`, the run with the most text per piece is cut into one band more, each
    // band holding at least minBandLines lines and the lines shared out as evenly as possible.
    // Each cut lies midway in the blank rows between two lines. Empty when no ink was found.
    std::vector<Piece> pieces(int engines) const;
    static constexpr int minBandLines = 2;
    // Two lines are of different sizes when both their heights (their tallest run of ink) and
    // the median heights of their glyphs differ by more than this factor: a line without
    // ascenders or descenders is lower than its neighbours, but its letters are theirs.
    static constexpr double sizeStep = 1.4;

    // A last line that the crop's bottom edge cuts: one whose ink reaches the edge and shows
    // less than a line's height. A line's baseline is its lowest row of ink at least denseRow as
    // dense as its densest, and the top of its small letters its highest; measured on the
    // column's other lines of its size at least wholeLine of their median height. Cut above its
    // baseline, the line is left out; a first line that the top edge cuts below the tops of its
    // small letters too.
    static constexpr double denseRow = 0.4;
    static constexpr double wholeLine = 0.8;

private:
    // Row by row, whether the pixel was inverted.
    std::vector<bool> m_inverted;
    int m_width = 0;
    int m_height = 0;
};

} // namespace zandrel
