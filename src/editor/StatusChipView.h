// The small chip at the bottom left of the editor that reads out the image's pixel size and the
// number of annotations: a faint rounded tint (the label colour at 5%, so darker in light and
// lighter in dark) behind a readout label.
//
// The chip never takes the mouse: clicks over it reach the canvas beneath.
#pragma once

#include <QWidget>

namespace zandrel {

class ReadoutLabel;

class StatusChipView : public QWidget {
    Q_OBJECT
public:
    static constexpr double cornerRadius = 6.0;
    static constexpr double backgroundAlpha = 0.05;

    explicit StatusChipView(QWidget* parent = nullptr);

    ReadoutLabel* label() const { return m_label; }

    // The chip's tint for its current appearance.
    QColor backgroundColor() const;

    // Sizes the label to its text, puts it 8 in and 4 up, and the chip around it.
    void sizeToLabel();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    ReadoutLabel* m_label;
};

} // namespace zandrel
