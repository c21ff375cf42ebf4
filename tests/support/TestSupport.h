// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <functional>

namespace zandrel::test {

// Turns the event loop until the predicate holds or the time runs out; returns the predicate.
bool waitUntil(const std::function<bool()>& predicate, int timeoutMs = 2000);

// Turns the event loop for the given time (queued notices are delivered).
void spin(int ms = 0);

// Folder for images written for people to look at (render sheets, screenshots): $ZANDREL_ARTIFACTS
// or build/artifacts next to the test binary.
QString artifactDir();

// Colour of a pixel of an image, as non-premultiplied RGBA.
QColor pixel(const QImage& image, int x, int y);

// Largest per-channel difference between two colours.
int colorDistance(const QColor& a, const QColor& b);

// An image of the size filled with a gradient from its top left corner to its bottom right: the
// backdrop of the screens the tests draw.
QImage diagonalGradient(QSize size, QImage::Format format, const QColor& from, const QColor& to);

// The number of distinct colours of the image's pixels: a window that has painted shows many.
int colourCount(const QImage& image);

// A black RGB PNG of the given size, compressed row by row: a few hundred kilobytes for an image
// that decodes to far more (past the image limit at 6000 x 6000).
QByteArray blankPng(int width, int height);

} // namespace zandrel::test
