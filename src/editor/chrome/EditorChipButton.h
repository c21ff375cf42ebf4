// A small titled chip with an accent fill when current: the crop aspects of the crop bar, and
// chips of the text-recognition panel, which flashes one by making it current for a moment.
//
// Every restyle is immediate, hover included.
#pragma once

#include "editor/chrome/ChromeButton.h"

#include <QFont>
#include <QString>

namespace zandrel {

class EditorChipButton : public ChromeButton {
    Q_OBJECT
public:
    static constexpr double cornerRadiusValue = 6.0;
    static constexpr double titleSize = 11.0;
    static constexpr double titleMargin = 2.0;

    explicit EditorChipButton(const QString& title, const QString& tooltip = QString(), QWidget* parent = nullptr);

    bool isCurrent() const { return m_isCurrent; }
    // Restyles at once when the value changes.
    void setIsCurrent(bool current);

    // Built for this view's dpi, so a size in logical pixels stays one on any screen.
    QFont titleFont() const;
    QColor titleColor() const { return m_titleColor; }

    // The size that just holds the title.
    QSize fittedSize() const;
    void sizeToFit();

    // Applies the look of the current state, never animated.
    void restyle();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { restyle(); }
    void appearanceChanged() override { restyle(); }

private:
    bool m_isCurrent = false;
    QFont::Weight m_titleWeight = QFont::Medium;
    QColor m_titleColor;
};

} // namespace zandrel
