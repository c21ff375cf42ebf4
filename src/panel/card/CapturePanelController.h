// The stack of quick-access cards: after a capture whose post-capture action shows a card, the
// application hands the image to present(); the card appears in the lower-left corner of the
// screen under the pointer, later cards stack above earlier ones (newest at the bottom, each
// older one 174 points higher), every card closes itself after the time chosen in the settings,
// and what the user does on a card (copy, save, annotate, pin, close, swipe, drag out) is carried
// out here.
//
// A display shows at most four cards, and only as many as fit its visible frame with 48 points
// to spare: a new card first dismisses the display's oldest ones until it fits. Hovering a card
// or dragging it out pauses its auto-close; leaving it or a drag that nothing accepted restarts
// the full interval, read from the settings afresh. A display that goes away takes its cards
// with it.
//
// Layout is in Qt's global coordinates (y down); each card's window frame is set by this
// controller and read back as its model value (CapturePanel::frame) while the window glides
// there. Main thread; the composition root makes the one of the process (tests build their own).
#pragma once

#include "panel/card/CardClock.h"
#include "panel/card/CardScreens.h"
#include "settings/PanelAutoClose.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zandrel {

class CapturePanel;
class SettingsStore;

namespace platform {
class ScreenSource;
class WindowManagerHints;
} // namespace platform

class CapturePanelController : public QObject {
    Q_OBJECT
public:
    static constexpr int insetLeft = 24;
    static constexpr int insetBottom = 24;
    static constexpr int gap = 14;
    static constexpr int mostCardsPerDisplay = 4;
    static constexpr int keptFree = 48;
    static constexpr int restackMs = 250;
    static constexpr int relayoutMs = 250;
    static constexpr double dismissSeconds = 0.2;
    // The flying distance of a swipe beyond the window's own width.
    static constexpr double swipeExtra = 14.0 + 48.0;

    // Saves the card's image the way the application's quick save does; true when a file was
    // written (the card confirms the save only then).
    using SaveAction = std::function<bool(const QImage&)>;

    struct Entry {
        QPointer<CapturePanel> panel;
        std::uint32_t displayID = 0;
        SaveAction onSave;
        std::unique_ptr<CardTimer> dismissTimer;
        bool isDragging = false;
    };
    using EntryRef = std::shared_ptr<Entry>;

    // What the controller works with. Left empty, a part takes the real one: Qt's screens (all
    // display 0), Qt's timers, the auto-close of the settings (without them 15 seconds), no
    // compositing manager, no window hints.
    struct Services {
        std::shared_ptr<CardScreens> screens;
        std::shared_ptr<CardClock> clock;
        // The user's settings: the auto-close, and the drag-hint tallies, read and raised there.
        // Nothing: the hint always shows and nothing is counted. Must outlive the controller.
        SettingsStore* settings = nullptr;
        // Seconds of the auto-close, read at every start; nothing for "Never". Left empty, the
        // settings' choice.
        std::function<std::optional<double>()> autoCloseSeconds;
        // Whether windows can be translucent (a compositing manager runs).
        std::function<bool()> compositing;
        platform::WindowManagerHints* hints = nullptr;
    };

    CapturePanelController();
    explicit CapturePanelController(Services services);
    ~CapturePanelController() override;

    // The composition root's services for its controller (its real screens' display ids, the
    // compositing test, the window hints); parts left empty keep what the controller has.
    void setServices(Services services);
    // The services of a running machine: Qt's screens with the screen source's display ids,
    // translucency while a compositing manager runs, and the window hints. The source and the
    // hints must outlive the controller's use of them.
    static Services servicesFor(platform::ScreenSource& screen, platform::WindowManagerHints* hints);

    // The interval of an auto-close setting; nothing for "Never".
    static std::optional<double> autoCloseSeconds(PanelAutoClose autoClose);

    // Shows a new card for the image; nothing when there is no screen at all. `png`, when not
    // empty, is the image already encoded as PNG, which its drag-out file takes as it is.
    void present(const QImage& image, SaveAction onSave, QByteArray png = {});

    // Every card's window, oldest first, all displays.
    QList<CapturePanel*> panels() const;
    const std::vector<EntryRef>& entries() const { return m_entries; }
    EntryRef entryForPanel(const CapturePanel* panel) const;

    // Removes a card: at once, or shrinking (offset 0) or flying sideways by the offset while it
    // fades over 0.2 s. Its display's other cards move into place at once either way. The entry is
    // taken by value: callers pass elements of entries(), which this removes.
    void dismissEntry(EntryRef entry, bool animated, double offset);
    // Dismisses every card, oldest first.
    void dismissAll(bool animated);
    void restartAutoClose(const EntryRef& entry);

    // The stack's rules, public for the checks that measure them.
    std::optional<CardScreen> screenUnderMouse() const;
    std::optional<CardScreen> screenForDisplayID(std::uint32_t displayID) const;
    std::vector<EntryRef> entriesOnDisplay(std::uint32_t displayID) const;
    // The target frame of every card of a display, newest first.
    std::vector<std::pair<EntryRef, QRect>> layoutFrames(const CardScreen& screen, std::uint32_t displayID) const;
    void makeRoom(const CardScreen& screen, std::uint32_t displayID, int newHeight);
    void relayoutDisplay(std::uint32_t displayID, bool animated);
    // Drops the cards of displays that are gone; the real screens call it when Qt removes one.
    void screensChanged();

    // What a card's view reports, each acting on the card of the panel. Copy gets the capture's
    // PNG when the card has it (empty otherwise); save answers whether a file was written (the
    // card confirms only then); open is a click on the card; a drag's end gets the operation
    // another program accepted (Qt::IgnoreAction for none); a swipe flies the card out by the
    // offset (points, negative to the left).
    void copyCapture(const QImage& image, const QByteArray& png);
    bool saveCapture(const QImage& image, CapturePanel* panel);
    void annotateCapture(const QImage& image, CapturePanel* panel);
    void openCapture(const QImage& image, CapturePanel* panel);
    void pinCapture(const QImage& image, CapturePanel* panel);
    void closeCapture(CapturePanel* panel);
    void panelHoverChanged(bool hovered, CapturePanel* panel);
    void dragBegan(CapturePanel* panel);
    void dragEnded(CapturePanel* panel, Qt::DropAction operation);
    void swipeDismiss(CapturePanel* panel, double offset);

signals:
    // Annotate or a click on a card: an editor on its image is wanted (the composition root
    // opens it in its list of open editors).
    void editorRequested(const QImage& image);
    // Pin on a card: the image is to be pinned (by the composition root's pin manager).
    void pinRequested(const QImage& image);

private:
    void applyServices(Services services);
    void configureWindow(CapturePanel* panel, bool translucent) const;
    // Carries out what the card in the panel reports.
    void connectCard(CapturePanel* panel);
    void stopTimer(const EntryRef& entry) const;
    bool showsDragHint() const;

    Services m_services;
    std::vector<EntryRef> m_entries;
};

} // namespace zandrel
