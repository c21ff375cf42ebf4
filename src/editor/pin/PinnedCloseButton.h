// The close button of a pinned window: the white "xmark.circle.fill" symbol and nothing else, so
// the image shows through the cross cut out of its disc.
#pragma once

#include <QAbstractButton>

namespace zandrel {

class PinnedCloseButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr double symbolPointSize = 14.0;

    explicit PinnedCloseButton(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace zandrel
