// A titled chrome button with an optional small symbol on its leading side, in a plain or a
// prominent (accent-filled) style: Pin, Copy, Save, Cancel, Apply and the copy button of the
// text-recognition panel.
//
// Its width and capsule shape follow from its title through fitToHeight, which owners call
// after setting the title; hover fades the background over 0.12 s.
#pragma once

#include "chrome/ChromeButton.h"

#include <QFont>
#include <QString>

namespace zandrel {

class ChromeLabelButton : public ChromeButton {
    Q_OBJECT
public:
    static constexpr double titleSize = 12.0;
    static constexpr double symbolPointSize = 11.5;
    // Space between the symbol and the title.
    static constexpr double symbolGap = 4.0;

    ChromeLabelButton(const QString& title, const QString& symbolName, bool prominent,
                      const QString& tooltip = QString(), QWidget* parent = nullptr);

    bool prominent() const { return m_prominent; }
    QString symbolName() const { return m_symbolName; }
    bool hasSymbol() const { return m_hasSymbol; }

    // Width of the symbol image (0 without one), in logical pixels.
    double symbolWidth() const;
    // The size that just holds the symbol and the title.
    QSize fittedSize() const override;
    // Sizes the button for its title at that height: the fitted width plus 22, plus the symbol's
    // width and 6 more with a symbol; a capsule of corner radius height / 2.
    void fitToHeight(double height);

    virtual void restyle(bool animated);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { restyle(true); }
    void appearanceChanged() override { restyle(false); }

private:
    bool m_prominent;
    QString m_symbolName;
    bool m_hasSymbol;
};

} // namespace zandrel
