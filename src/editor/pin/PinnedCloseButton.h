// The close button of a pinned window: the white "xmark.circle.fill" symbol, no background.
//
// A dark halo under the white disc shows through its cut-out cross, so the button reads over
// light images as well as dark ones.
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
