// The close button of a pinned window: the white "xmark.circle.fill" symbol, no background.
//
// A faint dark halo under the white disc keeps it readable over white images.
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
