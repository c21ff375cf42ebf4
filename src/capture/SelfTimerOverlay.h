// The self-timer countdown before a delayed area capture: a large number counts down from the
// delay to 1, one number a second, each fading as its second passes. Clicks go through to the
// windows beneath the whole time.
//
// Main thread. Where a compositing manager runs, the screen is dimmed by a translucent,
// click-through window; elsewhere only the digits are shown, in a shaped click-through window,
// since a frozen grab would hide live windows for up to ten seconds.
#pragma once

#include "platform/ScreenSource.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QPainterPath;

namespace zandrel {

// The countdown's window content: the dim (when translucent) and the centred number.
class CountdownView : public QWidget {
public:
    CountdownView(bool translucent, QRect screenGeometry);
    void setNumber(int n);
    QString text() const { return m_text; }
    // The number's opacity, animated from 1.0 to 0.3 in 0.8 s for each number.
    double labelAlpha() const { return m_alpha; }
    void setLabelAlpha(double alpha);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRectF labelRect() const;
    // The number's outline for a window whose top-left lies at `windowOrigin` on the screen: the
    // mask and the opaque digits share it.
    QPainterPath labelPath(QPointF windowOrigin) const;
    QFont labelFont() const;

    bool m_translucent;
    QRect m_screenGeometry;
    QString m_text;
    double m_alpha = 1.0;
};

class SelfTimerOverlay {
public:
    explicit SelfTimerOverlay(platform::ScreenSource& source);
    ~SelfTimerOverlay();

    // Shows seconds, seconds − 1, …, 1, each for one second, then closes; at once without a
    // screen or for a delay below 1.
    QCoro::Task<> countdown(int seconds);

    CountdownView* window() const { return m_window; }

private:
    platform::ScreenSource& m_source;
    QPointer<CountdownView> m_window;
};

} // namespace zandrel
