// A view that draws but never takes the mouse: clicks and hover fall through to what lies beneath.
//
// The slab's rim sits above its controls on one of these, so the one-pixel highlight around a
// slab never stands between the pointer and a button. What it draws is given by its owner.
#pragma once

#include <QWidget>

#include <functional>

namespace zandrel {

class ChromePassthroughView : public QWidget {
    Q_OBJECT
public:
    using Painter = std::function<void(QPainter&, const QWidget&)>;

    explicit ChromePassthroughView(QWidget* parent = nullptr);

    void setPainter(Painter painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Painter m_painter;
};

} // namespace zandrel
