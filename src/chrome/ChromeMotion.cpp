/*
 * Keeps each view's show and hide motion in a ChromeMotion child object, found by findChild, so
 * the state lives and dies with the view. Callers set the target alpha at once. Two
 * QVariantAnimations drive the on-screen look: a fade of opacity and a rise that moves a downward
 * offset. Each tick goes through setLook, which installs a ChromeLookEffect on first need and
 * emits lookChanged. setShown ties these together and uses a per-view generation count to drop
 * stale deferred hides.
 */
#include "chrome/ChromeMotion.h"

#include "chrome/ChromeLookEffect.h"
#include "chrome/DampedSpring.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {

// This is set only through setReduceMotionOverride; while it is empty, the style's animation hint
// decides.
std::optional<bool> g_reduceMotionOverride;

const DampedSpring& showSpring()
{
    static const DampedSpring spring{1.0, 420.0, 26.0};
    return spring;
}

int showSpringMs()
{
    // Computed once from the spring's settling time and rounded up to whole milliseconds.
    static const int ms = static_cast<int>(std::ceil(showSpring().settlingDuration() * 1000.0));
    return ms;
}

// The curve runs from (0,0) to (1,1) with the two given control points.
QEasingCurve cubicBezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
    return curve;
}

} // namespace

ChromeMotion::ChromeMotion(QWidget* view) : QObject(view), m_view(view)
{
    setObjectName(QStringLiteral("zandrelChromeMotion"));
}

ChromeMotion* ChromeMotion::of(QWidget* view)
{
    if (!view)
        return nullptr;
    // Only direct children count, so the motion object of a nested child view is never taken for
    // this view's own.
    if (auto* existing = view->findChild<ChromeMotion*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new ChromeMotion(view);
}

const ChromeMotion* ChromeMotion::find(const QWidget* view)
{
    return view ? view->findChild<ChromeMotion*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QEasingCurve ChromeMotion::defaultTiming() { return cubicBezier(0.25, 0.1, 0.25, 1.0); }

bool ChromeMotion::reduceMotion()
{
    if (g_reduceMotionOverride)
        return *g_reduceMotionOverride;
    if (QStyle* style = QApplication::style())
        return style->styleHint(QStyle::SH_Widget_Animation_Duration) == 0;
    return false;
}

void ChromeMotion::setReduceMotionOverride(std::optional<bool> reduce) { g_reduceMotionOverride = reduce; }

void ChromeMotion::setLook(double alpha, double offset)
{
    // An unchanged look returns early, so animation ticks with equal values emit no signal.
    if (alpha == m_lookAlpha && offset == m_lookOffset)
        return;
    m_lookAlpha = alpha;
    m_lookOffset = offset;
    if (m_view && !m_effect && (alpha < 1.0 || offset != 0.0)) {
        // Made only once a view leaves its resting look, so views that never fade keep
        // painting directly.
        m_effect = new ChromeLookEffect(m_view);
        m_view->setGraphicsEffect(m_effect);
    }
    if (m_effect)
        m_effect->setLook(alpha, offset);
    emit lookChanged();
}

void ChromeMotion::setAlphaValue(double alpha)
{
    if (m_fade)
        m_fade->stop();
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    setLook(m_alpha, m_lookOffset);
}

void ChromeMotion::animateAlphaValue(double alpha, int milliseconds, const QEasingCurve& timing)
{
    m_alpha = std::clamp(alpha, 0.0, 1.0);
    if (!m_fade) {
        m_fade = new QVariantAnimation(this);
        connect(m_fade, &QVariantAnimation::valueChanged, this,
                [this](const QVariant& v) { setLook(v.toDouble(), m_lookOffset); });
    }
    m_fade->stop();
    // When the duration is zero or negative, or the look already sits at the target, no fade runs
    // and the look jumps straight there.
    if (milliseconds <= 0 || m_lookAlpha == m_alpha) {
        setLook(m_alpha, m_lookOffset);
        return;
    }
    // The fade starts from the look on screen, not the old target, so a fade reversed mid-way
    // continues smoothly.
    m_fade->setStartValue(m_lookAlpha);
    m_fade->setEndValue(m_alpha);
    m_fade->setDuration(milliseconds);
    m_fade->setEasingCurve(timing);
    m_fade->start();
}

void ChromeMotion::settle()
{
    if (m_fade)
        m_fade->stop();
    if (m_rise)
        m_rise->stop();
    setLook(m_alpha, 0.0);
}

bool ChromeMotion::riseRunning() const { return m_rise && m_rise->state() == QAbstractAnimation::Running; }

void ChromeMotion::startRise(bool showing, double distance)
{
    // The offset grows downward: a view rises from `distance` pixels below its place and sinks as
    // far when it hides.
    const double from = riseRunning() ? m_lookOffset : (showing ? distance : 0.0);
    if (!m_rise) {
        m_rise = new QVariantAnimation(this);
        m_rise->setStartValue(0.0);
        m_rise->setEndValue(1.0);
    }
    m_rise->stop();
    // Drops the previous rise's connections so the old lambdas, with their captured start offsets,
    // no longer fire.
    m_rise->disconnect(this);
    // The view's own place never changes: once the motion ends the view is at rest.
    connect(m_rise, &QVariantAnimation::finished, this, [this] { setLook(m_lookAlpha, 0.0); });

    if (showing) {
        const DampedSpring spring = showSpring();
        m_rise->setDuration(showSpringMs());
        connect(m_rise, &QVariantAnimation::valueChanged, this, [this, from, spring](const QVariant&) {
            // Uses elapsed seconds rather than the animation value, because the spring's
            // displacement is a function of time. For example, starting from 6 with a displacement
            // of 0.5 gives an offset of 3.
            const double t = m_rise->currentTime() / 1000.0;
            setLook(m_lookAlpha, from * spring.displacement(t));
        });
    } else {
        const QEasingCurve easeIn = cubicBezier(0.42, 0.0, 1.0, 1.0);
        m_rise->setDuration(hideRiseMs);
        connect(m_rise, &QVariantAnimation::valueChanged, this, [this, from, easeIn, distance](const QVariant& v) {
            // Eases from the start offset to distance. Starting from 0 with a distance of 6, an
            // eased progress of 0.5 gives an offset of 3.
            setLook(m_lookAlpha, from + (distance - from) * easeIn.valueForProgress(v.toDouble()));
        });
    }
    // Applies the start offset at once so the first frame is not drawn at the old place.
    setLook(m_lookAlpha, from);
    m_rise->start();
}

void setShown(QWidget* view, bool shown)
{
    if (!view)
        return;
    ChromeMotion* motion = ChromeMotion::of(view);
    // Taken before anything starts, so the deferred hide below can compare against it.
    const std::uint64_t generation = motion->nextGeneration();
    if (!ChromeMotion::reduceMotion())
        motion->startRise(shown);
    motion->animateAlphaValue(shown ? 1.0 : 0.0, shown ? ChromeMotion::showFadeMs : ChromeMotion::hideFadeMs);
    if (shown) {
        view->setHidden(false);
        return;
    }
    // The view is held weakly: a view destroyed meanwhile takes its timer with it. A later
    // setShown on the same view makes this hide stale, so a quick hide-show-hide hides only after
    // the last hide's delay.
    QTimer::singleShot(ChromeMotion::hideDelayMs, view, [view, generation] {
        ChromeMotion* m = view->findChild<ChromeMotion*>(QString(), Qt::FindDirectChildrenOnly);
        // Hides only if no later setShown ran and the alpha still asks for 0.
        if (m && m->generation() == generation && m->alphaValue() == 0.0) {
            m->settle();
            view->setHidden(true);
        }
    });
}

bool isChromeShown(const QWidget* view) { return view && !view->isHidden() && alphaValue(view) > 0.0; }

double alphaValue(const QWidget* view)
{
    const ChromeMotion* motion = ChromeMotion::find(view);
    // A view without a motion object counts as fully opaque.
    return motion ? motion->alphaValue() : 1.0;
}

void setAlphaValue(QWidget* view, double alpha)
{
    if (ChromeMotion* motion = ChromeMotion::of(view))
        motion->setAlphaValue(alpha);
}

} // namespace zandrel
