// The recognition fixtures of tests/ocr/fixtures and the measure of a reading against them,
// shared by the tests and the recognition bench.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace zandrel::test {

struct OcrFixture {
    QString name;
    QImage image;
    // The text the image shows, lines joined by line feeds.
    QString text;
};

// The fixture of that name (for example "ui-16"); a null image when it cannot be read.
OcrFixture ocrFixture(const QString& name);

// The names of all fixtures of clean crops, in a fixed order.
QStringList ocrFixtureNames();

// The rough selections (a dark title bar, a dark sidebar, a dark panel, a light strip, both
// polarities in one crop, title bars with their window controls, lights, outlined circles and
// menus of dots), in a fixed order; each has a twin of the same name with "-plain" appended that
// shows its text cropped without the disturbance.
QStringList roughSelectionNames();

// Crops of real windows as the window manager of scripts/x-session frames them, grabbed from
// its screen (so not remade by zandrel-ocr-fixtures): xterm in its own bitmap font and in an
// outline font at 11 and 30 points, on light, black, reverse-video and solarized grounds, with
// its title bar blue (focused) or grey, in a fixed order.
QStringList windowCaptureNames();

// Crops of such windows, grabbed the same way under a compositing manager (whose desktop is
// grey), whose selection takes in the window's left, right or bottom edge and a few pixels of
// the desktop beyond it: dark, reverse-video and solarized grounds, the bitmap font and an
// outline font at 30 points, in a fixed order.
QStringList windowEdgeNames();

// Runs of blanks become one blank, lines are trimmed and empty lines dropped: a reading is not
// faulted for the width of the gaps in a column-aligned listing.
QString normalizedText(const QString& text);

// Character error rate: the edit distance between the normalised reading and the normalised
// truth, over the truth's length (line feeds count as characters, so lines out of order cost).
double characterErrorRate(const QString& reading, const QString& truth);

} // namespace zandrel::test
