// The piece of desktop a proof lays inside one of our floating windows, under its content: an
// image stretched over the whole view (both axes apart) that follows the view's size and never
// takes the mouse. A window photographed alone then shows its content over what lies under it
// on the screen, as a user sees it. Main thread.
#pragma once

#include <QImage>
#include <QWidget>

namespace zandrel::proofs {

class BackdropView : public QWidget {
    Q_OBJECT
public:
    BackdropView(QImage image, QWidget* parent);

    // Makes a view filling `host`, resizing with it, stacked directly below `above`.
    static BackdropView* insertBelow(QImage image, QWidget* host, QWidget* above);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage m_image;
};

} // namespace zandrel::proofs
