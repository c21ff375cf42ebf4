// A small titled chip with an accent fill when marked (the current crop aspect of the crop bar).
//
// Every restyle is immediate, hover included.
#pragma once

#include "chrome/ChromeButton.h"

#include <QFont>
#include <QString>

namespace zandrel {

class ChromeChipButton : public ChromeButton {
    Q_OBJECT
public:
    static constexpr double cornerRadiusValue = 6.0;
    static constexpr double titleSize = 11.0;

    explicit ChromeChipButton(const QString& title, const QString& tooltip = QString(), QWidget* parent = nullptr);

    // Applies the look of the current state, never animated.
    void restyle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void markedChanged() override { restyle(); }
    void hoverChanged() override { restyle(); }
    void appearanceChanged() override { restyle(); }
};

} // namespace zandrel
