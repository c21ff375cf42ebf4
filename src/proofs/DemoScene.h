// The fixture scenes that the proofs and demos capture, crop, blur and recognise: screen content
// drawn in code (a code review pane, an operations dashboard, a terminal, a documentation page,
// an environment file in an editor, an e-mail), so that every run has the same believable
// picture to work on whatever the desktop shows. The content is fixed text; no setting or file
// feeds it.
//
// Scenes are laid out in points with the origin at the top left and y growing downwards, the
// space QPainter draws in, so nothing is flipped on the way. Text is placed by the top-left
// corner of its measured box (advance width by ascent plus descent). Main thread (fonts).
#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

namespace zandrel::proofs::DemoScene {

// Pixels per point of every scene image.
inline constexpr double kSceneScale = 2.0;

// A scene's drawing: the painter works in points of a canvas of the given size.
using Body = std::function<void(QPainter& painter, QSizeF size)>;

// The body drawn into a new transparent image of width × height points at two pixels per point
// (each pixel side truncated), whatever the screen. A null image for sizes that are not finite
// and positive or whose pixels cannot be had; callers ask for fixed sizes that always fit.
QImage renderScene(const Body& body, double width, double height);

// A fake application window: the body with its soft shadow, the title bar (upper corners
// rounded, lower ones square), the separator under it, the outline, the three window buttons and
// the centred title when there is one. Returns the content rectangle below the title bar.
QRectF windowChrome(QPainter& painter, const std::optional<QString>& title, const QColor& bodyColor,
                    const QColor& titleBarColor, const QColor& titleColor, const QRectF& frame, double titleBarHeight);

// Fills a rectangle, as a rounded rectangle when the radius is above 0, else as a plain
// rectangle with the painter's current composition mode.
void fillRect(QPainter& painter, const QColor& color, const QRectF& rect, double radius);

// The polyline of a chart: value 0 on the rectangle's bottom edge, 1 on its top edge; n values
// spread evenly from the left edge to the right edge (a single value on the left edge). Empty
// for no values; unstroked.
QPainterPath sparklinePath(const QList<double>& values, const QRectF& rect);

// One row of a unified diff in the code review pane. `new` is a keyword, hence the names of the
// two line-number columns.
struct Line {
    QChar kind; // '@' hunk header, ' ' context, '-' removed, '+' added
    QString oldNumber;
    QString newNumber;
    QString code;
};

// The scenes delivered as images (scene bodies rendered by renderScene).
QImage codeDiffWindowImage(double width, double height);
QImage dashboardImage(double width, double height);
QImage emailWindowImage(double width, double height);

// The bodies behind them.
void codeDiffWindow(QPainter& painter, QSizeF size);
void dashboard(QPainter& painter, QSizeF size);
void emailWindow(QPainter& painter, QSizeF size);

// A dark terminal window of 940 × 600 points centred on a point of the canvas (its top-left
// points), painted onto the canvas image.
void terminalWindow(QImage& canvas, QPointF center);

// A documentation web page filling the page rectangle (the canvas's top-left points), painted
// onto the canvas image.
void docsPage(QImage& canvas, const QRectF& page);

// The light editor window showing deploy.env at (110, 74, 740, 452), drawn with the painter
// (in points). Returns the secret rectangle: the four credential values' text boxes, grown by
// 10 points left and right and 4 above and below.
QRectF envEditorWindow(QPainter& painter);

} // namespace zandrel::proofs::DemoScene
