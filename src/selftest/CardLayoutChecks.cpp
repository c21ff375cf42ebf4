// Where cards stand: on screen, stacked without overlap, of one size, hovered without covering
// the capture, on the backdrop this system calls for.
#include "base/Geometry.h"
#include "capture/ScreenSpace.h"
#include "model/Colors.h"
#include "model/Fonts.h"
#include "panel/card/CapsuleBarView.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CapturePanelController.h"
#include "panel/card/PassthroughLabel.h"
#include "selftest/CardChecks.h"
#include "selftest/EditorCheckTools.h"
#include "selftest/FeatureFixtures.h"
#include "selftest/ScreenLayout.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

namespace zandrel::SelfTest {

namespace {

using namespace std::chrono_literals;

// Time given to the stack after presenting or hovering before frames are read. `requireCount`
// follows each wait to catch cards that closed meanwhile.
constexpr auto kSettle = 600ms;

// An empty rect when there is no primary screen.
QRectF primaryGeometry()
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? QRectF(primary->geometry()) : QRectF();
}

// A rectangle in Qt's global coordinates from the primary screen's bottom-left, as reported.
QRectF reported(const QRectF& qtGlobal) { return ScreenSpace::fromQtGlobal(qtGlobal, primaryGeometry()); }

// The visible frame of the panel's screen (else the primary screen's), from the bottom-left.
std::optional<QRectF> visibleFrameOf(const CapturePanel* panel)
{
    const QScreen* screen = panel ? panel->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    return reported(QRectF(screen->availableGeometry()));
}

// The panel's window frame, converted to the reported bottom-left coordinates.
QRectF panelFrame(const CapturePanel* panel) { return reported(QRectF(panel->frame())); }

// The card of a panel: its frame less the margins (18 left and right, 22 below, 12 above).
QRectF cardRectangle(const CapturePanel* panel)
{
    const QRectF f = panelFrame(panel);
    // Width loses 18 + 18 = 36 and height 22 + 12 = 34. A 276 × 194 panel frame gives the 240 ×
    // 160 card `stackWithoutOverlap` requires.
    return QRectF(f.x() + 18, f.y() + 22, f.width() - 36, f.height() - 34);
}

// A view's frame in card space, from the card's bottom-left.
QRectF inCard(const QWidget* view)
{
    // The view must have a parent, whose height the geometry is flipped in.
    return Geometry::flipped(QRectF(view->geometry()), view->parentWidget()->height());
}

// The thumbnail's frame (content-view space, bottom-left) moved into card space.
QRectF capturedInCard(const CapturePanelContentView* view)
{
    // The assembly's frame is flipped in the content view's height. Its `topLeft()` is then its
    // bottom-left corner, and the card frame is shifted by that corner.
    const QRectF assembly = Geometry::flipped(QRectF(view->assembly()->geometry()), view->height());
    return view->cardFrame().translated(-assembly.topLeft());
}

void hoverCard(CapturePanelContentView* view)
{
    view->setHovered(true, false);
    view->freezeCountdown();
}

// Uses the slot's capture when there is one. Otherwise a 400 × 200 solid fixture stands in, so the
// layout checks still run after a failed fullscreen capture.
QImage slotOr(const ImageRef& slot, const QColor& color) { return slot ? *slot : solidFixture(color, 400, 200); }

// A card that went away during a wait (closed by the user, say) leaves fewer than the steps read.
void requireCount(const CardStackAccess& stack, qsizetype expected)
{
    const qsizetype found = stack.controller->panels().size();
    if (found != expected)
        throw Failure{QStringLiteral("expected %1 cards after the wait, found %2").arg(expected).arg(found)};
}

// No `CardsClosedOnExit` here. The card is closed by the `dismissAll` below, which is itself under
// test.
QCoro::Task<QString> showsOnScreen(CardStackAccess stack, ImageRef slot)
{
    stack.present(slotOr(slot, SystemColors::blue()));
    const QList<CapturePanel*> panels = stack.controller->panels();
    if (panels.isEmpty())
        throw Failure{QStringLiteral("present() left no panel")};
    // A misplaced card stays up, for the next check to notice.
    const CapturePanel* panel = panels.back();
    if (!panel->constructedOnMainThread())
        throw Failure{QStringLiteral("panel was constructed off the main thread")};
    const std::optional<QRectF> visible = visibleFrameOf(panel);
    if (!visible)
        throw Failure{QStringLiteral("no screen to check against")};
    const QRectF frame = panelFrame(panel);
    if (!Geometry::containsRect(*visible, frame))
        throw Failure{QStringLiteral("panel ") + rectText(frame) + QStringLiteral(" is outside visibleFrame ") +
                      rectText(*visible)};
    const QString detail =
        QStringLiteral("%1x%2 inside visibleFrame").arg(truncated(frame.width()), truncated(frame.height()));
    // Unanimated, so the emptiness check can follow immediately.
    stack.controller->dismissAll(false);
    if (!stack.controller->panels().isEmpty())
        throw Failure{QStringLiteral("dismissAll(animated: false) left a panel up")};
    co_return detail;
}

QCoro::Task<QString> stackWithoutOverlap(CardStackAccess stack, ImageRef slot)
{
    stack.present(solidFixture(SystemColors::blue(), 400, 200));
    stack.present(textFixture(QStringLiteral("ZANDREL STACK CHECK")));
    stack.present(slotOr(slot, SystemColors::red()));
    // Declared after the three presents, so it closes them on every exit from here on.
    CardsClosedOnExit closing{stack.controller};
    if (stack.controller->panels().size() != 3)
        throw Failure{QStringLiteral("presented three, controller holds %1").arg(stack.controller->panels().size())};

    // Hovers the middle card before the wait, so the size check below also covers a hovered card.
    hoverCard(stack.controller->panels()[1]->content());
    co_await QCoro::sleepFor(kSettle);
    requireCount(stack, 3);

    const QList<CapturePanel*> panels = stack.controller->panels();
    std::vector<QRectF> cards;
    for (const CapturePanel* p : panels)
        cards.push_back(cardRectangle(p));
    for (int i = 0; i < 3; ++i) {
        const QRectF& card = cards[static_cast<std::size_t>(i)];
        const std::optional<QRectF> visible = visibleFrameOf(panels[i]);
        if (!visible)
            throw Failure{QStringLiteral("panel %1 has no screen to check against").arg(i)};
        if (!Geometry::containsRect(*visible, card))
            throw Failure{QStringLiteral("card %1 ").arg(i) + rectText(card) +
                          QStringLiteral(" is outside visibleFrame ") + rectText(*visible)};
        // Every card, hovered or not, must be 240 × 160 within half a point.
        if (std::abs(card.width() - 240) >= 0.5 || std::abs(card.height() - 160) >= 0.5)
            throw Failure{QStringLiteral("card %1 is %2x%3, not the fixed 240x160 (panel 1 is hovered)")
                              .arg(i)
                              .arg(truncated(card.width()), truncated(card.height()))};
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
        for (std::size_t j = i + 1; j < cards.size(); ++j) {
            // Touching is no overlap: the rectangles must share some area.
            const auto common = Geometry::intersection(cards[i], cards[j]);
            if (common && common->width() > 0 && common->height() > 0)
                throw Failure{QStringLiteral("card %1 ").arg(i) + rectText(cards[i]) +
                              QStringLiteral(" overlaps card %1 ").arg(j) + rectText(cards[j])};
        }
    }

    // Removes the middle card unanimated, so the remaining frames can be read at once.
    if (const auto entry = stack.controller->entryForPanel(panels[1]))
        stack.controller->dismissEntry(entry, false, 0);
    const QList<CapturePanel*> left = stack.controller->panels();
    if (left.size() != 2)
        throw Failure{QStringLiteral("dismissing one of three left %1").arg(left.size())};
    // `left[1]` is the card that was `panels[2]`, and it must not move. `left[0]` must sit 14
    // points above its top edge. A bottom card at y 100 and 160 tall puts the top card at y 274.
    const QRectF bottom = cardRectangle(left[1]);
    if (std::abs(bottom.y() - cards[2].y()) >= 0.5)
        throw Failure{QStringLiteral("panel below the dismissed one moved: y ") + decimal(cards[2].y()) +
                      QStringLiteral(" -> ") + decimal(bottom.y())};
    const QRectF top = cardRectangle(left[0]);
    const double expected = bottom.y() + bottom.height() + 14;
    if (std::abs(top.y() - expected) >= 0.5)
        throw Failure{QStringLiteral("panel above did not close the gap: at y ") + decimal(top.y()) +
                      QStringLiteral(", expected ") + decimal(expected) + QStringLiteral(" (was at ") +
                      decimal(cards[0].y()) + QStringLiteral(")")};

    // The y values of the three cards before the dismissal, in ascending order.
    std::vector<double> ys;
    for (const QRectF& c : cards)
        ys.push_back(c.y());
    std::sort(ys.begin(), ys.end());
    co_return QStringLiteral("cards at y [%1, %2, %3]; gap closed after dismissal")
        .arg(truncated(ys[0]), truncated(ys[1]), truncated(ys[2]));
}

QCoro::Task<QString> sizeIgnoresShape(CardStackAccess stack)
{
    const QImage wide = textFixture(QStringLiteral("ZANDREL WIDE FIXTURE"));
    const QImage tall = solidFixture(SystemColors::teal(), 180, 800);
    const QSizeF w = pointSize(wide);
    const QSizeF t = pointSize(tall);
    // Each fixture must exceed 3:1 in its own direction. The 900 × 220 wide fixture gives about
    // 4.1 and the 180 × 800 tall one about 4.4.
    if (!(w.width() > 3 * w.height() && t.height() > 3 * t.width()))
        throw Failure{QStringLiteral("fixtures are not extreme enough to prove anything")};
    stack.present(wide);
    stack.present(tall);
    CardsClosedOnExit closing{stack.controller};
    if (stack.controller->panels().size() != 2)
        throw Failure{QStringLiteral("presented two, controller holds %1").arg(stack.controller->panels().size())};
    co_await QCoro::sleepFor(kSettle);
    requireCount(stack, 2);
    const QRectF a = cardRectangle(stack.controller->panels()[0]);
    const QRectF b = cardRectangle(stack.controller->panels()[1]);
    // Both widths and both heights must agree within half a point.
    if (std::abs(a.width() - b.width()) < 0.5 && std::abs(a.height() - b.height()) < 0.5)
        co_return QStringLiteral("both %1x%2").arg(truncated(a.width()), truncated(a.height()));
    throw Failure{QStringLiteral("wide capture got %1x%2, tall got %3x%4")
                      .arg(truncated(a.width()), truncated(a.height()), truncated(b.width()), truncated(b.height()))};
}

QCoro::Task<QString> hoverKeepsCaptureVisible(CardStackAccess stack, ImageRef slot)
{
    stack.present(slotOr(slot, SystemColors::orange()));
    CardsClosedOnExit closing{stack.controller};
    if (stack.controller->panels().isEmpty())
        throw Failure{QStringLiteral("present() left no panel")};
    CapturePanel* panel = stack.controller->panels().back();
    CapturePanelContentView* view = panel->content();
    // The capture rect and window frame are taken before hovering. After hovering they are read at
    // once, with no wait.
    const QRectF r0 = capturedInCard(view);
    const QRectF f0 = panelFrame(panel);

    hoverCard(view);
    const QRectF c = inCard(view->capsule());
    const QRectF l = inCard(view->captionLabel());
    const QRectF r1 = capturedInCard(view);
    // The card in its own space: origin at its bottom-left, fixed 240 × 160.
    const QRectF card(0, 0, 240, 160);

    const auto overlaps = [](const QRectF& x, const QRectF& y) {
        const auto common = Geometry::intersection(x, y);
        return common && common->width() > 0 && common->height() > 0;
    };
    if (panelFrame(panel) != f0)
        throw Failure{QStringLiteral("hover changed the window frame: ") + rectText(f0) + QStringLiteral(" -> ") +
                      rectText(panelFrame(panel))};
    if (c.isEmpty() || l.isEmpty() || r1.isEmpty())
        throw Failure{QStringLiteral("degenerate geometry: capsule ") + rectText(c) + QStringLiteral(", caption ") +
                      rectText(l) + QStringLiteral(", capture ") + rectText(r1)};
    if (!Geometry::containsRect(card, c))
        throw Failure{QStringLiteral("capsule ") + rectText(c) + QStringLiteral(" is not inside the card ") +
                      rectText(card)};
    if (!Geometry::containsRect(card, l))
        throw Failure{QStringLiteral("caption ") + rectText(l) + QStringLiteral(" is not inside the card ") +
                      rectText(card)};
    if (!Geometry::containsRect(card, r1))
        throw Failure{QStringLiteral("receded capture ") + rectText(r1) + QStringLiteral(" left the card ") +
                      rectText(card)};
    // The capture must shrink by more than a point. 140 → 139.5 fails.
    if (!(r1.height() < r0.height() - 1))
        throw Failure{QStringLiteral("capture did not recede on hover: %1pt -> %2pt")
                          .arg(truncated(r0.height()), truncated(r1.height()))};
    if (overlaps(c, r1))
        throw Failure{QStringLiteral("capsule ") + rectText(c) + QStringLiteral(" covers the capture ") + rectText(r1)};
    if (overlaps(l, r1))
        throw Failure{QStringLiteral("caption ") + rectText(l) + QStringLiteral(" covers the capture ") + rectText(r1)};
    if (overlaps(l, c))
        throw Failure{QStringLiteral("caption ") + rectText(l) + QStringLiteral(" collides with the capsule ") +
                      rectText(c)};
    // The gap is the capture's lower edge minus the caption's upper edge, in bottom-left card
    // space.
    co_return QStringLiteral("capture recedes %1pt -> %2pt; %3pt above the caption")
        .arg(truncated(r0.height()), truncated(r1.height()), truncated(r1.y() - (l.y() + l.height())));
}

QCoro::Task<QString> backdropMatches(CardStackAccess stack, ImageRef slot)
{
    stack.present(slotOr(slot, SystemColors::indigo()));
    CardsClosedOnExit closing{stack.controller};
    if (stack.controller->panels().isEmpty())
        throw Failure{QStringLiteral("present() left no panel")};
    // There is no system glass under X11: the tinted material is what this system calls for.
    const CapturePanel::BackdropKind expected = CapturePanel::BackdropKind::vibrancy;
    const CapturePanel::BackdropKind built = stack.controller->panels().back()->backdropKind();
    if (built != expected)
        throw Failure{QStringLiteral("built ") + CapturePanel::rawValue(built) + QStringLiteral(", expected ") +
                      CapturePanel::rawValue(expected) + QStringLiteral(" on this OS")};
    co_return CapturePanel::rawValue(built);
}

} // namespace

CardsClosedOnExit::~CardsClosedOnExit()
{
    // A null controller leaves nothing to close.
    if (controller)
        controller->dismissAll(false);
}

// Truncates toward zero: 239.9 prints "239" and −0.5 prints "0".
QString truncated(double value) { return QString::number(static_cast<long long>(value)); }

CardStackAccess cardStackOf(CapturePanelController& controller)
{
    // Keeps the controller's address, so the controller must outlive every copy of the access.
    // Every card's save action returns false.
    return CardStackAccess{&controller, [c = &controller](const QImage& image) {
                               c->present(image, [](const QImage&) { return false; });
                           }};
}

QImage textFixture(const QString& text, double ratio)
{
    // A ratio of 0 or below takes the screen's pixel ratio. At 2 the image is 1800 × 440 pixels,
    // while painting stays in points.
    const double r = ratio > 0 ? ratio : screenPixelRatio();
    constexpr double width = 900;
    constexpr double height = 220;
    QImage image(static_cast<int>(std::lround(width * r)), static_cast<int>(std::lround(height * r)),
                 QImage::Format_ARGB32_Premultiplied);
    // An image that could not be allocated is returned unpainted.
    if (image.isNull())
        return image;
    image.setDevicePixelRatio(r);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont font = Fonts::system(56, QFont::DemiBold, &image);
    const QFontMetricsF metrics(font, &image);
    p.setFont(font);
    p.setPen(Qt::black);
    // The line's lower edge 80 points above the bottom: its baseline a descent higher.
    p.drawText(QPointF(40, height - 80 - metrics.descent()), text);
    return image;
}

Body quickAccessPanelShowsOnScreen(CardStackAccess stack, const ImageRef& captureSlot)
{
    // The stack is copied into the body, and the slot is read by reference when the check runs.
    return [stack, &captureSlot]() { return showsOnScreen(stack, captureSlot); };
}

Body threePanelsStackWithoutOverlap(CardStackAccess stack, const ImageRef& captureSlot)
{
    return [stack, &captureSlot]() { return stackWithoutOverlap(stack, captureSlot); };
}

Body panelSizeIgnoresCaptureShape(CardStackAccess stack)
{
    return [stack]() { return sizeIgnoresShape(stack); };
}

Body hoverNeverCoversTheCapture(CardStackAccess stack, const ImageRef& captureSlot)
{
    return [stack, &captureSlot]() { return hoverKeepsCaptureVisible(stack, captureSlot); };
}

Body panelBackdropMatchesTheOS(CardStackAccess stack, const ImageRef& captureSlot)
{
    return [stack, &captureSlot]() { return backdropMatches(stack, captureSlot); };
}

} // namespace zandrel::SelfTest
