// A stroke-width choice of the style bar: a dot of the width's size, full strength on a light
// rounded highlight while it is the current width, else in the secondary label colour.
//
// Width buttons have no hover look; only the mark changes how they draw.
#pragma once

#include "chrome/ChromeButton.h"

namespace zandrel {

class ChromeWidthButton : public ChromeButton {
    Q_OBJECT
public:
    static constexpr double cornerRadiusValue = 7.0;

    ChromeWidthButton(const QString& tooltip, double value, double dotDiameter, QWidget* parent = nullptr);

    // The stroke width this button stands for, read by its owner when it is chosen.
    double value() const { return m_value; }
    double dotDiameter() const { return m_dotDiameter; }

    void drawDot(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void appearanceChanged() override { update(); }

private:
    const double m_value;
    const double m_dotDiameter;
};

} // namespace zandrel
