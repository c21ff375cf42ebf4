/*
 * Builds the fixture image and canvas helpers that the editor-chrome checks share, checks whether
 * an editor window draws a small capture larger than its point size, and runs the chrome section.
 * makeChromeFixture and canvasPointOf work in points, scaled by the primary screen's pixel ratio
 * or by the canvas's display scale. synthesizeCanvasDrag feeds the canvas's own mouse handlers in
 * down, dragged, dragged, up order. checkNeverMagnifies opens a real editor and waits for it, then
 * hands its window to judgeMagnification, which forces a layout and a paint before reading the
 * rectangle the canvas drew.
 */
#include "selftest/EditorChromeSuite.h"

#include "editor/EditorWindowController.h"
#include "editor/canvas/AnnotationCanvasView.h"
#include "editor/pin/PinManager.h"
#include "selftest/Harness.h"
#include "selftest/ScreenLayout.h"

#include <QGuiApplication>
#include <QLayout>
#include <QPainter>
#include <QWidget>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>

namespace zandrel::SelfTest {

using namespace std::chrono_literals;

QImage makeChromeFixture()
{
    // The image is sized in device pixels so that it stays 640 x 400 points: at a ratio of 1.5
    // that is 960 x 600 pixels. ceil keeps a fractional ratio from dropping a row or column.
    const double ratio = screenPixelRatio();
    QImage image(int(std::ceil(640 * ratio)), int(std::ceil(400 * ratio)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    // Setting the ratio makes the painter work in points, so the 8-point cells fall on the same
    // point grid at any density.
    image.setDevicePixelRatio(ratio);
    QPainter painter(&image);
    // The cells are numbered from the bottom-left corner, as a drawing made upwards counts them;
    // in the image's own top-down coordinates the cell at (x, yUp) covers 400 - yUp - 8.
    for (int yUp = 0; yUp < 400; yUp += 8) {
        for (int x = 0; x < 640; x += 8)
            painter.fillRect(QRectF(x, 400 - yUp - 8, 8, 8),
                             QColor::fromRgbF(float(x) / 640.0f, float(yUp) / 400.0f, 0.5f));
    }
    return image;
}

QPointF canvasPointOf(const AnnotationCanvasView* canvas, const QPointF& imagePoint)
{
    const QRectF fitted = canvas->fittedImageRect();
    const double scale = canvas->displayScale();
    // With the image fitted at (20, 10) and a scale of 0.5, image point (100, 40) maps to canvas
    // point (70, 30).
    return {fitted.x() + imagePoint.x() * scale, fitted.y() + imagePoint.y() * scale};
}

void synthesizeCanvasDrag(AnnotationCanvasView* canvas, const QPointF& from, const QPointF& to)
{
    // A canvas that is its own top-level window is refused; the drag is only for a canvas placed
    // inside a window.
    if (!canvas || canvas->window() == canvas)
        throw Failure{QStringLiteral("canvas is not in a window")};
    // The midpoint gives the gesture a movement step between its two ends as well as the final
    // one.
    const QPointF mid = (from + to) / 2;
    canvas->handleMouseDown(CanvasMouseEvent::at(canvas, canvasPointOf(canvas, from)));
    canvas->handleMouseDragged(CanvasMouseEvent::at(canvas, canvasPointOf(canvas, mid)));
    canvas->handleMouseDragged(CanvasMouseEvent::at(canvas, canvasPointOf(canvas, to)));
    // Mouse-up repeats the last drag point, so the gesture ends exactly where the drag left it.
    canvas->handleMouseUp(CanvasMouseEvent::at(canvas, canvasPointOf(canvas, to)));
}

QString judgeMagnification(QWidget* content, double imageWidth)
{
    AnnotationCanvasView* canvas = findCanvasView(content);
    if (!canvas)
        throw Failure{QStringLiteral("canvas did not report its image rect")};
    // Activating the layout first gives the canvas its final size. repaint then draws at once, so
    // imageRect reflects this size rather than an earlier paint.
    if (QWidget* window = canvas->window(); window && window->layout())
        window->layout()->activate();
    canvas->repaint();
    const double width = canvas->imageRect().width();
    // A canvas that never drew reports no rectangle: a factor of 0 proves nothing either way.
    if (!(width > 0)) {
        throw Failure{
            QStringLiteral("the canvas never drew the %1pt capture — no image rect to measure").arg(int(imageWidth))};
    }
    // A 300-point capture drawn 300 wide gives a factor of 1.00 and passes; drawn 450 wide it
    // gives 1.50 and fails. The 0.001 allows for rounding.
    const double factor = width / imageWidth;
    if (factor <= 1.001)
        return QString::asprintf("%dpt capture drawn at %dpt, factor %.2f", int(imageWidth), int(width), factor);
    throw Failure{
        QString::asprintf("a %dpt capture is drawn %dpt wide — magnified %.2fx", int(imageWidth), int(width), factor)};
}

QCoro::Task<QString> checkNeverMagnifies()
{
    const double ratio = screenPixelRatio();
    QImage capture(int(std::ceil(300 * ratio)), int(std::ceil(200 * ratio)), QImage::Format_ARGB32_Premultiplied);
    capture.setDevicePixelRatio(ratio);
    // The system's teal.
    capture.fill(QColor(48, 176, 199));
    // Locals are destroyed in reverse order, so the Closer closes the window before the editor
    // pointer and the pins go away, whether the coroutine returns normally or throws.
    PinManager pins;
    const std::shared_ptr<EditorWindowController> editor = EditorWindowController::make(capture, pins);
    struct Closer {
        EditorWindowController* controller;
        ~Closer() { controller->close(); }
    } closer{editor.get()};
    editor->showWindow();
    // A fixed 300 ms pause lets the shown window lay out and paint before it is measured.
    co_await QCoro::sleepFor(300ms);
    if (!editor->window())
        throw Failure{QStringLiteral("canvas did not report its image rect")};
    co_return judgeMagnification(editor->window(), 300);
}

QCoro::Task<> runEditorChromeSuite(Report& report)
{
    // The leading newline sets this heading apart from the previous section's output. Each check
    // is awaited before the next one starts.
    report.print(QStringLiteral("\nEditor chrome"));
    co_await check(report, QStringLiteral("Palette buttons drive the tools"), checkPaletteDrivesTools);
    co_await check(report, QStringLiteral("Style controls colour real ink"), checkStyleControlsInk);
    co_await check(report, QStringLiteral("Chrome undo, copy and crop bar"), checkUndoCopyAndCropBar);
}

} // namespace zandrel::SelfTest
