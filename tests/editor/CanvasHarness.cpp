/*
 * Puts an AnnotationCanvasView and a push button in a shown window, binds the canvas to a new
 * document and tool state, and drives it with QTest mouse calls and directly sent key presses. A
 * filter on the window counts the key presses that reach the window itself. key() compares that
 * count before and after sending to tell whether the canvas passed a key on.
 */
#include "CanvasHarness.h"

#include "support/TestSupport.h"

#include <QKeyEvent>
#include <QPainter>
#include <QTest>

namespace zandrel::test {

namespace {

// Counts the key presses that reach the window widget itself.
class KeyWatcher : public QObject {
public:
    // Holds a reference to the harness's counter; the harness owns both, so the counter outlives
    // the watcher.
    KeyWatcher(QWidget* window, int& count) : m_window(window), m_count(count) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::KeyPress)
            ++m_count;
        return false;
    }

private:
    QWidget* m_window;
    int& m_count;
};

} // namespace

CanvasHarness::CanvasHarness(const QImage& image, QSize canvasSize, QMarginsF insets, QPoint offset)
    : window(std::make_unique<QWidget>())
{
    // Leaves 120 points right of the canvas for the 100-point button at x offset + width + 10; a
    // 400 x 300 canvas at the origin gives a 520 x 300 window.
    window->resize(offset.x() + canvasSize.width() + 120, std::max(offset.y() + canvasSize.height(), 60));
    canvas = new AnnotationCanvasView(window.get());
    canvas->setGeometry(QRect(offset, canvasSize));
    button = new QPushButton(QStringLiteral("Palette"), window.get());
    button->setGeometry(offset.x() + canvasSize.width() + 10, 10, 100, 30);
    doc = std::make_shared<AnnotationDocument>(makeImageRef(image));
    tools = std::make_shared<ToolState>();
    canvas->setDocument(doc);
    canvas->setToolState(tools);
    canvas->setContentInsets(insets);
    m_keyWatcher = std::make_unique<KeyWatcher>(window.get(), m_passedOn);
    window->installEventFilter(m_keyWatcher.get());
    window->show();
    spin();
}

CanvasHarness::~CanvasHarness()
{
    // Members are destroyed in reverse order, so m_keyWatcher goes before window; removing the
    // filter here keeps the window from holding it after it is gone.
    if (window)
        window->removeEventFilter(m_keyWatcher.get());
}

void CanvasHarness::press(QPointF view, Qt::KeyboardModifiers mods)
{
    m_last = view;
    QTest::mousePress(canvas, Qt::LeftButton, mods, view.toPoint());
}

void CanvasHarness::drag(QPointF view)
{
    // QTest rounds to whole points; tests use whole view points.
    m_last = view;
    QTest::mouseMove(canvas, view.toPoint());
}

void CanvasHarness::release(QPointF view)
{
    m_last = view;
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, view.toPoint());
}

void CanvasHarness::dragFromTo(QPointF from, QPointF to, int steps)
{
    press(from);
    for (int i = 1; i <= steps; ++i)
        drag(from + (to - from) * (double(i) / steps));
    release(to);
}

void CanvasHarness::doubleClick(QPointF view)
{
    QTest::mouseDClick(canvas, Qt::LeftButton, Qt::NoModifier, view.toPoint());
}

void CanvasHarness::pressWidget(QWidget* widget, QPoint at)
{
    QTest::mousePress(widget, Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseRelease(widget, Qt::LeftButton, Qt::NoModifier, at);
}

bool CanvasHarness::key(int key, Qt::KeyboardModifiers mods, const QString& text, quint32 nativeModifiers,
                        QWidget* target)
{
    QKeyEvent press(QEvent::KeyPress, key, mods, 0, 0, nativeModifiers, text);
    const int before = m_passedOn;
    QCoreApplication::sendEvent(target ? target : canvas, &press);
    // An unchanged count means no press reached the window, so some widget took it.
    return m_passedOn == before;
}

QImage CanvasHarness::render(double dpr) const
{
    QImage out(canvas->size() * dpr, QImage::Format_ARGB32_Premultiplied);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    canvas->drawContents(p);
    p.end();
    // Straight alpha, so that a pixel reads as the colour drawn.
    return out.convertToFormat(QImage::Format_ARGB32);
}

QImage CanvasHarness::grabWithChildren() const
{
    return canvas->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace zandrel::test
