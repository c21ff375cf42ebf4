// The one animated show and hide of every chrome view (setShown), and the alpha of a view.
//
// Showing unhides the view at once, fades its alpha to 1 over 0.16 s and lets it rise 6 points
// into place on a spring (mass 1, stiffness 420, damping 26) that runs for its own settling time;
// hiding fades to 0 over 0.14 s while the view sinks 6 points with a 0.14 s ease-in, and hides it
// 0.15 s later unless another setShown came in between. With reduced motion only the fade runs.
//
// The alpha a caller reads (alphaValue) is the value last asked for, set at once; only the look
// animates towards it (ChromeLookEffect), as does the rise, so a view's frame never moves. A rise
// interrupted by another starts from where the view is on screen instead of jumping.
#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <optional>

class QVariantAnimation;
class QWidget;

namespace zandrel {

class ChromeLookEffect;

class ChromeMotion : public QObject {
    Q_OBJECT
public:
    // Durations and distances of setShown, in milliseconds and logical pixels.
    static constexpr int showFadeMs = 160;
    static constexpr int hideFadeMs = 140;
    static constexpr int hideRiseMs = 140;
    static constexpr int hideDelayMs = 150;
    static constexpr double riseDistance = 6.0;

    // The motion state of a view: made on first use, owned and destroyed by the view.
    static ChromeMotion* of(QWidget* view);
    // The state when one exists, else null.
    static const ChromeMotion* find(const QWidget* view);

    // The alpha last asked for (1 for a view never given one).
    double alphaValue() const { return m_alpha; }
    // Sets the alpha and the look at once, ending a running fade.
    void setAlphaValue(double alpha);
    // Sets the alpha at once and fades the look to it.
    void animateAlphaValue(double alpha, int milliseconds, const QEasingCurve& timing = defaultTiming());

    // What is on screen now: the faded opacity and the downward offset of the rise.
    double presentationAlpha() const { return m_lookAlpha; }
    double presentationOffset() const { return m_lookOffset; }
    bool riseRunning() const;

    // Starts the rise of a show (spring up into place) or of a hide (ease-in down), from the
    // current on-screen offset when a rise is still running. The quick-access card's bar and
    // caption rise 7 points instead of the chrome's 6.
    void startRise(bool showing, double distance = riseDistance);

    // Ends the fade and the rise where they are headed: the alpha asked for, at rest in place. A
    // deferred hide settles the view before hiding it; the animations' last tick comes on the
    // animation timer's own beat and may fall after the hide on a slow or busy machine, so the
    // next show would start from a part-way look.
    void settle();

    // setShown counts its calls per view so that a pending hide knows a later call came in.
    std::uint64_t generation() const { return m_generation; }
    std::uint64_t nextGeneration() { return ++m_generation; }

    // True when motion should be left out: the override when set, else when the style turns
    // widget animations off.
    static bool reduceMotion();
    static void setReduceMotionOverride(std::optional<bool> reduce);

    // The platform's default animation timing, a gentle ease in and out.
    static QEasingCurve defaultTiming();

signals:
    // The on-screen opacity or offset changed.
    void lookChanged();

private:
    explicit ChromeMotion(QWidget* view);
    void setLook(double alpha, double offset);

    QPointer<QWidget> m_view;
    QPointer<ChromeLookEffect> m_effect;
    QVariantAnimation* m_fade = nullptr;
    QVariantAnimation* m_rise = nullptr;
    double m_alpha = 1.0;
    double m_lookAlpha = 1.0;
    double m_lookOffset = 0.0;
    std::uint64_t m_generation = 0;
};

// Animated show or hide of any view.
void setShown(QWidget* view, bool shown);

// The state the last setShown asked for: not hidden and alpha above 0. Unlike the hidden flag,
// which follows a hide only after its delay, this turns at once, so an owner that compares its
// wanted state with it never skips a show that undoes a hide still under way.
bool isChromeShown(const QWidget* view);

// The alpha of a view (1 when never set) and setting it without animation.
double alphaValue(const QWidget* view);
void setAlphaValue(QWidget* view, double alpha);

} // namespace zandrel
