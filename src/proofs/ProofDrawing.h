// Drawing shared by the proof sheets: new images at the main screen's density, the centre crop
// of a backdrop, and text placed by the top-left corner of its measured box. The sheets are laid
// out in points from their top-left corner, y down, as QPainter draws.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPaintDevice;
class QPainter;

namespace zandrel::proofs {

// A transparent image of the given point size at `scale` pixels per point (each side rounded to
// whole pixels); a null image when it cannot be allocated.
QImage proofImage(QSizeF points, double scale);

// A new image of width × height points at the main screen's density holding the image's central
// region: origin ((source width − width) / 2, (source height − height) / 2), each raised to 0,
// extent min(source width, width) × min(source height, height), drawn over the whole new image
// (so a smaller source is stretched to fill it).
QImage centerCrop(const QImage& image, double width, double height);

// The region of an image given in its points (origin top left) drawn over the target rectangle
// of the painter's space, with the painter's composition mode. The region is not clamped: the
// part of it that lies outside the image is drawn with nothing, so the target shows what it
// held there (the sheets' grey where a screen is smaller than the region).
void drawRegion(QPainter& painter, const QRectF& target, const QImage& image, const QRectF& regionPt);

// The measured box of one line of text on a device (whose dpi sized the font): its advance
// width by the font's ascent plus descent.
QSizeF textSize(const QString& text, const QFont& font, const QPaintDevice* device);

// One line of text with the top-left corner of its measured box at `topLeft`.
void drawText(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF topLeft);

} // namespace zandrel::proofs
