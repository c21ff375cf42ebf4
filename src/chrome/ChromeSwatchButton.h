// A colour swatch of the style bar: a circle of its colour with a faint ring, and a second,
// darker ring just inside the bounds while it is the current colour.
//
// Swatches have no hover look; only the mark changes how they draw.
#pragma once

#include "chrome/ChromeButton.h"

#include <QColor>

namespace zandrel {

class ChromeSwatchButton : public ChromeButton {
    Q_OBJECT
public:
    ChromeSwatchButton(const QColor& swatchColor, const QString& tooltip, QWidget* parent = nullptr);

    QColor swatchColor() const { return m_swatchColor; }

    void drawSwatch(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void appearanceChanged() override { update(); }

private:
    const QColor m_swatchColor;
};

} // namespace zandrel
