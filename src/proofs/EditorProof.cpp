/*
 * Builds a 3 × 3 contact sheet that shows one annotation of each kind on a real backdrop.
 * makeSheet crops the backdrop to 1200 × 800 points and paints two sample-text panels into it
 * before a document takes the image. It then adds one annotation per cell, using the cells from
 * cell and innerRect, and types the text annotation through the self-test typing helper.
 * ImageCompositor flattens the document, and contactSheet draws the result with grid lines and
 * captions. run passes makeSheet to writeSheetProof, which supplies the backdrop and writes the
 * PNG.
 */
#include "proofs/EditorProof.h"

#include "model/AnnotationDocument.h"
#include "model/Colors.h"
#include "model/Fonts.h"
#include "model/ImageCompositor.h"
#include "proofs/ModeFrame.h"
#include "proofs/ProofDrawing.h"
#include "proofs/SheetProof.h"
#include "selftest/Harness.h"
#include "selftest/InlineTyping.h"

#include <QPainter>
#include <QPainterPath>
#include <QUuid>

#include <cmath>
#include <numbers>

namespace zandrel::proofs::EditorProof {

namespace {

constexpr double kWidth = 1200;
constexpr double kHeight = 800;

// The caption order is row-major, matching contactSheet's column k % 3 and row k / 3. "Rectangle"
// labels cell (0, 0), "Line" labels (0, 1) and "Number" labels (2, 2), the same cells makeSheet
// fills.
QStringList captions()
{
    return {QStringLiteral("Rectangle"), QStringLiteral("Ellipse"), QStringLiteral("Arrow"),
            QStringLiteral("Line"),      QStringLiteral("Pen"),     QStringLiteral("Highlight"),
            QStringLiteral("Blur"),      QStringLiteral("Text"),    QStringLiteral("Number")};
}

QUuid newID() { return QUuid::createUuid(); }

// The self-test's failure record has no text of its own: it prints in the record's generic form.
QString genericForm(const SelfTest::Failure& failure)
{
    // The reason is placed between the quotes unchanged.
    return QStringLiteral("Failure(reason: \"%1\")").arg(failure.reason);
}

} // namespace

// Each cell is a third of the 1200 × 800 sheet. cell(1, 2) is (400, 533.33, 400, 266.67).
QRectF cell(int column, int row) { return {400.0 * column, kHeight * row / 3, 400, kHeight / 3}; }

// innerRect(1, 2) is (460, 583.33, 280, 166.67).
QRectF innerRect(int column, int row) { return cell(column, row).adjusted(60, 50, -60, -50); }

QList<QPointF> wavePoints(double start, double end, double step, const QRectF& rect)
{
    QList<QPointF> points;
    // Written as !(step > 0) so that a NaN step also returns no points, as a zero or negative step
    // does. An end before the start returns an empty list too.
    if (!(step > 0) || end < start)
        return points;
    // Counted rather than accumulated, so the last step lands on `end` itself.
    const auto count = static_cast<qsizetype>(std::floor((end - start) / step + 1e-9)) + 1;
    for (qsizetype i = 0; i < count; ++i) {
        const double t = start + static_cast<double>(i) * step;
        // sin(3πt) makes one and a half periods across the rectangle. For the pen cell, 166.67
        // tall, the wave swings about 58 points above and below its middle.
        points.append({rect.left() + t * rect.width(),
                       rect.center().y() + 0.35 * rect.height() * std::sin(3 * std::numbers::pi * t)});
    }
    return points;
}

void drawSampleText(QImage& image, const QRectF& rect)
{
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    QPainterPath card;
    card.addRoundedRect(rect, 8, 8);
    painter.fillPath(card, QColor::fromRgbF(0.97f, 0.97f, 0.97f));

    const QFont font = Fonts::monospaced(12, QFont::Normal, &image);
    const QString sample = QStringLiteral("the quick brown zoq 0123456789");
    // drawText is given the line's top-left, so the line height is subtracted from each bottom. A
    // card from y 100 to 300 gets line bottoms at 130, 151, … 277, eight lines in all.
    const double lineHeight = textSize(sample, font, &image).height();
    // Measured from the bottom: the first line's box ends 30 points below the card's top, each
    // next one 21 points lower, while its bottom stays more than 10 points above the card's.
    for (double bottom = rect.top() + 30; bottom < rect.bottom() - 10; bottom += 21)
        drawText(painter, sample, font, QColor::fromRgbF(0.15f, 0.15f, 0.15f),
                 QPointF(rect.left() + 14, bottom - lineHeight));
}

QImage contactSheet(const QImage& image, int columns, int rows, const QStringList& captionList, QSizeF sheetSize)
{
    const double W = sheetSize.width(), H = sheetSize.height();
    // Counts below 1 are raised to 1, so the divisions by C and R and the k % C below never divide
    // by zero.
    const int C = std::max(columns, 1), R = std::max(rows, 1);
    QImage sheet = proofImage(sheetSize, mainScreenScale());
    // When the sheet image cannot be made, the null image is returned as-is.
    if (sheet.isNull())
        return sheet;
    QPainter painter(&sheet);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // Source mode copies the flattened image's pixels, alpha included, instead of blending them.
    // The mode then returns to SourceOver so the grid and labels blend over the picture.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(0, 0, W, H), image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    QColor gridColor(Qt::white);
    gridColor.setAlphaF(0.35f);
    painter.setPen(QPen(gridColor, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    // Only interior lines are drawn, C − 1 vertical and R − 1 horizontal. For 3 × 3 on 1200 × 800
    // they fall at x 400 and 800 and at y 266.67 and 533.33.
    for (int i = 1; i < C; ++i)
        painter.drawLine(QPointF(W * i / C, 0), QPointF(W * i / C, H));
    for (int j = 1; j < R; ++j)
        painter.drawLine(QPointF(0, H * j / R), QPointF(W, H * j / R));

    const QFont font = Fonts::system(13, QFont::DemiBold, &sheet);
    for (qsizetype k = 0; k < captionList.size(); ++k) {
        const int column = static_cast<int>(k % C), row = static_cast<int>(k / C);
        const QSizeF text = textSize(captionList[k], font, &sheet);
        // In the cell's top-left corner, 10 points in from both edges.
        const QRectF box(W * column / C + 10, H * row / R + 10, text.width() + 14, text.height() + 6);
        QPainterPath label;
        label.addRoundedRect(box, 4, 4);
        painter.fillPath(label, QColor::fromRgbF(0, 0, 0, 0.65f));
        drawText(painter, captionList[k], font, Qt::white, box.topLeft() + QPointF(7, 3));
    }
    return sheet;
}

Result<QImage> makeSheet(const QImage& base)
{
    QImage cropped = centerCrop(base, kWidth, kHeight);
    const QColor red = SystemColors::red();

    // The two sample panels belong to the backdrop itself, beneath every annotation. The
    // document's image is immutable, so they are painted before the document takes it: every
    // state of the document holds that one image either way.
    const QRectF highlightPanel = innerRect(2, 1).adjusted(-20, -20, 20, 20);
    // The highlight panel extends 20 points past its cell's inner rectangle. The blur panel
    // extends 40 points sideways and 30 up and down past the blur rectangle, so the text around
    // the blurred area stays sharp.
    const QRectF blurPanel = innerRect(0, 2).adjusted(-40, -30, 40, 30);
    drawSampleText(cropped, highlightPanel);
    drawSampleText(cropped, blurPanel);

    auto document = std::make_shared<AnnotationDocument>(makeImageRef(cropped));
    const QRectF rectangleCell = innerRect(0, 0), ellipseCell = innerRect(1, 0), arrowCell = innerRect(2, 0);
    const QRectF lineCell = innerRect(0, 1), penCell = innerRect(1, 1), highlightCell = innerRect(2, 1);
    const QRectF blurCell = innerRect(0, 2), textCell = innerRect(1, 2), numberCell = innerRect(2, 2);

    document->add(RectangleAnnotation{newID(), 0, red, 4, rectangleCell.topLeft(), rectangleCell.size()});
    document->add(EllipseAnnotation{newID(), 0, red, 4, ellipseCell.topLeft(), ellipseCell.size()});
    // The arrow and the line both run from the inner rectangle's bottom-left corner to its
    // top-right corner.
    document->add(ArrowAnnotation{newID(), 0, red, 4, arrowCell.bottomLeft(), arrowCell.topRight()});
    document->add(LineAnnotation{newID(), 0, red, 4, lineCell.bottomLeft(), lineCell.topRight()});
    document->add(FreehandAnnotation{newID(), 0, red, 4, wavePoints(0, 1, 0.05, penCell)});
    // The highlight band spans the cell's full width and is 56 points tall, 28 above and 28 below
    // the cell's vertical middle.
    document->add(HighlightAnnotation{newID(), 0, SystemColors::yellow(), 3,
                                      QPointF(highlightCell.left(), highlightCell.center().y() - 28),
                                      QSizeF(highlightCell.width(), 56), false});
    document->add(BlurAnnotation{newID(), 0, SystemColors::plainGray(), 3, blurCell.topLeft(), blurCell.size()});

    try {
        // Only SelfTest::Failure is caught and turned into an Error carrying the record's generic
        // form. Any other exception leaves makeSheet uncaught.
        SelfTest::typeInlineText({QStringLiteral("Annotate anything"), QStringLiteral("typed on the canvas")}, document,
                                 red, QPointF(textCell.left(), textCell.center().y()), 28);
    } catch (const SelfTest::Failure& failure) {
        return Error{genericForm(failure)};
    }

    // The three numbers go along the cell's diagonal at 15, 50 and 85 percent. For the cell at
    // (860, 583.33, 280, 166.67), number 1 sits at (902, 608.33).
    const double fractions[] = {0.15, 0.5, 0.85};
    for (int n = 0; n < 3; ++n) {
        const QPointF center(numberCell.left() + fractions[n] * numberCell.width(),
                             numberCell.top() + fractions[n] * numberCell.height());
        document->add(NumberAnnotation{newID(), 0, red, 3, center, n + 1, 16});
    }

    // An empty result from the compositor becomes an Error, so no sheet is built.
    const std::optional<QImage> flattened = ImageCompositor::render(*document);
    if (!flattened)
        return Error{QStringLiteral("ImageCompositor returned nil")};
    // The sheet has the crop's size, so each grid cell lines up with the cell its annotation was
    // placed in.
    return contactSheet(*flattened, 3, 3, captions(), QSizeF(kWidth, kHeight));
}

QCoro::Task<Result<QString>> run(platform::ScreenSource& screen)
{
    // writeSheetProof receives makeSheet as the step that turns the backdrop into the sheet.
    return writeSheetProof(screen, ModeKind::editorProof, &makeSheet);
}

} // namespace zandrel::proofs::EditorProof
