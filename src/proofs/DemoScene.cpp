/*
 * Gives the demo scenes their drawing helpers and renders scenes into images. renderScene checks
 * the requested size, allocates a transparent image at kSceneScale pixels per point and hands a
 * painter in point coordinates to a scene body. The text helpers take their fonts and measurements
 * from the painter's device, so widths match what gets drawn. windowChrome draws a window frame
 * and returns the area below the title bar, where a body draws its content. The *Image functions
 * pass a scene body to renderScene.
 */
#include "proofs/DemoScene.h"

#include "model/Fonts.h"
#include "model/ImageAllocation.h"
#include "model/SoftShadow.h"
#include "proofs/ProofDrawing.h"
#include "proofs/SceneText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zandrel::proofs::DemoScene {

namespace {

// Wider or higher than this is no picture a scene is asked for (and past what QImage holds).
constexpr double kMaxPixelSide = 32767;

// NaN and infinities fail isfinite; sides from 1 up to and including 32767 pixels are accepted.
bool fits(double pixels) { return std::isfinite(pixels) && pixels >= 1 && pixels <= kMaxPixelSide; }

} // namespace

QFont systemFont(const QPainter& painter, double size, QFont::Weight weight, double kern)
{
    QFont font = Fonts::system(size, weight, painter.device());
    // A kern of zero leaves the font's own spacing alone instead of forcing it to zero.
    if (kern != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, kern);
    return font;
}

QFont monoFont(const QPainter& painter, double size, QFont::Weight weight)
{
    return Fonts::monospaced(size, weight, painter.device());
}

double textWidth(const QPainter& painter, const QString& text, const QFont& font)
{
    return textSize(text, font, painter.device()).width();
}

double drawText(QPainter& painter, const QString& text, const QFont& font, const QColor& color, QPointF topLeft)
{
    proofs::drawText(painter, text, font, color, topLeft);
    // Returning the width lets callers place the next piece of text right after this one.
    return textWidth(painter, text, font);
}

// Returns the x where the runs end, not their width: starting at 10 with runs 30 and 20 wide gives
// 60.
double drawRuns(QPainter& painter, const QList<Run>& runs, const QFont& font, QPointF topLeft)
{
    double x = topLeft.x();
    for (const Run& run : runs)
        x += drawText(painter, run.text, font, run.color, {x, topLeft.y()});
    return x;
}

void fillCircle(QPainter& painter, const QColor& color, QPointF center, double radius)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, radius, radius);
    painter.restore();
}

// Returns a null image when a side is outside the accepted range or the pixels cannot be
// allocated; the body never runs in those cases.
QImage renderScene(const Body& body, double width, double height)
{
    const double widthPx = kSceneScale * width;
    const double heightPx = kSceneScale * height;
    if (!fits(widthPx) || !fits(heightPx))
        return {};
    QImage image = allocateImage(QSize(static_cast<int>(widthPx), static_cast<int>(heightPx)),
                                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    // With the ratio set, the body draws in points and receives the size in points, not in pixels.
    image.setDevicePixelRatio(kSceneScale);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    body(painter, QSizeF(width, height));
    return image;
}

void fillRect(QPainter& painter, const QColor& color, const QRectF& rect, double radius)
{
    if (radius > 0) {
        // Save and restore keep the caller's pen and brush unchanged after the rounded fill.
        painter.save();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(rect, radius, radius);
        painter.restore();
    } else {
        painter.fillRect(rect, color);
    }
}

QPainterPath sparklinePath(const QList<double>& values, const QRectF& rect)
{
    QPainterPath path;
    const qsizetype n = values.size();
    for (qsizetype i = 0; i < n; ++i) {
        // One value has no spread to divide: it sits on the left edge.
        const double fraction = n > 1 ? static_cast<double>(i) / static_cast<double>(n - 1) : 0.0;
        // Values are fractions of the height measured up from the bottom: 0 sits on the bottom
        // edge and 1 on the top; values are not clamped.
        const QPointF point(rect.left() + rect.width() * fraction, rect.bottom() - values[i] * rect.height());
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    return path;
}

QRectF windowChrome(QPainter& painter, const std::optional<QString>& title, const QColor& bodyColor,
                    const QColor& titleBarColor, const QColor& titleColor, const QRectF& frame, double titleBarHeight)
{
    const double x = frame.x();
    const double y = frame.y();
    const double w = frame.width();
    const double t = titleBarHeight;

    // Only the body casts the shadow, 20 points below it.
    const ShadowStyle shadow{QPointF(0, 20), 46, 0.38};
    // The shadow is drawn only here, under the body, so the title bar and rim add none.
    drawWithSoftShadow(painter, frame, shadow, [&](QPainter& p) { fillRect(p, bodyColor, frame, 12); });

    // The second fill squares off the title bar's lower corners.
    fillRect(painter, titleBarColor, {x, y, w, t}, 12);
    // This fill starts 12 points down and covers the rounded lower corners of the first fill,
    // which leaves only the top corners round.
    fillRect(painter, titleBarColor, {x, y + 12, w, t - 12}, 0);
    // A 1-point line separates the title bar from the body.
    fillRect(painter, black(0.1), {x, y + t, w, 1}, 0);

    painter.save();
    painter.setPen(QPen(black(0.16), 1));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half a point keeps the 1-point rim inside the frame; a radius of 11.5 follows
    // the body's 12 at that inset.
    painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    painter.restore();

    const double middle = y + t / 2;
    // Three circles of radius 6 sit 20 points apart on the title bar's middle line.
    fillCircle(painter, rgb(255, 95, 87), {x + 22, middle}, 6);
    fillCircle(painter, rgb(254, 188, 46), {x + 42, middle}, 6);
    fillCircle(painter, rgb(40, 200, 64), {x + 62, middle}, 6);

    if (title) {
        const QFont font = systemFont(painter, 13, QFont::Medium);
        const double width = textWidth(painter, *title, font);
        // The title is centred horizontally on the frame, 9 points above the bar's middle.
        drawText(painter, *title, font, titleColor, {frame.center().x() - width / 2, middle - 9});
    }
    // For a frame at (0, 0) of 800 × 600 with a 28-point bar, the content area is (0, 28) with a
    // size of 800 × 572.
    return {x, y + t, w, frame.height() - t};
}

// As with renderScene, sizes in points outside the range give a null image.
QImage codeDiffWindowImage(double width, double height) { return renderScene(&codeDiffWindow, width, height); }

QImage dashboardImage(double width, double height) { return renderScene(&dashboard, width, height); }

QImage emailWindowImage(double width, double height) { return renderScene(&emailWindow, width, height); }

} // namespace zandrel::proofs::DemoScene
