// The content of a pinned window: the image scaled to fit, a close button that fades in while the
// pointer is over the window, and Escape to close.
//
// Mouse presses it does not use go on to its window, which moves and resizes itself.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace zandrel {

class PinnedContentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int closeButtonMargin = 8;
    static constexpr int closeButtonSize = 20;
    static constexpr int closeFadeMs = 150;

    PinnedContentView(const QImage& image, QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    // Where the image is drawn: scaled proportionally up or down to fit the view, centred.
    QRectF imageRect() const;
    QAbstractButton* closeButton() const { return m_closeButton.data(); }
    void setCloseButton(QAbstractButton* button);

    // Fades the close button in (entering) or out (leaving) over 0.15 s.
    void fadeCloseButton(bool entering);

signals:
    // Escape was pressed; the key goes no further.
    void escapePressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QImage m_image;
    QPointer<QAbstractButton> m_closeButton;
};

} // namespace zandrel
