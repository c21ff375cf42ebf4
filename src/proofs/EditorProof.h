// The --editor-proof mode: one PNG sheet that shows how every annotation kind renders when an
// annotated capture is flattened for export. One annotation of each kind sits in its own cell of
// a 3 × 3 grid over a real backdrop, the text typed in place on a live canvas as a user types
// it, the document flattened by the compositor every export uses, and each cell labelled.
//
// Main thread. The sheet is 1200 × 800 points at the main screen's density.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>
#include <qcoro/qcorotask.h>

class QPainter;

namespace zandrel::proofs::EditorProof {

// The mode: backdrop of the first display, sheet, PNG at /tmp/zandrel-editor-proof.png.
QCoro::Task<Result<QString>> run(platform::ScreenSource& screen);

// The sheet from a backdrop: its central 1200 × 800 points, the nine kinds, the labels.
Result<QImage> makeSheet(const QImage& base);

// Cell (column, row) of the 3 × 3 grid over 1200 × 800 points, and its inner rectangle (inset 60
// points left and right, 50 top and bottom).
QRectF cell(int column, int row);
QRectF innerRect(int column, int row);

// Points at t = start + i × step for every i up to and including `end`: the left edge plus t
// widths across, the middle plus 0.35 heights × sin(3πt) down.
QList<QPointF> wavePoints(double start, double end, double step, const QRectF& rect);

// A panel of sample text painted into the image: a rounded white card, lines of monospaced
// text every 21 points while they stay 10 points above its bottom.
void drawSampleText(QImage& image, const QRectF& rect);

// The flattened image drawn over the whole sheet, grid lines between the cells and each
// caption in a dark label at its cell's top-left corner.
QImage contactSheet(const QImage& image, int columns, int rows, const QStringList& captions, QSizeF sheetSize);

} // namespace zandrel::proofs::EditorProof
