/*
 * Draws and runs the self-timer countdown. countdown() creates a CountdownView over the main
 * screen and sets it up as a click-through overlay. For each number it calls setNumber, restarts
 * an 800 ms fade that drives setLabelAlpha, and sleeps one second. The view measures its number
 * with labelRect and labelPath, so the window mask and the opaque painting outline the same
 * glyphs. The overlay holds the view through a QPointer, so a view destroyed during the countdown
 * ends the loop early.
 */
#include "capture/SelfTimerOverlay.h"

#include "capture/OverlayWindow.h"
#include "capture/PreciseSleep.h"
#include "capture/ScreenSpace.h"
#include "model/Fonts.h"

#include <QBitmap>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVariantAnimation>

#include <chrono>

namespace zandrel {

CountdownView::CountdownView(bool translucent, QRect screenGeometry)
    : m_translucent(translucent), m_screenGeometry(screenGeometry)
{
}

QFont CountdownView::labelFont() const { return Fonts::monospaced(120, QFont::Bold, this); }

QRectF CountdownView::labelRect() const
{
    const QFontMetricsF metrics(labelFont(), this);
    const QSizeF size(metrics.horizontalAdvance(m_text), metrics.height());
    // Centred on the screen, re-measured for every number so that "10" stays centred too.
    const QPointF origin((m_screenGeometry.width() - size.width()) / 2,
                         (m_screenGeometry.height() - size.height()) / 2);
    return QRectF(origin, size);
}

QPainterPath CountdownView::labelPath(QPointF windowOrigin) const
{
    const QFontMetricsF metrics(labelFont(), this);
    QPainterPath path;
    // addText places text by its baseline, so the ascent moves the label's top-left down to the
    // baseline; subtracting windowOrigin turns screen-local points into window points.
    path.addText(labelRect().topLeft() - windowOrigin + QPointF(0, metrics.ascent()), labelFont(), m_text);
    return path;
}

void CountdownView::setNumber(int n)
{
    m_text = QString::number(n);
    if (!m_translucent) {
        // Only the digits are shown: the window is the label, shaped to its glyphs with an outline.
        const QRectF label = labelRect();
        // The 8-pixel margin leaves room for the 8-wide outline pen below, whose stroke reaches 4
        // pixels past the glyphs.
        const QRect frame = label.adjusted(-8, -8, 8, 8).toAlignedRect();
        // The label is measured in screen-local points, so the frame is moved by the screen's
        // top-left to get global geometry.
        setGeometry(frame.translated(m_screenGeometry.topLeft()));
        QBitmap mask(frame.size());
        mask.fill(Qt::color0);
        QPainter p(&mask);
        p.setPen(QPen(Qt::color1, 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::color1);
        p.drawPath(labelPath(frame.topLeft()));
        p.end();
        setMask(mask);
    }
    update();
}

void CountdownView::setLabelAlpha(double alpha)
{
    m_alpha = alpha;
    update();
}

void CountdownView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_translucent) {
        // Source mode writes the dim (alpha 102 of 255, about 40%) in place of the window's old
        // pixels instead of blending over them.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), QColor(0, 0, 0, 102));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        QColor white(Qt::white);
        white.setAlphaF(float(m_alpha));
        p.setPen(white);
    } else {
        // Opaque digits: the fade becomes a fade towards grey, outlined so they read on any backdrop.
        p.fillRect(rect(), Qt::black);
        // For example, the fade's end of 0.3 gives v = int(76.5 + 0.5) = 77, a dark grey.
        const int v = int(255 * m_alpha + 0.5);
        p.setPen(QPen(Qt::black, 6));
        p.setBrush(QColor(v, v, v));
        // The window's offset within the screen matches the frame origin that setNumber used for
        // the mask.
        p.drawPath(labelPath(geometry().topLeft() - m_screenGeometry.topLeft()));
        return;
    }
    p.setFont(labelFont());
    p.drawText(labelRect(), Qt::AlignCenter, m_text);
}

SelfTimerOverlay::SelfTimerOverlay(platform::ScreenSource& source) : m_source(source) {}

SelfTimerOverlay::~SelfTimerOverlay() { OverlayWindow::takeDown(m_window, m_source); }

QCoro::Task<> SelfTimerOverlay::countdown(int seconds)
{
    QScreen* screen = ScreenSpace::mainScreen();
    if (!screen)
        co_return;
    const bool translucent = m_source.compositingActive();
    auto* view = new CountdownView(translucent, screen->geometry());
    OverlayWindow::configure(*view, *screen, translucent);
    // Clicks reach the windows beneath.
    view->setWindowFlag(Qt::WindowTransparentForInput, true);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    m_window = view;
    // No number will shape the opaque window, so it is shrunk to one pixel at the screen's centre.
    if (!translucent && seconds < 1)
        view->setGeometry(QRect(screen->geometry().center(), QSize(1, 1)));
    view->show();
    view->raise();

    QVariantAnimation fade;
    fade.setStartValue(1.0);
    fade.setEndValue(0.3);
    fade.setDuration(800);
    QObject::connect(&fade, &QVariantAnimation::valueChanged, view,
                     [view](const QVariant& v) { view->setLabelAlpha(v.toDouble()); });
    for (int n = seconds; n >= 1; --n) {
        // The QPointer is null once the view has been destroyed, which ends the countdown early.
        if (!m_window)
            break;
        view->setNumber(n);
        view->setLabelAlpha(1.0);
        fade.stop();
        fade.start();
        co_await sleepPrecisely(std::chrono::seconds(1));
    }
    fade.stop();
    OverlayWindow::takeDown(m_window, m_source);
    m_window = nullptr;
}

} // namespace zandrel
