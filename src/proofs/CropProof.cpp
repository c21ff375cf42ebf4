#include "proofs/CropProof.h"

#include "base/Geometry.h"
#include "editor/canvas/AnnotationCanvasView.h"
#include "model/Colors.h"
#include "model/Fonts.h"
#include "model/ImageCompositor.h"
#include "model/ToolState.h"
#include "proofs/ModeFrame.h"
#include "proofs/ProofDrawing.h"
#include "proofs/SheetProof.h"

#include <QPainter>
#include <QPainterPath>
#include <QUuid>
#include <QWidget>

namespace zandrel::proofs::CropProof {

namespace {

void addFixture(AnnotationDocument& document)
{
    const QColor red = SystemColors::red();
    auto id = [] { return QUuid::createUuid(); };
    document.add(RectangleAnnotation{id(), 0, red, 4, QPointF(40, 40), QSizeF(110, 60)});
    document.add(ArrowAnnotation{id(), 0, red, 4, QPointF(70, 730), QPointF(430, 430)});
    document.add(HighlightAnnotation{id(), 0, SystemColors::yellow(), 3, QPointF(340, 460), QSizeF(320, 54), false});
    document.add(TextAnnotation{id(), 0, red, 3, QPointF(350, 300), QStringLiteral("Carried by the crop"), 30});
    document.add(NumberAnnotation{id(), 0, red, 3, QPointF(520, 230), 1, 16});
    document.add(NumberAnnotation{id(), 0, red, 3, QPointF(760, 330), 2, 16});
    document.add(NumberAnnotation{id(), 0, red, 3, QPointF(930, 480), 3, 16});
}

// The dash pattern starts at the rectangle's bottom-left corner and runs along the bottom edge
// first, then up the right side, so the dashes sit at the same places on every sheet.
void outlinePending(QPainter& painter, const QRectF& r)
{
    QPainterPath path;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.right(), r.bottom());
    path.lineTo(r.right(), r.top());
    path.lineTo(r.left(), r.top());
    path.closeSubpath();
    QColor yellow = SystemColors::yellow();
    yellow.setAlphaF(0.9f);
    const double width = 2.0;
    QPen pen(yellow, width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Qt counts dashes in pen widths.
    pen.setDashPattern({6.0 / width, 4.0 / width});
    pen.setDashOffset(0);
    painter.save();
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace

QRectF pendingCropRect() { return {180, 130, 530.0 * 16.0 / 9.0, 530}; }

QCoro::Task<Result<QString>> run(platform::ScreenSource& screen)
{
    return writeSheetProof(screen, ModeKind::cropProof, &makeSheet);
}

Result<QImage> renderLiveCanvas(const std::shared_ptr<AnnotationDocument>& document, const QImage& image,
                                const QRectF& cropRect)
{
    const QSizeF sizePt = pointSize(image);
    const QSize size(static_cast<int>(Geometry::roundHalfAway(sizePt.width())),
                     static_cast<int>(Geometry::roundHalfAway(sizePt.height())));

    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.resize(size);
    auto* canvas = new AnnotationCanvasView(&window);
    canvas->setGeometry(QRect(QPoint(0, 0), size));

    auto tools = std::make_shared<ToolState>();
    tools->currentTool.set(ToolType::crop);
    tools->cropAspect.set(CropAspect::wide);
    tools->cropRect.set(cropRect);
    canvas->setDocument(document);
    canvas->setToolState(tools);

    QImage rep = proofImage(sizePt, mainScreenScale());
    if (rep.isNull())
        return Error{QStringLiteral("canvas produced no caching rep")};
    // The window is never shown: render() lays out and paints it all the same.
    canvas->render(&rep);
    return rep;
}

void drawCaption(QPainter& painter, const QString& text, double x, double panelTop)
{
    QFont font = Fonts::system(14, QFont::DemiBold, painter.device());
    // The face's contextual alternates would turn the x of "942 x 530" into a multiplication
    // sign; a caption shows its text as written. Qt 6.4 cannot switch off one font feature.
    font.setStyleStrategy(QFont::PreferNoShaping);
    const QSizeF size = textSize(text, font, painter.device());
    // The label's bottom edge stays 6 points above the panel it names.
    const QRectF box(x, (panelTop - 6) - (size.height() + 6), size.width() + 16, size.height() + 6);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath rounded;
    rounded.addRoundedRect(box, 4, 4);
    painter.fillPath(rounded, QColor::fromRgbF(0, 0, 0, 0.65f));
    painter.restore();
    // The text's box sits 3 points above the label's bottom edge, so 3 below its top.
    drawText(painter, text, font, Qt::white, box.topLeft() + QPointF(8, 3));
}

Result<QImage> makeSheet(const QImage& base)
{
    const QImage cropped = centerCrop(base, 1200, 800);
    auto document = std::make_shared<AnnotationDocument>(makeImageRef(cropped));
    addFixture(*document);
    const QRectF pending = pendingCropRect();

    Result<QImage> live = renderLiveCanvas(document, cropped, pending);
    if (!live)
        return live;
    const std::optional<QImage> before = ImageCompositor::render(*document);
    if (!before)
        return Error{QStringLiteral("composite (before) returned nil")};

    document->crop(pending);
    const std::optional<QImage> after = ImageCompositor::render(*document);
    const ImageRef committed = document->baseImage();
    if (!after || !committed || committed->isNull())
        return Error{QStringLiteral("composite (after) returned nil")};
    const QSizeF afterPt = pointSize(*committed);
    const double h = afterPt.height();

    // Three panels 40 points from the left, each under its caption: the live canvas at 76, the
    // flattened document at 968 and the cropped result at 1860, with 40 points below the last.
    const double S = 1900 + h;
    QImage sheet = proofImage({1280, S}, mainScreenScale());
    if (sheet.isNull())
        return Error{QStringLiteral("could not encode the proof")};
    QPainter painter(&sheet);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.fillRect(QRectF(0, 0, 1280, S), QColor::fromRgbF(0.12f, 0.12f, 0.12f));

    painter.drawImage(QRectF(40, 76, 1200, 800), live.value());
    drawCaption(painter, QStringLiteral("1  Crop pending in the live canvas — 16:9 preset, handles, dimming"), 40, 76);

    const QRectF panel2(40, 968, 1200, 800);
    painter.drawImage(panel2, *before);
    // The pending rectangle on the panel, one point per image point.
    outlinePending(painter, pending.translated(panel2.topLeft()));
    drawCaption(painter,
                QStringLiteral("2  Before commit — annotations flattened; dashed outline marks the pending rect"), 40,
                panel2.top());

    const QRectF panel3(40, 1860, afterPt.width(), h);
    painter.drawImage(panel3, *after);
    drawCaption(painter,
                QStringLiteral("3  After commit — %1 x %2 px; inside ink carried, edge ink clipped, outside ink gone")
                    .arg(committed->width())
                    .arg(committed->height()),
                40, panel3.top());
    painter.end();
    return sheet;
}

} // namespace zandrel::proofs::CropProof
