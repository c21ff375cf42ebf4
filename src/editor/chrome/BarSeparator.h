// The thin separator line between groups of buttons on the editor's bars, in the separator
// colour of its own appearance. It never takes the mouse.
#pragma once

#include <QWidget>

namespace zandrel {

class BarSeparator : public QWidget {
    Q_OBJECT
public:
    explicit BarSeparator(QWidget* parent = nullptr);

    QColor color() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace zandrel
