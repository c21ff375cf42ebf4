/*
 * Builds the synthetic pages and the window model that the stitching tests scroll through. webPage
 * stacks its sections top to bottom with a running y, recording where the card run and the stripes
 * begin, while blankBeforeFooterPage places text, then a white gap, then a dark footer. All
 * content comes from hash seeds, so every call with the same arguments draws the same pixels.
 * PageWindow::frame shows one slice of a page under its sticky bars, and expectedStitch is the
 * image a correct stitch of frames up to that offset must equal.
 */
#include "WebPage.h"

#include <QPainter>

#include <cstdint>

namespace zandrel::test {

namespace {

// Shifts and multiplies mix the bits so that neighbouring seeds give unrelated values; every
// pattern in this file is derived only from this.
std::uint32_t hash(std::uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352d;
    v ^= v >> 15;
    v *= 0x846ca68b;
    v ^= v >> 16;
    return v;
}

// A line of "words": blocks of varying width with gaps, different for every `seed`, whose rows
// vary in shade the way the rows through a line of glyphs differ.
void words(QPainter& p, int x, int right, int y, int height, std::uint32_t seed, QColor colour)
{
    // i numbers the blocks and x walks right, so the loop stops once a block's right edge plus its
    // gap reaches right.
    for (std::uint32_t i = 0; x < right; ++i) {
        const std::uint32_t h = hash(seed * 977u + i);
        // Widths run from 14 to 83 and are clipped so that the last block ends exactly at right.
        const int w = std::min(14 + int(h % 70), right - x);
        for (int r = 0; r < height; ++r) {
            // Each row gets one of four shades, lighter(100), lighter(118), lighter(136) or
            // lighter(154), so the rows through a block differ.
            const int shade = int(hash(h + std::uint32_t(r)) % 4) * 18;
            p.fillRect(QRect(x, y + r, w, 1), colour.lighter(100 + shade));
        }
        x += w + 7;
    }
}

} // namespace

WebPage webPage(int width, int cards)
{
    // The table is a 36-row header plus 14 rows of 32, which is 484 rows; each card adds 200 rows.
    const int hero = 320, paragraphs = 10, table = 36 + 14 * 32, gallery = 3 * 140, stripes = 400, footer = 160;
    int textRows = 0;
    for (int i = 0; i < paragraphs; ++i)
        textRows += (3 + int(hash(std::uint32_t(i)) % 3)) * 22 + 20;
    WebPage page;
    page.image =
        QImage(width, hero + textRows + table + cards * 200 + gallery + stripes + footer, QImage::Format_RGB32);
    page.image.fill(Qt::white);
    QPainter p(&page.image);
    int y = 0;

    // The hero: a gradient, so every row differs, with a few shapes.
    for (int r = 0; r < hero; ++r)
        p.fillRect(QRect(0, y + r, width, 1), QColor(40 + r / 4, 60, 140 - r / 4));
    // The hero shapes use absolute coordinates, which works only because the hero starts at y = 0.
    p.fillRect(QRect(40, 60, width / 2, 40), QColor(250, 250, 250));
    words(p, 40, width / 2, 130, 18, 1, QColor(220, 220, 240));
    p.fillRect(QRect(40, 200, 160, 48), QColor(250, 180, 40));
    y += hero;

    // Paragraphs: lines of words on white, blank rows between them.
    for (int i = 0; i < paragraphs; ++i) {
        const int lines = 3 + int(hash(std::uint32_t(i)) % 3);
        for (int l = 0; l < lines; ++l)
            words(p, 24, width - 24 - int(hash(std::uint32_t(i * 31 + l)) % 120), y + l * 22 + 4, 14,
                  std::uint32_t(100 + i * 10 + l), QColor(60, 60, 60));
        y += lines * 22 + 20;
    }

    // A table: a header row, then rows ruled by one-pixel lines.
    p.fillRect(QRect(16, y, width - 32, 36), QColor(30, 60, 110));
    words(p, 24, width - 40, y + 11, 14, 7, QColor(230, 235, 245));
    y += 36;
    for (int r = 0; r < 14; ++r) {
        p.fillRect(QRect(16, y, width - 32, 32), r % 2 ? QColor(245, 246, 248) : Qt::white);
        // A one-pixel rule at the top of each row, drawn over the row's fill.
        p.fillRect(QRect(16, y, width - 32, 1), QColor(200, 200, 205));
        for (int c = 0; c < 4; ++c) {
            const int left = 16 + c * (width - 32) / 4;
            words(p, left + 8, left + (width - 32) / 4 - 8 - int(hash(std::uint32_t(r * 4 + c)) % 60), y + 10, 12,
                  std::uint32_t(500 + r * 4 + c), QColor(70, 70, 80));
        }
        y += 32;
    }

    // The run of identical cards.
    page.cardsTop = y;
    // Every card uses the same seeds, so the run repeats exactly every 200 rows; cardsTop marks
    // where the repetition begins.
    for (int c = 0; c < cards; ++c) {
        p.fillRect(QRect(0, y, width, 200), QColor(236, 240, 248));
        p.fillRect(QRect(16, y + 8, width - 32, 184), QColor(200, 205, 215));
        p.fillRect(QRect(17, y + 9, width - 34, 182), Qt::white);
        for (int r = 0; r < 150; ++r)
            p.fillRect(QRect(28, y + 24 + r, 150, 1), QColor(90 + r / 3, 150, 200 - r / 2));
        words(p, 196, width - 40, y + 28, 16, 900, QColor(20, 20, 30));
        for (int l = 0; l < 4; ++l)
            words(p, 196, width - 60, y + 64 + l * 22, 12, std::uint32_t(910 + l), QColor(90, 90, 100));
        y += 200;
    }

    // A gallery of tiles, no two alike.
    for (int r = 0; r < 3; ++r) {
        // The last tile may overhang the right edge, where the painter clips it. Seeds stay
        // distinct per tile while c is below 16.
        for (int c = 0; c * 150 < width; ++c) {
            const std::uint32_t h = hash(std::uint32_t(1000 + r * 16 + c));
            p.fillRect(QRect(c * 150 + 5, y + 5, 140, 130),
                       QColor(int(h & 0xff), int(h >> 8 & 0xff), int(h >> 16 & 0xff)));
            p.fillRect(QRect(c * 150 + 25 + int(h % 40), y + 20 + int(h >> 24) % 60, 50, 30), QColor(250, 250, 250));
        }
        y += 140;
    }

    // Fine stripes, two rows each, barely differing; where the grey shifts changes every 16 rows.
    page.stripesTop = y;
    for (int r = 0; r < stripes; ++r) {
        // The grey alternates between +0 and +3 every 2 rows, and a hashed offset of 0 to 2
        // changes every 16 rows, so rows differ by only a few levels.
        const int grey = 200 + 3 * ((r / 2) % 2) + int(hash(std::uint32_t(r / 16 + 77)) % 3);
        p.fillRect(QRect(0, y + r, width, 1), QColor(grey, grey, grey + 2));
    }
    y += stripes;

    p.fillRect(QRect(0, y, width, footer), QColor(30, 30, 40));
    for (int l = 0; l < 4; ++l)
        words(p, 24, width / 2, y + 30 + l * 24, 12, std::uint32_t(1200 + l), QColor(160, 160, 170));
    return page;
}

QImage blankBeforeFooterPage(int width, int blank, int footer)
{
    const int paragraphs = 12;
    int textRows = 0;
    for (int i = 0; i < paragraphs; ++i)
        textRows += (3 + int(hash(std::uint32_t(i + 40)) % 3)) * 22 + 20;
    QImage page(width, textRows + blank + footer, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    int y = 0;
    for (int i = 0; i < paragraphs; ++i) {
        const int lines = 3 + int(hash(std::uint32_t(i + 40)) % 3);
        for (int l = 0; l < lines; ++l)
            words(p, 24, width - 24 - int(hash(std::uint32_t(i * 37 + l)) % 120), y + l * 22 + 4, 14,
                  std::uint32_t(2000 + i * 10 + l), QColor(60, 60, 60));
        y += lines * 22 + 20;
    }
    // The blank rows stay white because of the earlier fill.
    y += blank;
    p.fillRect(QRect(0, y, width, footer), QColor(30, 30, 40));
    for (int l = 0; l * 24 + 42 < footer; ++l)
        words(p, 24, width / 2, y + 30 + l * 24, 12, std::uint32_t(2500 + l), QColor(160, 160, 170));
    return page;
}

QImage stickyHeader(int width, int height)
{
    QImage header(width, height, QImage::Format_RGB32);
    header.fill(QColor(20, 40, 80));
    QPainter p(&header);
    p.fillRect(QRect(16, height / 2 - 14, 28, 28), QColor(250, 120, 40));
    words(p, 60, width / 2, height / 2 - 6, 12, 3000, QColor(220, 225, 240));
    p.fillRect(QRect(width - 180, height / 2 - 12, 160, 24), Qt::white);
    return header;
}

QImage stickyFooter(int width, int height)
{
    QImage footer(width, height, QImage::Format_RGB32);
    footer.fill(QColor(250, 240, 200));
    QPainter p(&footer);
    p.fillRect(QRect(0, 0, width, 1), QColor(180, 160, 100));
    words(p, 16, width - 120, height / 2 - 5, 10, 4000, QColor(80, 70, 40));
    p.fillRect(QRect(width - 96, height / 2 - 10, 80, 20), QColor(40, 100, 200));
    return footer;
}

QImage PageWindow::frame(const QImage& page, int offset) const
{
    QImage f(page.width(), height, QImage::Format_RGB32);
    QPainter p(&f);
    // The page slice sits under the header's rows, and the header and footer are drawn afterwards
    // so they cover it; a null bar has height 0 and so adds no offset.
    p.drawImage(QPoint(0, header.height()), page, QRect(0, offset, page.width(), viewRows()));
    if (!header.isNull())
        p.drawImage(0, 0, header);
    if (!footer.isNull())
        p.drawImage(0, height - footer.height(), footer);
    return f;
}

QImage PageWindow::expectedStitch(const QImage& page, int offset) const
{
    // rows covers every page row from the top down to the bottom of the frame at offset. The
    // header is added once above these rows and the footer once below them.
    const int rows = offset + viewRows();
    QImage out(page.width(), header.height() + rows + footer.height(), QImage::Format_RGB32);
    QPainter p(&out);
    if (!header.isNull())
        p.drawImage(0, 0, header);
    p.drawImage(QPoint(0, header.height()), page, QRect(0, 0, page.width(), rows));
    if (!footer.isNull())
        p.drawImage(0, out.height() - footer.height(), footer);
    return out;
}

} // namespace zandrel::test
