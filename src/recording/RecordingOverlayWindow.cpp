#include "recording/RecordingOverlayWindow.h"

#include "capture/ScreenSpace.h"
#include "model/Colors.h"
#include "model/Fonts.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>

namespace zandrel {

namespace {

constexpr int kWidth = 180;
constexpr int kHeight = 36;

// The pill itself: paints its dark rounded background and moves when dragged by it.
class IndicatorWindow final : public QWidget {
public:
    IndicatorWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
    {
        // The recorded application keeps the keyboard: the indicator is never activated, and
        // its button takes no focus either.
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_DeleteOnClose, false);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(kWidth, kHeight);
        // Without a compositing manager translucent corners would show black: the shape cuts
        // them off whichever way the desktop draws.
        QPainterPath pill;
        pill.addRoundedRect(QRectF(0, 0, kWidth, kHeight), kHeight / 2.0, kHeight / 2.0);
        setMask(QRegion(pill.toFillPolygon().toPolygon()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.85f));
        p.drawRoundedRect(QRectF(rect()), kHeight / 2.0, kHeight / 2.0);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_grab = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (m_grab && (event->buttons() & Qt::LeftButton))
            move(event->globalPosition().toPoint() - *m_grab);
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_grab.reset(); }

private:
    std::optional<QPoint> m_grab;
};

class RecordingDot final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(SystemColors::red(Appearance::dark));
        p.drawEllipse(QRectF(rect()));
    }
};

} // namespace

RecordingOverlayWindow::RecordingOverlayWindow(platform::WindowManagerHints* hints) : m_hints(hints) {}

RecordingOverlayWindow::~RecordingOverlayWindow() { delete window.data(); }

void RecordingOverlayWindow::show()
{
    QScreen* screen = ScreenSpace::mainScreen();
    if (!screen)
        return;
    auto* w = new IndicatorWindow;
    // A window manager keeps even its stay-on-top windows under a focused full-screen window (the
    // very window being recorded, often); the hints keep one that bypasses it above that too.
    if (m_hints) {
        w->setWindowFlag(Qt::X11BypassWindowManagerHint);
        w->winId();
        m_hints->keepAbove(w->windowHandle(), platform::WindowManagerHints::KeyboardFocus::never);
    }
    // Centred, its top edge 24 points below the top of the screen.
    const QRect frame = screen->geometry();
    w->move(frame.x() + frame.width() / 2 - kWidth / 2, frame.y() + 24);

    // The positions of the design, turned from its bottom-left origin to Qt's top-left.
    auto* dot = new RecordingDot(w);
    dot->setGeometry(12, kHeight - 11 - 14, 14, 14);

    auto* label = new QLabel(QStringLiteral("00:00"), w);
    label->setGeometry(34, kHeight - 8 - 20, 60, 20);
    label->setFont(Fonts::monospacedDigits(14, QFont::Medium, label));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);

    auto* button = new QPushButton(QStringLiteral("Stop"), w);
    button->setGeometry(120, kHeight - 5 - 26, 50, 26);
    button->setFont(Fonts::system(12, QFont::Medium, button));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    // A light rounded button, as a bezel on a dark heads-up pill.
    button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(255,255,255,0.92); color: black; border: none;"
                                         " border-radius: 6px; padding: 0; }"
                                         "QPushButton:pressed { background: rgba(200,200,200,0.92); }"));
    // The recorder closes the window later than it drops the indicator (deleteLater): a click
    // that arrives in between is heard by no one, since the connection goes with this object.
    connect(button, &QPushButton::clicked, this, &RecordingOverlayWindow::stopClicked);

    w->show();
    window = w;
    durationLabel = label;
    stopButton = button;
}

void RecordingOverlayWindow::stopClicked() { emit stopRequested(); }

} // namespace zandrel
