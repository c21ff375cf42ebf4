// The content of one quick-access card's window: the captured image as a floating tile with its
// soft shadow, a translucent backdrop tinted with the capture's accent colour, the countdown line
// of the auto-close, and, while the pointer is over the card, a caption with the pixel size and
// file size and a bar of five buttons (Copy, Save, Annotate, Pin, Close).
//
// The view turns mouse, wheel and button input into its signals, plays the card's own animations
// (arrival, hover, countdown) and has its drag-out file (CardDragFile) written as soon as it
// exists. The window is 276 x 194 points; the card is the 240 x 160 `assembly` in it, 18
// points from the left and right edges, 22 from the bottom and 12 from the top; the margin is
// transparent and takes no clicks.
//
// Geometry is Qt's (y down) inside, but cardFrame reports the sharp thumbnail's frame with the
// origin at the bottom left, as the card's checks print it. Every look value is a model value a
// reader sees at once (the hovered geometry right after setHovered); only what is drawn eases
// towards it. Main thread.
#pragma once

#include "panel/card/CardAnimation.h"
#include "panel/card/SwipeGesture.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class QTimer;

namespace zandrel {

class CapsuleBarView;
class CardDragFile;
class CardLookEffect;
class CardThumbnailView;
class ChromePassthroughView;
class GlassActionButton;
class PassthroughLabel;
class PassthroughVisualEffectView;
class SoftShadowView;

class CapturePanelContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr double hoverScale = 1.012;
    // The receded thumbnail ends this far above the card's bottom edge.
    static constexpr double recededBottom = 66.0;
    static constexpr double capsuleHeight = 34.0;
    // A drag starts once the pointer has moved more than this from the press (squared: 16).
    static constexpr double dragThreshold = 4.0;
    static constexpr int flashMs = 900;

    // The card for an image. Builds everything, reserves the drag-out file and starts writing it:
    // `png`, the capture already encoded as PNG (the bytes of its history file and clipboard), as
    // it is; else the image encoded there. `showsDragHint`: the drag-hint gate's answer, which
    // whoever keeps the tallies asks (the card stack, of the settings).
    explicit CapturePanelContentView(const QImage& image, QWidget* parent = nullptr, QByteArray png = {},
                                     bool showsDragHint = true);
    ~CapturePanelContentView() override;

    const QImage& image() const { return m_image; }
    // The capture's PNG when the card was handed it; empty otherwise.
    const QByteArray& png() const;

    QWidget* assembly() const { return m_assembly; }
    SoftShadowView* shadowView() const { return m_shadowView; }
    CardThumbnailView* thumbHolder() const { return m_thumbHolder; }
    CapsuleBarView* capsule() const { return m_capsule; }
    PassthroughLabel* captionLabel() const { return m_captionLabel; }
    PassthroughVisualEffectView* backdrop() const { return m_backdrop; }
    CardLookEffect* lookEffect() const { return m_lookEffect; }
    // Copy, Save, Annotate, Pin, Close.
    const std::array<GlassActionButton*, 5>& buttons() const { return m_buttons; }

    // The capture's accent colour behind the card's tint; nothing when none could be computed.
    std::optional<QColor> accentColor() const { return m_accent; }

    bool isHovered() const { return m_isHovered; }
    std::optional<qint64> captureByteCount() const { return m_captureByteCount; }
    bool showsDragHint() const { return m_showsDragHint; }
    void setShowsDragHint(bool shows) { m_showsDragHint = shows; }
    bool dragHintOverridden() const { return m_dragHintOverridden; }
    void setDragHintOverridden(bool overridden) { m_dragHintOverridden = overridden; }
    bool dragHintExposureCounted() const { return m_dragHintExposureCounted; }
    double arrivalTime() const { return m_arrivalTime; }
    // Nothing when no safe export folder could be had.
    std::optional<QString> dragFileDestination() const;
    bool dragFileReady() const;
    // A drag-out of this card is under way (its nested event loop is running).
    bool inDragSession() const { return m_inDragSession; }

    // The card is being dismissed: from now on it takes no clicks, on the card or its buttons.
    void setLeaving();
    bool leaving() const { return m_leaving; }

    // Where no compositing manager runs: no shadow and no fades around the card, and an opaque
    // backdrop (the window is shaped to the card).
    bool translucent() const { return m_translucent; }
    void setTranslucent(bool translucent);

    void playArrival();
    void startCountdown(double seconds);
    void freezeCountdown();
    void setHovered(bool hovered, bool countExposure);
    void updateCaption();
    void applyAppearance();

    // The sharp thumbnail's frame in this view, origin at the bottom left, under the recede
    // scale's model value.
    QRectF cardFrame() const;

    // The countdown line: the fraction of its length shown (model and on screen) and its opacity.
    double countdownStrokeEnd() const;
    double presentedCountdownStrokeEnd() const;
    double countdownOpacity() const;

    // The card's lift scale (model value).
    double liftScale() const;

    // The fade of a dismissal over the given seconds (ease-in), with the shrink by 3 % a side
    // about the window's centre when asked.
    void playDismissal(double seconds, bool shrink);

    // The drag file, written now when the background write has not finished or the file has
    // vanished since; nothing when it cannot be written.
    std::optional<QString> dragFileURLForDrag();

    // The buttons' actions.
    void copyClicked();
    void saveClicked();
    void annotateClicked();
    void pinClicked();
    void closeClicked();

    // Shows the "Done" checkmark on a button for 0.9 s.
    void flash(GlassActionButton* button);
    // The save asked for was written: the Save button confirms it.
    void confirmSaved();

signals:
    // The background write of the drag file finished (successfully or not).
    void dragFileWriteFinished(bool written);

    // What the user does on the card, for whoever keeps it (the card stack).
    void copyRequested();
    // The card confirms a save only through confirmSaved().
    void saveRequested();
    void annotateRequested();
    // A click on the card (a mouse-up without a drag).
    void openRequested();
    void pinRequested();
    void closeRequested();
    void hoverChanged(bool hovered);
    // The first counted hover of a card whose caption carries the drag hint: the hint was seen
    // once more (at most once per card).
    void dragHintExposed();
    void dragBegan();
    // The operation another program accepted, or Qt::IgnoreAction when none did (a drop on one
    // of our own windows counts as none).
    void dragEnded(Qt::DropAction operation);
    // A drag-out's nested event loop has returned (after dragEnded).
    void dragSessionEnded();
    // A horizontal swipe: -1 to the left, 1 to the right.
    void swipeRequested(int direction);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool takesSecondPress() const;
    void buildCard();
    void buildButtons();
    void dragFileWritten(qint64 bytes);
    void beginDrag();
    void paintRim(QPainter& painter) const;
    void paintCountdown(QPainter& painter) const;
    void scheduleTick();
    void tick();

    const QImage m_image;
    CardDragFile* m_dragFile = nullptr;

    QWidget* m_assembly = nullptr;
    CardLookEffect* m_lookEffect = nullptr;
    SoftShadowView* m_shadowView = nullptr;
    PassthroughVisualEffectView* m_backdrop = nullptr;
    ChromePassthroughView* m_accentHost = nullptr;
    ChromePassthroughView* m_rimHost = nullptr;
    CardThumbnailView* m_thumbHolder = nullptr;
    ChromePassthroughView* m_countdownHost = nullptr;
    CapsuleBarView* m_capsule = nullptr;
    PassthroughLabel* m_captionLabel = nullptr;
    std::array<GlassActionButton*, 5> m_buttons{};
    QTimer* m_ticker = nullptr;

    std::optional<QColor> m_accent;
    bool m_dark = false;
    bool m_translucent = true;
    bool m_isHovered = false;
    std::optional<qint64> m_captureByteCount;
    bool m_showsDragHint = false;
    bool m_dragHintOverridden = false;
    bool m_dragHintExposureCounted = false;
    double m_arrivalTime = 0.0;
    std::optional<QPointF> m_mouseDown;
    bool m_dragStarted = false;
    bool m_inDragSession = false;
    bool m_leaving = false;
    SwipeGesture m_swipe;

    CardAnimation m_strokeEnd{1.0};
    CardAnimation m_lineOpacity{0.0};
    double m_countdownSeconds = 0.0;
};

} // namespace zandrel
