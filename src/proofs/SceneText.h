// Drawing helpers private to the fixture scenes: colours given as 8-bit components, the scenes'
// two typefaces at a size in points, and text placed by the top-left corner of its measured box,
// alone or as coloured pieces that follow one another on a line.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QString>

class QPainter;

namespace zandrel::proofs::DemoScene {

inline QColor rgb(int r, int g, int b, double alpha = 1.0)
{
    return QColor::fromRgbF(static_cast<float>(r / 255.0), static_cast<float>(g / 255.0), static_cast<float>(b / 255.0),
                            static_cast<float>(alpha));
}

// Black at an alpha (calibrated white 0).
inline QColor black(double alpha) { return rgb(0, 0, 0, alpha); }

// The system face and the monospaced face at a size in points for the painter's device; a kern
// spaces every character by that many points.
QFont systemFont(const QPainter& painter, double size, QFont::Weight weight, double kern = 0);
QFont monoFont(const QPainter& painter, double size, QFont::Weight weight = QFont::Normal);

// The advance width of one line of text.
double textWidth(const QPainter& painter, const QString& text, const QFont& font);

// One line of text with its box's top-left corner at `topLeft`; returns its advance width.
double drawText(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF topLeft);

// A coloured piece of a line.
struct Run {
    QString text;
    QColor color;
};

// The pieces drawn one after another from `topLeft`, each starting where the previous one's
// advance ends; returns the x after the last.
double drawRuns(QPainter& painter, const QList<Run>& runs, const QFont& font, QPointF topLeft);

// A filled disc.
void fillCircle(QPainter& painter, const QColor& color, QPointF center, double radius);

} // namespace zandrel::proofs::DemoScene
