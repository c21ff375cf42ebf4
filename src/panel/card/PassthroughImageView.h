// An image view that never takes the mouse, so clicks reach the views beneath it. The panel
// preview lays one behind a card to stand in for the desktop there.
#pragma once

#include <QImage>
#include <QWidget>

namespace zandrel {

class PassthroughImageView : public QWidget {
    Q_OBJECT
public:
    enum class Scaling {
        // Stretched to the view on both axes independently.
        axesIndependently,
        // Fitted inside the view, centred, scaled down but never up.
        proportionallyDown,
    };

    explicit PassthroughImageView(const QRect& frame = QRect(), QWidget* parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    Scaling scaling() const { return m_scaling; }
    void setScaling(Scaling scaling);

    // Keeps the view the size of its parent as the parent resizes.
    void setResizesWithParent(bool resizes);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage m_image;
    Scaling m_scaling = Scaling::proportionallyDown;
    bool m_resizesWithParent = false;
};

} // namespace zandrel
