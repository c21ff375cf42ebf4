/*
 * Builds and animates one quick-access card inside its window. Every layer is a child of one
 * assembly widget whose CardLookEffect supplies scale, opacity and dismissal. Animated values are
 * CardAnimation objects read against cardNow(). Each state change calls scheduleTick(), which
 * repaints and lets tick() choose a 16 ms timer, a slower one for a draining countdown, or none. A
 * CardDragFile begins writing the image at construction so a drag-out can offer it, and appearance
 * changes recolour borders, shadow, rim and caption.
 */
#include "panel/card/CapturePanelContentView.h"

#include "base/Geometry.h"
#include "base/Image.h"
#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeMotion.h"
#include "chrome/ChromePassthroughView.h"
#include "model/Colors.h"
#include "panel/card/CapsuleBarView.h"
#include "panel/card/CardCaption.h"
#include "panel/card/CardDragFile.h"
#include "panel/card/CardImageOperations.h"
#include "panel/card/CardLookEffect.h"
#include "panel/card/CardMetrics.h"
#include "panel/card/CardReveal.h"
#include "panel/card/CardThumbnailView.h"
#include "panel/card/GlassActionButton.h"
#include "panel/card/PassthroughLabel.h"
#include "panel/card/PassthroughVisualEffectView.h"
#include "panel/card/SoftShadowView.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {

// Distances in points within the card: the thumbnail holder's inset from every edge, the countdown
// line's inset, height above the bottom and stroke width, and the caption's and capsule's offsets
// from the bottom.
constexpr double holderInset = 10.0;
constexpr double countdownInset = 24.0;
constexpr double countdownFromBottom = 9.0;
constexpr double countdownWidth = 2.0;
constexpr double captionFromBottom = 47.0;
constexpr double captionHeight = 13.0;
constexpr double captionInset = 12.0;
constexpr double capsuleFromBottom = 10.0;
// About sixty frames a second while something moves.
constexpr int animationFrameMs = 16;

QRect whole(const QRectF& r) { return Geometry::integral(r).toRect(); }

QPainterPath roundedCard(const QRectF& r, double radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

} // namespace

// The card is built before updateCaption and applyAppearance, which read the caption label,
// thumbnail and shadow it creates. The drag file's signals are connected before startWriting is
// called.
CapturePanelContentView::CapturePanelContentView(const QImage& image, QWidget* parent, QByteArray png,
                                                 bool showsDragHint)
    : QWidget(parent), m_image(image), m_showsDragHint(showsDragHint)
{
    resize(CardMetrics::panelWidth, CardMetrics::panelHeight);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);

    m_dragFile = new CardDragFile(image, std::move(png), this);
    connect(m_dragFile, &CardDragFile::written, this, &CapturePanelContentView::dragFileWritten);
    connect(m_dragFile, &CardDragFile::backgroundWriteFinished, this, &CapturePanelContentView::dragFileWriteFinished);

    m_ticker = new QTimer(this);
    connect(m_ticker, &QTimer::timeout, this, &CapturePanelContentView::tick);

    buildCard();
    updateCaption();
    applyAppearance();
    m_dragFile->startWriting();
}

CapturePanelContentView::~CapturePanelContentView() = default;

// These three answer from the CardDragFile built in the constructor.
const QByteArray& CapturePanelContentView::png() const { return m_dragFile->png(); }

std::optional<QString> CapturePanelContentView::dragFileDestination() const { return m_dragFile->destination(); }

bool CapturePanelContentView::dragFileReady() const { return m_dragFile->ready(); }

void CapturePanelContentView::buildCard()
{
    const QRectF bounds(0, 0, CardMetrics::cardWidth, CardMetrics::cardHeight);
    // The card: first child of the view, so that a view laid in behind it (the panel preview's
    // stand-in desktop) lies under the card and its shadow.
    m_assembly = new QWidget(this);
    m_assembly->setObjectName(QStringLiteral("assembly"));
    // cardInWindow places the card inside the larger window, leaving room for the shadow around
    // it.
    m_assembly->setGeometry(CardMetrics::cardInWindow());
    m_assembly->setAttribute(Qt::WA_NoSystemBackground, true);
    m_assembly->installEventFilter(this);

    m_shadowView = new SoftShadowView(roundedCard(bounds, CardMetrics::cardRadius), bounds.toRect(), m_assembly);
    m_lookEffect = new CardLookEffect(m_shadowView, m_assembly);
    // Transparent until the arrival.
    m_lookEffect->opacity().set(0.0);
    // The dismissal scales about the window's centre, given in the assembly's coordinates by
    // subtracting the card's offset in the window.
    m_lookEffect->setDismissCentre(QPointF(CardMetrics::panelWidth / 2.0, CardMetrics::panelHeight / 2.0) -
                                   QPointF(CardMetrics::cardInWindow().topLeft()));
    m_assembly->setGraphicsEffect(m_lookEffect);

    const CardImageSource source(m_image);
    // The accent tint layer exists only when the image yields an accent colour; m_accentHost stays
    // null otherwise.
    m_accent = imageAccentColor(source);

    m_backdrop = new PassthroughVisualEffectView(PassthroughVisualEffectView::Blending::behindWindow, m_assembly);
    m_backdrop->setGeometry(bounds.toRect());
    m_backdrop->setCornerRadius(CardMetrics::cardRadius);
    if (m_accent) {
        m_accentHost = new ChromePassthroughView(m_assembly);
        m_accentHost->setGeometry(bounds.toRect());
        // Lays the accent over the card's rounded shape at 10 % alpha, above the material
        // backdrop.
        m_accentHost->setPainter([accent = *m_accent](QPainter& p, const QWidget& w) {
            p.setRenderHint(QPainter::Antialiasing, true);
            p.fillPath(roundedCard(QRectF(w.rect()), CardMetrics::cardRadius),
                       ChromeAppearance::withAlpha(accent, 0.1));
        });
    }

    // Layers stack in creation order: shadow, backdrop, accent, rim, thumbnail, countdown,
    // capsule, caption. The rim therefore lies over the tint and under the thumbnail.
    m_rimHost = new ChromePassthroughView(m_assembly);
    m_rimHost->setGeometry(bounds.toRect());
    m_rimHost->setPainter([this](QPainter& p, const QWidget&) { paintRim(p); });

    // The holder is the card less 10 points on every side.
    const QRectF holder(holderInset, holderInset, CardMetrics::cardWidth - 2 * holderInset,
                        CardMetrics::cardHeight - 2 * holderInset);
    m_thumbHolder = new CardThumbnailView(bounds.toRect(), holder, m_assembly);
    const QRectF b(QPointF(0, 0), holder.size());
    const QSizeF imagePoints = pointSize(m_image);
    // The blurred copy fills the holder and is cropped; the sharp thumbnail is fitted whole over
    // it, so any letterbox shows the blur.
    m_thumbHolder->setBackdrop(blurredBackdropImage(source), aspectFillRect(imagePoints, b));
    const QRectF fit = aspectFitRect(imagePoints, b);
    m_thumbHolder->setSharp(renderedThumbnail(source, fit.size()), fit);

    m_countdownHost = new ChromePassthroughView(m_assembly);
    m_countdownHost->setGeometry(bounds.toRect());
    m_countdownHost->setPainter([this](QPainter& p, const QWidget&) { paintCountdown(p); });

    m_capsule = new CapsuleBarView(capsuleHeight, m_assembly);
    // Buttons must be set first, because the capsule's width is known only after setButtons. The
    // capsule is then centred horizontally, 10 points above the card's bottom.
    buildButtons();
    const QRectF capsuleFrame((CardMetrics::cardWidth - m_capsule->width()) / 2.0,
                              CardMetrics::cardHeight - (capsuleFromBottom + capsuleHeight), m_capsule->width(),
                              capsuleHeight);
    m_capsule->move(whole(capsuleFrame).topLeft());
    // Capsule and caption start invisible; setHovered reveals them.
    setAlphaValue(m_capsule, 0.0);

    m_captionLabel = new PassthroughLabel(m_assembly);
    // The caption band is 13 points tall and sits 47 points above the bottom, inset 12 points at
    // each side.
    m_captionLabel->setGeometry(
        whole(QRectF(captionInset, CardMetrics::cardHeight - (captionFromBottom + captionHeight),
                     CardMetrics::cardWidth - 2 * captionInset, captionHeight)));
    setAlphaValue(m_captionLabel, 0.0);
}

void CapturePanelContentView::buildButtons()
{
    struct Spec {
        const char* symbol;
        const char* tooltip;
        void (CapturePanelContentView::*action)();
    };
    // The table's order is the bar's order, left to right. The loop runs over m_buttons, so it
    // must not hold more entries than this table's five.
    static constexpr Spec specs[5] = {
        {"doc.on.doc", "Copy", &CapturePanelContentView::copyClicked},
        {"square.and.arrow.down", "Save", &CapturePanelContentView::saveClicked},
        {"pencil", "Annotate", &CapturePanelContentView::annotateClicked},
        {"pin", "Pin", &CapturePanelContentView::pinClicked},
        {"xmark", "Close", &CapturePanelContentView::closeClicked},
    };
    QList<QAbstractButton*> list;
    for (std::size_t i = 0; i < m_buttons.size(); ++i) {
        auto* button = new GlassActionButton();
        button->setSymbol(QLatin1String(specs[i].symbol));
        button->setToolTip(QLatin1String(specs[i].tooltip));
        button->setAccessibleName(QLatin1String(specs[i].tooltip));
        // Each click calls this view's handler through the table's member pointer.
        connect(button, &QAbstractButton::clicked, this, specs[i].action);
        button->installEventFilter(this);
        m_buttons[i] = button;
        list.append(button);
    }
    m_capsule->setButtons(list);
}

void CapturePanelContentView::setTranslucent(bool translucent)
{
    // The flag also decides how playArrival animates and whether hovering lifts the shadow.
    m_translucent = translucent;
    m_backdrop->setOpaque(!translucent);
    m_lookEffect->setTranslucent(translucent);
}

void CapturePanelContentView::applyAppearance()
{
    // m_dark is read by paintRim, paintCountdown and the caption, so it is set before they are
    // refreshed.
    m_dark = ChromeAppearance::of(this) == Appearance::dark;
    m_thumbHolder->setBorderColor(m_dark ? ChromeAppearance::withAlpha(SystemColors::white(), 0.18)
                                         : ChromeAppearance::withAlpha(SystemColors::black(), 0.12));
    m_shadowView->setDark(m_dark);
    m_shadowView->update(false);
    updateCaption();
    m_assembly->update();
}

void CapturePanelContentView::paintRim(QPainter& p) const
{
    p.setRenderHint(QPainter::Antialiasing, true);
    // Insetting by half a point keeps the one-point stroke inside the card, and the radius shrinks
    // by the same half point to stay concentric.
    const QRectF edge = QRectF(0, 0, CardMetrics::cardWidth, CardMetrics::cardHeight).adjusted(0.5, 0.5, -0.5, -0.5);
    const QPainterPath outline = roundedCard(edge, CardMetrics::cardRadius - 0.5);
    p.setBrush(Qt::NoBrush);
    // The hairline along the edge of the tinted material.
    p.setPen(QPen(m_dark ? ChromeAppearance::withAlpha(SystemColors::white(), 0.14)
                         : ChromeAppearance::withAlpha(SystemColors::black(), 0.1),
                  1.0));
    p.drawPath(outline);
    // The light rim, brightest at the top edge and gone 70 % of the way down.
    QLinearGradient rim(QPointF(0, 0), QPointF(0, 0.7 * CardMetrics::cardHeight));
    rim.setColorAt(0.0, ChromeAppearance::withAlpha(SystemColors::white(), m_dark ? 0.5 : 0.3));
    rim.setColorAt(1.0, ChromeAppearance::withAlpha(SystemColors::white(), 0.0));
    p.setPen(QPen(QBrush(rim), 1.0));
    p.drawPath(outline);
}

void CapturePanelContentView::paintCountdown(QPainter& p) const
{
    const double now = cardNow();
    const double opacity = m_lineOpacity.presentation(now);
    // The fraction of the line still shown, held within 0 to 1.
    const double end = std::clamp(m_strokeEnd.presentation(now), 0.0, 1.0);
    // Nothing is drawn before the line fades in or once it has drained.
    if (opacity <= 0.0 || end <= 0.0)
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setOpacity(opacity);
    QPen pen(
        ChromeAppearance::withAlpha(SystemColors::controlAccent(m_dark ? Appearance::dark : Appearance::light), 0.7),
        countdownWidth);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const double y = CardMetrics::cardHeight - countdownFromBottom;
    const double length = CardMetrics::cardWidth - 2 * countdownInset;
    // The line shrinks towards its left end: at end = 0.5 it covers the left half of the span
    // between the insets.
    p.drawLine(QPointF(countdownInset, y), QPointF(countdownInset + length * end, y));
}

// --- Animations --------------------------------------------------------------------------------

void CapturePanelContentView::playArrival()
{
    const double now = cardNow();
    m_arrivalTime = now;
    CardAnimation& fade = m_thumbHolder->fade();
    // An opaque card does not scale or fade as a whole; only the thumbnail fades in, after 0.09 s.
    if (!m_translucent) {
        // Nothing may show around the card: it appears whole, only the thumbnail fades in.
        m_lookEffect->opacity().set(1.0);
        fade.animate(0.0, 1.0, CardTiming::easeOut(0.28), now + 0.09, true);
    } else if (ChromeMotion::reduceMotion()) {
        // With reduced motion the card only fades in over 0.2 s, and the thumbnail shows at once.
        m_lookEffect->opacity().animate(0.0, 1.0, CardTiming::standard(0.2), now);
        fade.set(1.0);
    } else {
        // The full arrival: a spring from 94 % scale, a 0.2 s fade, and the thumbnail's delayed
        // fade.
        m_lookEffect->scale().animate(0.94, 1.0, CardTiming::springy(1.0, 340.0, 26.0), now);
        m_lookEffect->opacity().animate(0.0, 1.0, CardTiming::easeOut(0.2), now);
        fade.animate(0.0, 1.0, CardTiming::easeOut(0.28), now + 0.09, true);
    }
    scheduleTick();
}

void CapturePanelContentView::startCountdown(double seconds)
{
    const double now = cardNow();
    m_countdownSeconds = seconds;
    // The stroke drains linearly from full to nothing over `seconds`.
    m_strokeEnd.animate(1.0, 0.0, CardTiming::linear(seconds), now);
    // The line fades in no sooner than 0.5 s after arrival: with arrival at t = 10 and the
    // countdown started at 10.2, the fade begins at 10.5.
    m_lineOpacity.animate(0.0, 1.0, CardTiming::standard(0.25), std::max(m_arrivalTime + 0.5, now), true);
    scheduleTick();
}

void CapturePanelContentView::freezeCountdown()
{
    const double now = cardNow();
    // Pins the stroke where it shows now, then fades the line out over 0.15 s. Zeroing the seconds
    // also ends the slow tick interval.
    m_strokeEnd.set(m_strokeEnd.presentation(now));
    m_lineOpacity.animate(m_lineOpacity.presentation(now), 0.0, CardTiming::standard(0.15), now);
    m_countdownSeconds = 0.0;
    scheduleTick();
}

// The model value is the animation's target; the presented value is where it shows at this moment.
double CapturePanelContentView::countdownStrokeEnd() const { return m_strokeEnd.model(); }
double CapturePanelContentView::presentedCountdownStrokeEnd() const { return m_strokeEnd.presentation(cardNow()); }
double CapturePanelContentView::countdownOpacity() const { return m_lineOpacity.model(); }
double CapturePanelContentView::liftScale() const { return m_lookEffect->scale().model(); }

void CapturePanelContentView::setHovered(bool hovered, bool countExposure)
{
    // Repeated calls with the same state do nothing, so animations restart and the exposure is
    // counted only on a real change.
    if (hovered == m_isHovered)
        return;
    m_isHovered = hovered;
    const bool reduceMotion = ChromeMotion::reduceMotion();
    const double now = cardNow();

    CardAnimation& lift = m_lookEffect->scale();
    const double liftTo = hovered ? hoverScale : 1.0;
    if (reduceMotion)
        lift.set(liftTo);
    else
        lift.animate(lift.presentation(now), liftTo, CardTiming::springy(1.0, 380.0, 28.0), now);

    // The thumbnail recedes towards its top, leaving the card's lower part to caption and bar: its
    // bottom edge rises to recededBottom above the card's.
    const QRectF holder = m_thumbHolder->holder();
    CardAnimation& recede = m_thumbHolder->recede();
    // The fraction of the holder's height that leaves its bottom recededBottom above the card's
    // bottom. With the holder top at 10 and card height H, that is (H − 10 − recededBottom) / (H −
    // 20).
    const double recedeTo =
        hovered ? ((CardMetrics::cardHeight - holder.top()) - recededBottom) / holder.height() : 1.0;
    if (reduceMotion)
        recede.set(recedeTo);
    else if (hovered)
        recede.animate(recede.presentation(now), recedeTo, CardTiming::springy(1.0, 420.0, 26.0), now);
    else
        recede.animate(recede.presentation(now), recedeTo, CardTiming::easeIn(0.14), now);

    // Only a translucent card shows its shadow lift.
    if (m_translucent) {
        m_shadowView->setLifted(hovered);
        m_shadowView->update(true);
    }

    if (m_capsule->isRevealed() != hovered) {
        m_capsule->setRevealed(hovered);
        animateReveal(m_capsule, hovered, reduceMotion);
    }
    animateReveal(m_captionLabel, hovered, reduceMotion);

    // The drag-hint exposure is emitted at most once per card: on a counted hover, with the hint
    // shown and not overridden.
    if (hovered && countExposure && m_showsDragHint && !m_dragHintOverridden && !m_dragHintExposureCounted) {
        m_dragHintExposureCounted = true;
        emit dragHintExposed();
    }
    scheduleTick();
}

void CapturePanelContentView::playDismissal(double seconds, bool shrink)
{
    const double now = cardNow();
    // A shrinking dismissal scales from 1 to 1 − 2 × dismissShrink over the same ease-in as the
    // fade.
    if (shrink)
        m_lookEffect->dismissScale().animate(1.0, 1.0 - 2 * CardMetrics::dismissShrink, CardTiming::easeIn(seconds),
                                             now);
    m_lookEffect->dismissOpacity().animate(1.0, 0.0, CardTiming::easeIn(seconds), now);
    scheduleTick();
}

void CapturePanelContentView::scheduleTick()
{
    // Repaints and ticks at once, so the timer follows the new animations right away instead of
    // waiting for a tick that may not be scheduled.
    m_assembly->update();
    tick();
}

void CapturePanelContentView::tick()
{
    const double now = cardNow();
    // Any of these needs every frame; only the draining stroke can make do with fewer.
    const bool moving = m_lookEffect->animating(now) || m_thumbHolder->recede().running(now) ||
        m_thumbHolder->fade().running(now) || m_lineOpacity.running(now);
    const bool draining = m_strokeEnd.running(now);
    m_assembly->update();
    if (moving) {
        m_ticker->start(animationFrameMs);
    } else if (draining) {
        // The line only needs a new frame when its end has moved by about half a device pixel.
        const double pixels = (CardMetrics::cardWidth - 2 * countdownInset) * devicePixelRatioF() * 2.0;
        const int interval = static_cast<int>(std::clamp(m_countdownSeconds * 1000.0 / pixels, 16.0, 250.0));
        m_ticker->start(interval);
    } else {
        // With nothing running the timer stops; the next scheduleTick starts it again.
        m_ticker->stop();
    }
}

// --- Caption and frame -------------------------------------------------------------------------

void CapturePanelContentView::updateCaption()
{
    // The caption depends on the image's pixel size, the capture's byte count, the drag hint and
    // the appearance, so it is rebuilt whenever any of these changes.
    m_captionLabel->setRuns(CardCaption::runs(imagePixelSize(m_image), m_captureByteCount, m_showsDragHint,
                                              m_dark ? Appearance::dark : Appearance::light, m_captionLabel));
}

QRectF CapturePanelContentView::cardFrame() const
{
    // The sharp thumbnail's rectangle at its current recede is moved into view coordinates through
    // the assembly's and holder's offsets, then passed through Geometry::flipped with the view's
    // height.
    const QRectF inHolder = m_thumbHolder->receded(m_thumbHolder->sharpRect());
    const QPointF holderOrigin =
        QPointF(m_assembly->geometry().topLeft()) + QPointF(m_thumbHolder->pos()) + m_thumbHolder->holder().topLeft();
    return Geometry::flipped(inHolder.translated(holderOrigin), height());
}

void CapturePanelContentView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Appearance changes recolour the card after the base class has handled the event.
    if (ChromeAppearance::isChange(event))
        applyAppearance();
}

} // namespace zandrel
