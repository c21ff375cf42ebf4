// A long, web-like page drawn in code for the scrolling tests, and a window that shows it: a
// hero, paragraphs of text, a table, a run of identical cards, a gallery, fine low-contrast
// stripes and a footer, under an optional sticky header and over an optional sticky footer. Only
// rectangles are drawn (no fonts), so the pixels are the same on every machine.
#pragma once

#include <QImage>

namespace zandrel::test {

struct WebPage {
    QImage image;
    int cardsTop = 0; // the first row of the run of identical cards
    int cardHeight = 200; // the run's period
    int stripesTop = 0; // the first row of the fine stripes
};

// `cards` identical cards in the run.
WebPage webPage(int width, int cards = 8);

// A page whose text ends well above its footer: paragraphs of text, `blank` rows of white, then a
// dark footer of `footer` rows. Its last screens are mostly blank.
QImage blankBeforeFooterPage(int width, int blank, int footer = 160);

// A bar that stays at the top of the window (72 rows: logo, navigation, search field).
QImage stickyHeader(int width, int height = 72);
// A bar that stays at the bottom of the window (a cookie notice, a status bar).
QImage stickyFooter(int width, int height = 40);

// What a window `height` rows tall shows with the page scrolled by `offset` rows: the header at
// the top, the footer at the bottom, the page's rows from `offset` between them.
struct PageWindow {
    int height = 500;
    QImage header, footer;

    int viewRows() const { return height - header.height() - footer.height(); }
    QImage frame(const QImage& page, int offset) const;
    // One correct full-page image after scrolling down to `offset`: the header once at the top,
    // every page row seen, the footer once at the bottom.
    QImage expectedStitch(const QImage& page, int offset) const;
};

} // namespace zandrel::test
