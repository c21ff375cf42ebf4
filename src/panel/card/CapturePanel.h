// The window of one quick-access card: a borderless, transparent, always-on-top tool window that
// never takes focus or activates the program, holding the card's content view.
//
// The card stack sets its frame; frame() is the frame last set (the model value), which the
// window reaches at once or at the end of an animated move. Releasing the window hides it and
// deletes it on a later turn of the event loop, unless a drag-out of its card is still running
// its nested event loop: then it is deleted when that drag returns.
#pragma once

#include "panel/card/CardAnimation.h"

#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

namespace zandrel {

class CapturePanelContentView;

class CapturePanel : public QWidget {
    Q_OBJECT
public:
    // The card's backdrop material. There is no system glass here, so a card is always built
    // with the tinted material.
    enum class BackdropKind { liquidGlass, vibrancy };
    static QString rawValue(BackdropKind kind);
    static std::optional<BackdropKind> backdropKind(const QString& raw);

    // Takes the content view, which fills the window.
    explicit CapturePanel(CapturePanelContentView* content);
    ~CapturePanel() override;

    BackdropKind backdropKind() const { return BackdropKind::vibrancy; }

    bool constructedOnMainThread() const { return m_constructedOnMainThread; }
    CapturePanelContentView* content() const { return m_content; }
    // The caption's text, or nothing when it is empty.
    std::optional<QString> captionText() const;

    QRect frame() const { return m_frame; }
    // Moves the window at once, or from where it is along the timing's curve; `done` runs when
    // an animated move ends.
    void setFrame(const QRect& frame);
    void animateFrame(const QRect& frame, const CardTiming& timing, std::function<void()> done = {});

    // Shows the window in front without activating the program.
    void orderFrontRegardless();
    // Hides the window at once.
    void orderOut();
    // Hides the window and deletes it on a later turn (or once its card's drag-out returns).
    void release();
    bool releasePending() const { return m_releasePending; }

private:
    // The content view's drag-out has returned.
    void dragSessionEnded();

    const bool m_constructedOnMainThread;
    CapturePanelContentView* m_content;
    QRect m_frame;
    QVariantAnimation* m_move = nullptr;
    bool m_releasePending = false;
};

} // namespace zandrel
