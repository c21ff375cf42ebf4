// The checks of the self-test's Editor section, each callable on its own. A check builds its own
// documents on the image it is given (or on one of its own), adds annotations the way the
// editor's tools do, flattens through the compositor and judges the pixels; it returns its pass
// detail or throws SelfTest::Failure with the reason the report prints. None of them waits: each
// runs to its end in one turn of the main thread.
#pragma once

#include <QImage>
#include <QRect>
#include <QString>

namespace zandrel::SelfTest {

// Flattening and shapes.
QString checkFlattensUntouchedCapture(const QImage& fixture);
QString checkKeepsRetinaPixels();
QString checkRectangleOutline(const QImage& fixture);
QString checkEllipseRing(const QImage& fixture);
QString checkLineSegment(const QImage& fixture);
QString checkArrowShaftAndHead(const QImage& fixture);
QString checkArrowheadScales(const QImage& fixture);

// Pen, highlight, blur and text.
QString checkPenStrokePath(const QImage& fixture);
QString checkPenSmoothsTremor(const QImage& fixture);
QString checkHighlightTranslucent(const QImage& fixture);
QString checkHighlightOnDark();
QString checkHighlightMultiplies();
QString checkBlurBlurs(const QImage& fixture, const QRect& region);
QString checkTextUpright(const QImage& fixture);

// Text typed in place on a canvas.
QString checkTextEditsInline(const QImage& fixture);
QString checkTextNeverModal(const QImage& fixture);
QString checkTextReEdits(const QImage& fixture);

// Badges, ink on its own colour and the crop.
QString checkNumberBadge(const QImage& fixture);
QString checkInkSeparates();
QString checkCropExactRegion(const QImage& fixture);
QString checkCropKeepsRetinaPixels();
QString checkCropCarriesAnnotations(const QImage& fixture);
QString checkAspectPreset(const QImage& fixture);
QString checkCropSnaps();

} // namespace zandrel::SelfTest
