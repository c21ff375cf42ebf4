// The pictures every proof and demo starts from: the backdrop of a display (an image file named
// by ZANDREL_PROOF_BASE, else a screenshot of the display) and the screenshot of one of our own
// windows; and the demos' drawing kit: the surface of one movie frame, the cut-out of a region of
// an image at a chosen pixel size, and the caption card of the hero movie. Main thread; the
// captures suspend the caller while the capture thread works.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

class QPainter;
class QWidget;

namespace zandrel::proofs::DemoDraw {

// The display's whole picture, without the pointer, at the main screen's scale: the pixel size
// is the display's whole point size times that scale, truncated, and the image's point size is
// the display's. The capture's error is passed on.
QCoro::Task<Result<QImage>> displayScreenshot(platform::ScreenSource& screen, platform::Display display);

// The backdrop of the display: the image file that ZANDREL_PROOF_BASE names, stretched to the
// display's point size at the main screen's scale; when the variable is unset or empty or the
// file cannot be read as an image (see readProofBaseFile), silently the display screenshot.
QCoro::Task<Result<QImage>> proofBaseImage(platform::ScreenSource& screen, platform::Display display);
// The same for the screen's first display; the error of finding it is passed on.
QCoro::Task<Result<QImage>> proofBaseImage(platform::ScreenSource& screen);

// The backdrop file alone: the image ZANDREL_PROOF_BASE names, stretched to the display's point
// size at the main screen's scale; nothing when the variable is unset or empty or the file
// cannot be read as an image. For the proofs whose content also changes with the file.
std::optional<QImage> proofBaseFile(platform::Display display);

// One window of ours alone (nothing of what lies behind it), at the main screen's scale for a
// size in points, without the pointer; a pixel image (one point per pixel). "window <id> not
// shareable" when the screen does not list it; errors of the screen are passed on.
QCoro::Task<Result<QImage>> captureWindow(platform::ScreenSource& screen, const QWidget& window, QSizeF size);

// The steps of a window capture for the proofs that word their failure and choose their scale
// themselves: the first window the content lists under this id (nothing when it lists none), and
// the screenshot of one window alone at a pixel size, without the pointer, as a pixel image (a translucent window keeps
// its alpha). The capture's error is passed on.
const platform::Window* listedWindow(const platform::ShareableContent& content, std::uint32_t windowID);
QCoro::Task<Result<QImage>> windowScreenshot(platform::ScreenSource& screen, std::uint32_t windowID, QSize pixels);

// Sizes below are in pixels unless called points: a frame of 1280 × 800 is 1280 × 800 pixels and
// becomes a movie frame of that size.

// The drawing surface of exactly one movie frame: a transparent image of width × height pixels
// (each truncated), one pixel per point. Callers paint into image() (see prepare()) and take
// the finished picture with makeImage().
class Frame {
public:
    // "no frame context" when a side is not finite, truncates to under one pixel or past what
    // an image holds, or the pixels cannot be had.
    static Result<Frame> make(double width, double height);

    QImage& image() { return m_image; }
    QSizeF size() const { return m_size; }
    // The finished frame; "frame refused to rasterise" when it has no pixels.
    Result<QImage> makeImage() const;

private:
    Frame(QImage image, QSizeF size) : m_image(std::move(image)), m_size(size) {}

    QImage m_image;
    QSizeF m_size;
};

// Sets a painter to the quality the demos draw with: smooth scaling, antialiased shapes and text.
void prepare(QPainter& painter);

// Draws an image into a target rectangle of the painter's space, scaled with area averaging
// where it shrinks (a bilinear shrink by two or more would alias the scene's text).
void drawScaled(QPainter& painter, const QImage& image, const QRectF& target);

// The region of an image given in its points (origin top left) drawn over the whole output of
// width × height pixels (each truncated), stretched whatever the aspect ratios. Where the region
// reaches past the image, the output stays transparent. "no crop context" for an output size a
// frame could not have.
Result<QImage> crop(const QImage& image, const QRectF& rectPt, double width, double height);

// The caption card laid over hero frames: the text in semibold monospace 15 on a dark rounded
// card with a faint outline, 28 points wider and 16 higher than the text, at the main screen's
// density (or at `scale` pixels per point). Nothing when the card cannot be drawn.
std::optional<QImage> captionCard(const QString& text);
std::optional<QImage> captionCard(const QString& text, double scale);

} // namespace zandrel::proofs::DemoDraw
