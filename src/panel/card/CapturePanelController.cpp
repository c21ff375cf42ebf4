/*
 * Keeps the quick-access cards of every display and decides where each one sits, how long it stays
 * and how it leaves. Each card is an Entry (panel, display, save callback, dismiss timer, drag
 * flag) held in m_entries, oldest first. present() builds the content view and its window, makes
 * room, appends the entry, puts the card in the bottom slot and slides the older ones up. The
 * content view's signals come back through connectCard() to the actions, most of which end in
 * dismissEntry(); that removes the entry and re-stacks its display. Hovering and dragging stop the
 * auto-close timer, and leaving the card or a drop that nobody took starts it again.
 */
#include "panel/card/CapturePanelController.h"

#include "base/ClipboardImageData.h"
#include "base/Geometry.h"
#include "chrome/WindowShape.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CardAnimation.h"
#include "panel/card/CardMetrics.h"
#include "panel/card/DragExport.h"
#include "platform/ScreenSource.h"
#include "platform/WindowManagerHints.h"
#include "settings/SettingsStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <set>

namespace zandrel {

namespace {

// Grows a card rectangle by the margins into the window frame around it, so the card sits at
// CardMetrics::cardInWindow() inside that window.
QRect panelFrameAround(const QRect& card)
{
    return card.adjusted(-CardMetrics::marginLeft, -CardMetrics::marginTop, CardMetrics::marginRight,
                         CardMetrics::marginBottom);
}

// The card rectangle of the newest card of a screen: 24 points in from the visible frame's left
// and bottom edges.
QRect newestCard(const CardScreen& screen)
{
    using C = CapturePanelController;
    // Qt's y runs down, so the bottom edge is v.y() + v.height(). For a visible frame of (0, 0,
    // 1920, 1050), an inset of 24 and a card height h, the card's top is 1050 - 24 - h.
    const QRect& v = screen.visibleFrame;
    return QRect(v.x() + C::insetLeft, v.y() + v.height() - C::insetBottom - CardMetrics::cardHeight,
                 CardMetrics::cardWidth, CardMetrics::cardHeight);
}

// The rounded card as a window mask, where the window cannot be translucent.
QRegion cardRegion()
{
    // The mask is as large as the window (the card's right and bottom edges plus the right and
    // bottom margins), and only the rounded card inside it is kept.
    const QRect card = CardMetrics::cardInWindow();
    return roundedWindowShape(
        QSize(card.x() + card.width() + CardMetrics::marginRight, card.y() + card.height() + CardMetrics::marginBottom),
        QRectF(card), CardMetrics::cardRadius);
}

// The settings' own default, for a controller not given the user's.
std::optional<double> defaultAutoClose()
{
    // Gives 15.0 seconds.
    return CapturePanelController::autoCloseSeconds(PanelAutoClose::fifteenSeconds);
}

} // namespace

// An empty Services makes applyServices fill every member with its default.
CapturePanelController::CapturePanelController() : CapturePanelController(Services()) {}

CapturePanelController::CapturePanelController(Services services) { applyServices(std::move(services)); }

CapturePanelController::~CapturePanelController()
{
    // Drops each timer before releasing its panel, and skips panels that are already gone.
    for (const EntryRef& entry : m_entries) {
        entry->dismissTimer.reset();
        if (entry->panel)
            entry->panel->release();
    }
}

// Only the members that are set in the argument replace the current ones, so setServices with a
// partial Services keeps the rest. When settings come without their own autoCloseSeconds, the
// closure reads the setting on every call, so a change applies from the next timer restart on.
void CapturePanelController::applyServices(Services services)
{
    if (services.screens)
        m_services.screens = std::move(services.screens);
    if (services.clock)
        m_services.clock = std::move(services.clock);
    if (services.settings)
        m_services.settings = services.settings;
    if (services.autoCloseSeconds)
        m_services.autoCloseSeconds = std::move(services.autoCloseSeconds);
    else if (SettingsStore* settings = services.settings)
        m_services.autoCloseSeconds = [settings] { return autoCloseSeconds(settings->panelAutoClose()); };
    if (services.compositing)
        m_services.compositing = std::move(services.compositing);
    if (services.hints)
        m_services.hints = services.hints;

    // Defaults are filled only for members still empty after the merge. The screenRemoved
    // connection is made only for the default screen source.
    if (!m_services.screens) {
        m_services.screens = std::make_shared<QtCardScreens>();
        // A display that Qt removes takes its cards with it at once: on the next turn, when the
        // screen has left Qt's list whatever the order of Qt's own bookkeeping.
        if (qGuiApp)
            connect(qGuiApp, &QGuiApplication::screenRemoved, this, &CapturePanelController::screensChanged,
                    Qt::QueuedConnection);
    }
    if (!m_services.clock)
        m_services.clock = std::make_shared<QtCardClock>();
    if (!m_services.autoCloseSeconds)
        m_services.autoCloseSeconds = defaultAutoClose;
    // Without a compositing check, cards are built opaque and masked to the rounded card.
    if (!m_services.compositing)
        m_services.compositing = [] { return false; };
}

void CapturePanelController::setServices(Services services) { applyServices(std::move(services)); }

// Never gives nothing, which restartAutoClose turns into a frozen countdown and no timer.
std::optional<double> CapturePanelController::autoCloseSeconds(PanelAutoClose autoClose)
{
    switch (autoClose) {
    case PanelAutoClose::fiveSeconds:
        return 5.0;
    case PanelAutoClose::tenSeconds:
        return 10.0;
    case PanelAutoClose::fifteenSeconds:
        return 15.0;
    case PanelAutoClose::thirtySeconds:
        return 30.0;
    case PanelAutoClose::oneMinute:
        return 60.0;
    case PanelAutoClose::never:
        break;
    }
    return std::nullopt;
}

// The compositing lambda holds `screen` by reference, so the ScreenSource must outlive any
// controller given these services.
CapturePanelController::Services CapturePanelController::servicesFor(platform::ScreenSource& screen,
                                                                     platform::WindowManagerHints* hints)
{
    Services services;
    services.screens = std::make_shared<QtCardScreens>(QtCardScreens::displayIDsFrom(screen));
    services.compositing = [&screen] { return screen.compositingActive(); };
    services.hints = hints;
    return services;
}

// --- Screens -----------------------------------------------------------------------------------

std::optional<CardScreen> CapturePanelController::screenUnderMouse() const
{
    // Takes the first screen whose frame holds the pointer. When the pointer is on none of them it
    // falls back to the main screen, which may itself be nothing; present() then shows no card.
    const QPointF pointer = m_services.screens->pointer();
    for (const CardScreen& screen : m_services.screens->screens()) {
        if (Geometry::containsPoint(QRectF(screen.frame), pointer))
            return screen;
    }
    return m_services.screens->mainScreen();
}

std::optional<CardScreen> CapturePanelController::screenForDisplayID(std::uint32_t displayID) const
{
    // Nothing here means the display has left, and relayoutDisplay treats that as its removal.
    for (const CardScreen& screen : m_services.screens->screens()) {
        if (screen.displayID == displayID)
            return screen;
    }
    return std::nullopt;
}

std::vector<CapturePanelController::EntryRef> CapturePanelController::entriesOnDisplay(std::uint32_t displayID) const
{
    // Keeps m_entries' order, so front() is the oldest card on that display.
    std::vector<EntryRef> out;
    std::copy_if(m_entries.begin(), m_entries.end(), std::back_inserter(out),
                 [displayID](const EntryRef& e) { return e->displayID == displayID; });
    return out;
}

// --- Layout ------------------------------------------------------------------------------------

std::vector<std::pair<CapturePanelController::EntryRef, QRect>>
CapturePanelController::layoutFrames(const CardScreen& screen, std::uint32_t displayID) const
{
    // Walks from newest to oldest: the newest card takes the bottom slot and each older one moves
    // up by a card height plus the gap. With a height h and a gap g, the third-newest card sits
    // 2(h + g) above the newest. The result is in newest-first order.
    std::vector<std::pair<EntryRef, QRect>> frames;
    QRect card = newestCard(screen);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if ((*it)->displayID != displayID)
            continue;
        frames.emplace_back(*it, panelFrameAround(card));
        card.translate(0, -(CardMetrics::cardHeight + gap));
    }
    return frames;
}

void CapturePanelController::makeRoom(const CardScreen& screen, std::uint32_t displayID, int newHeight)
{
    // First drops the oldest cards without animation until a slot is free under
    // mostCardsPerDisplay. Then, for example, with a limit of 1000, cards 160 high and a gap of
    // 12, five cards need 160 + 5 * 172 = 1020, so the oldest goes; four need 848, which fits.
    while (entriesOnDisplay(displayID).size() >= static_cast<std::size_t>(mostCardsPerDisplay))
        dismissEntry(entriesOnDisplay(displayID).front(), true, 0);
    const int limit = screen.visibleFrame.height() - keptFree;
    for (;;) {
        const std::vector<EntryRef> here = entriesOnDisplay(displayID);
        if (here.empty())
            return;
        const auto total =
            static_cast<long long>(newHeight) + static_cast<long long>(here.size()) * (gap + CardMetrics::cardHeight);
        if (total <= limit)
            return;
        dismissEntry(here.front(), true, 0);
    }
}

void CapturePanelController::relayoutDisplay(std::uint32_t displayID, bool animated)
{
    const std::optional<CardScreen> screen = screenForDisplayID(displayID);
    // erase_if only collects the entries, and they are released after it returns, so m_entries is
    // already settled while they are torn down.
    if (!screen) {
        // The display is gone: its cards go with it, never moved to another display.
        std::vector<EntryRef> gone;
        std::erase_if(m_entries, [&](const EntryRef& e) {
            if (e->displayID != displayID)
                return false;
            gone.push_back(e);
            return true;
        });
        for (const EntryRef& e : gone) {
            stopTimer(e);
            if (e->panel)
                e->panel->release();
        }
        return;
    }
    // Entries whose window has gone still hold their slot, because layoutFrames counts them.
    for (const auto& [entry, frame] : layoutFrames(*screen, displayID)) {
        if (!entry->panel)
            continue;
        if (animated)
            entry->panel->animateFrame(frame, CardTiming::easeInEaseOut(relayoutMs / 1000.0));
        else
            entry->panel->setFrame(frame);
    }
}

void CapturePanelController::screensChanged()
{
    // The ids are gathered first because relayoutDisplay erases from m_entries, and looping over
    // the list itself would break its iterators.
    std::set<std::uint32_t> displays;
    for (const EntryRef& e : m_entries)
        displays.insert(e->displayID);
    for (std::uint32_t id : displays) {
        if (!screenForDisplayID(id))
            relayoutDisplay(id, false);
    }
}

// --- Presenting and dismissing ------------------------------------------------------------------

void CapturePanelController::configureWindow(CapturePanel* panel, bool translucent) const
{
    if (m_services.hints) {
        // A window manager keeps even its stay-on-top windows under a focused full-screen window;
        // the hints keep one that bypasses it above that too. Set before the window is made.
        panel->setWindowFlag(Qt::X11BypassWindowManagerHint);
        // winId() creates the native window now, so windowHandle() is not null when the hints are
        // applied.
        panel->winId();
        m_services.hints->keepAbove(panel->windowHandle(), platform::WindowManagerHints::KeyboardFocus::never);
    }
    // Without compositing, the window is clipped to the rounded card.
    if (!translucent)
        panel->setMask(cardRegion());
}

void CapturePanelController::connectCard(CapturePanel* panel)
{
    CapturePanelContentView* content = panel->content();
    // The card goes with its window; the controller's connections go with the controller.
    using V = CapturePanelContentView;
    // The lambdas hold raw pointers to the card and its window. The controller is their context,
    // so they end with it.
    connect(content, &V::copyRequested, this, [this, content] { copyCapture(content->image(), content->png()); });
    connect(content, &V::saveRequested, this, [this, content, panel] {
        // The Save button confirms only when the save callback reports success.
        if (saveCapture(content->image(), panel))
            content->confirmSaved();
    });
    connect(content, &V::annotateRequested, this, [this, content, panel] { annotateCapture(content->image(), panel); });
    connect(content, &V::openRequested, this, [this, content, panel] { openCapture(content->image(), panel); });
    connect(content, &V::pinRequested, this, [this, content, panel] { pinCapture(content->image(), panel); });
    connect(content, &V::closeRequested, this, [this, panel] { closeCapture(panel); });
    connect(content, &V::hoverChanged, this, [this, panel](bool hovered) { panelHoverChanged(hovered, panel); });
    connect(content, &V::dragHintExposed, this, [this] {
        if (m_services.settings)
            m_services.settings->raise(SettingsStore::Tally::panelDragHintExposures);
    });
    connect(content, &V::dragBegan, this, [this, panel] { dragBegan(panel); });
    connect(content, &V::dragEnded, this, [this, panel](Qt::DropAction operation) { dragEnded(panel, operation); });
    // The swipe slides the card by its window's width plus swipeExtra, in the swipe's direction,
    // so it leaves the screen fully.
    connect(content, &V::swipeRequested, this,
            [this, panel](int direction) { swipeDismiss(panel, (panel->frame().width() + swipeExtra) * direction); });
}

void CapturePanelController::present(const QImage& image, SaveAction onSave, QByteArray png)
{
    const std::optional<CardScreen> screen = screenUnderMouse();
    if (!screen)
        return;
    const std::uint32_t displayID = screen->displayID;
    // Compositing is checked once per card: a card keeps the look it was built with.
    const bool translucent = m_services.compositing();

    auto* content = new CapturePanelContentView(image, nullptr, std::move(png), showsDragHint());
    content->setTranslucent(translucent);
    auto* panel = new CapturePanel(content);
    configureWindow(panel, translucent);
    connectCard(panel);

    // Room is made before the new entry is appended, so the new card is never among those evicted.
    makeRoom(*screen, displayID, CardMetrics::cardHeight);

    auto entry = std::make_shared<Entry>();
    entry->panel = panel;
    entry->displayID = displayID;
    entry->onSave = std::move(onSave);
    m_entries.push_back(entry);

    // The new card appears in the bottom slot at once. layoutFrames then gives it that same frame,
    // while the older cards slide up.
    panel->setFrame(panelFrameAround(newestCard(*screen)));
    panel->orderFrontRegardless();
    // The margin is drawn but takes no clicks: they reach the window beneath.
    if (translucent && m_services.hints && panel->windowHandle())
        m_services.hints->setInputRegion(panel->windowHandle(), QRegion(CardMetrics::cardInWindow()));
    content->playArrival();

    for (const auto& [e, frame] : layoutFrames(*screen, displayID)) {
        if (e->panel)
            e->panel->animateFrame(frame, CardTiming::easeOut(restackMs / 1000.0));
    }
    restartAutoClose(entry);
}

QList<CapturePanel*> CapturePanelController::panels() const
{
    QList<CapturePanel*> out;
    // A window that has gone shows up here as a null pointer.
    for (const EntryRef& e : m_entries)
        out.append(e->panel.data());
    return out;
}

CapturePanelController::EntryRef CapturePanelController::entryForPanel(const CapturePanel* panel) const
{
    for (const EntryRef& e : m_entries) {
        // A null panel matches nothing, and neither does an entry whose window has gone.
        if (panel && e->panel.data() == panel)
            return e;
    }
    return nullptr;
}

void CapturePanelController::stopTimer(const EntryRef& entry) const { entry->dismissTimer.reset(); }

bool CapturePanelController::showsDragHint() const
{
    SettingsStore* settings = m_services.settings;
    // Without settings the hint always shows; otherwise DragExport decides from the two tallies.
    return !settings ||
        DragExport::shouldShowDragHint(settings->tally(SettingsStore::Tally::panelCompletedDragOuts),
                                       settings->tally(SettingsStore::Tally::panelDragHintExposures));
}

void CapturePanelController::dismissEntry(EntryRef entry, bool animated, double offset)
{
    const auto it = std::find(m_entries.begin(), m_entries.end(), entry);
    // A null entry, or one already removed (for example by a timer firing after a close), does
    // nothing. Erasing first keeps the card out of the relayout below.
    if (!entry || it == m_entries.end())
        return;
    m_entries.erase(it);
    stopTimer(entry);
    entry->isDragging = false;

    if (CapturePanel* panel = entry->panel.data()) {
        // Read before setLeaving, since it decides how the card leaves.
        const bool translucent = panel->content()->translucent();
        // A card on its way out takes no more clicks: a second click meant for it would open a
        // second editor. Where the window lingers for its animation, clicks go through it to
        // whatever lies beneath.
        panel->content()->setLeaving();
        // An empty input region lets clicks pass through the window while it animates out.
        if (animated && m_services.hints && panel->windowHandle())
            m_services.hints->setInputRegion(panel->windowHandle(), QRegion());
        if (!animated) {
            panel->release();
        } else if (offset != 0.0) {
            // The offset is rounded to whole pixels: -300.6 moves the window by -301.
            const QRect target = panel->frame().translated(static_cast<int>(std::lround(offset)), 0);
            if (translucent)
                panel->content()->playDismissal(dismissSeconds, false);
            panel->animateFrame(target, CardTiming::easeIn(dismissSeconds), [p = QPointer<CapturePanel>(panel)] {
                if (p)
                    p->release();
            });
        } else if (translucent) {
            // The card shrinks and fades inside its window; the window itself stays put.
            panel->content()->playDismissal(dismissSeconds, true);
            // The panel is the timer's context, so the release is dropped if the window goes
            // first.
            QTimer::singleShot(static_cast<int>(dismissSeconds * 1000), panel, [panel] { panel->release(); });
        } else {
            // Nothing may be seen around an opaque, shaped window: it goes at once.
            panel->release();
        }
    }
    // The other cards close the gap now, not after the fade.
    relayoutDisplay(entry->displayID, animated);
}

void CapturePanelController::dismissAll(bool animated)
{
    // Each call erases the front entry, so the loop ends once the list is empty.
    while (!m_entries.empty())
        dismissEntry(m_entries.front(), animated, 0);
}

void CapturePanelController::restartAutoClose(const EntryRef& entry)
{
    if (!entry)
        return;
    stopTimer(entry);
    CapturePanel* panel = entry->panel.data();
    // Asked afresh each time, so a changed setting applies from the next restart.
    const std::optional<double> seconds = m_services.autoCloseSeconds();
    if (!seconds) {
        if (panel)
            panel->content()->freezeCountdown();
        return;
    }
    // The callback holds only a QPointer to the controller and a weak pointer to the entry, so it
    // does nothing once either is gone.
    entry->dismissTimer = m_services.clock->schedule(
        *seconds, [controller = QPointer<CapturePanelController>(this), weak = std::weak_ptr<Entry>(entry)] {
            const EntryRef e = weak.lock();
            if (controller && e)
                controller->dismissEntry(e, true, 0);
        });
    if (panel)
        panel->content()->startCountdown(*seconds);
}

// --- Actions ----------------------------------------------------------------------------------

void CapturePanelController::copyCapture(const QImage& image, const QByteArray& png)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // The capture's own PNG when the card has it: a capture is encoded once.
    if (std::unique_ptr<ClipboardImageData> data =
            png.isEmpty() ? ClipboardImageData::make(image) : ClipboardImageData::make(image, png))
        clipboard->setMimeData(data.release());
    else
        clipboard->setImage(image);
}

bool CapturePanelController::saveCapture(const QImage& image, CapturePanel* panel)
{
    const EntryRef entry = entryForPanel(panel);
    // False when the card is no longer listed or has no save action; then the Save button shows no
    // checkmark.
    if (!entry || !entry->onSave)
        return false;
    return entry->onSave(image);
}

void CapturePanelController::annotateCapture(const QImage& image, CapturePanel* panel)
{
    // The editor opens even for a card that is no longer listed; only the dismissal needs one.
    emit editorRequested(image);
    // dismissEntry ignores the null entry of a card no longer listed.
    dismissEntry(entryForPanel(panel), true, 0);
}

// A click on the card opens the editor exactly as Annotate does.
void CapturePanelController::openCapture(const QImage& image, CapturePanel* panel) { annotateCapture(image, panel); }

void CapturePanelController::pinCapture(const QImage& image, CapturePanel* panel)
{
    const EntryRef entry = entryForPanel(panel);
    // Unlike the editor, pinning needs a listed card.
    if (!entry)
        return;
    emit pinRequested(image);
    dismissEntry(entry, true, 0);
}

void CapturePanelController::closeCapture(CapturePanel* panel) { dismissEntry(entryForPanel(panel), true, 0); }

void CapturePanelController::panelHoverChanged(bool hovered, CapturePanel* panel)
{
    const EntryRef entry = entryForPanel(panel);
    // Hover changes during a drag are ignored, so that dragEnded alone decides whether the timer
    // restarts.
    if (!entry || entry->isDragging)
        return;
    if (hovered) {
        stopTimer(entry);
        if (entry->panel)
            entry->panel->content()->freezeCountdown();
    } else {
        restartAutoClose(entry);
    }
}

void CapturePanelController::dragBegan(CapturePanel* panel)
{
    const EntryRef entry = entryForPanel(panel);
    if (!entry)
        return;
    entry->isDragging = true;
    stopTimer(entry);
    if (entry->panel)
        entry->panel->content()->freezeCountdown();
}

void CapturePanelController::dragEnded(CapturePanel* panel, Qt::DropAction operation)
{
    const EntryRef entry = entryForPanel(panel);
    if (!entry)
        return;
    entry->isDragging = false;
    // A drop that nobody took keeps the card and restarts its timer. Any accepted drop raises the
    // tally and sends the card away.
    if (operation == Qt::IgnoreAction) {
        restartAutoClose(entry);
        return;
    }
    if (m_services.settings)
        m_services.settings->raise(SettingsStore::Tally::panelCompletedDragOuts);
    dismissEntry(entry, true, 0);
}

void CapturePanelController::swipeDismiss(CapturePanel* panel, double offset)
{
    // An entry that is no longer listed makes dismissEntry return at once.
    dismissEntry(entryForPanel(panel), true, offset);
}

} // namespace zandrel
