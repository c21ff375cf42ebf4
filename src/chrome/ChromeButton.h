// The common ground of the chrome's hand-drawn buttons: a borderless push button that keeps
// Qt's click handling and draws its own look.
//
// Chrome buttons take no keyboard focus when clicked, as buttons on the floating bars never do,
// so a click on a bar leaves focus (an inline text edit, say) where it was. They draw no disabled
// look: owners dim a disabled button through its alpha. A button's background is one colour on
// a rounded rectangle; hover changes may fade it over 0.12 s, every other change sets it at once.
// Colours come from the button's own appearance and are resolved again when it changes.
//
// Two things every button of the family shares live here once: the marked state (a selected
// tool, the current chip, swatch or width) and, for titled buttons, the title: the button's text
// in the system face at the size and weight the subclass gives it, in one colour.
#pragma once

#include "model/Colors.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QSize>
#include <QString>

class QFontMetricsF;
class QVariantAnimation;

namespace zandrel {

class ChromeButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int backgroundFadeMs = 120;
    // The title's margin on either side.
    static constexpr double titleMargin = 2.0;

    // The mouse is inside the button (kept also while the button is disabled).
    bool hovering() const { return m_hovering; }

    // The background colour of the current state and the one on screen (differs during a fade).
    QColor backgroundColor() const { return m_background; }
    QColor presentationBackgroundColor() const { return m_shownBackground; }
    double cornerRadius() const { return m_cornerRadius; }

    Appearance appearance() const;

    // Setting another value runs markedChanged; the same value does nothing.
    bool isMarked() const { return m_marked; }
    void setMarked(bool marked);

    // Built for this view's dpi, so a size in logical pixels stays one on any screen.
    QFont titleFont() const;
    QColor titleColor() const { return m_titleColor; }
    // The size that just holds the title (and what a subclass draws beside it).
    virtual QSize fittedSize() const;
    void sizeToFit();

protected:
    // The look of a button that shows its mark with the accent (a selected tool, a current
    // chip): the accent with white ink when marked, else a faint label-coloured background on
    // hover, and label-coloured ink.
    struct Look {
        QColor background;
        QColor ink;
    };
    Look markableLook() const;

    void setTitleSize(double pointSize) { m_titleSize = pointSize; }
    void setTitleLook(const QColor& color, QFont::Weight weight);
    // Draws the title from x on the baseline that centres it vertically.
    void drawTitle(QPainter& painter, double x) const;

    explicit ChromeButton(QWidget* parent);

    void setCornerRadius(double radius);
    // Sets the background; fades from the colour on screen when animated.
    void setBackgroundColor(const QColor& color, bool animated);
    void paintBackground(QPainter& painter) const;

    // The named symbol in one colour at this view's pixel ratio, kept until the name, size,
    // colour or ratio changes; null for a name the symbol table lacks.
    const QImage& symbolImage(const QString& name, double pointSize, const QColor& tint) const;

    // Draws a symbol centred in the button, scaled down proportionally when the button is smaller
    // than the symbol, never enlarged.
    void paintCentredSymbol(QPainter& painter, const QImage& symbol) const;

    // The baseline that centres one line of text of these metrics vertically in the button.
    double centredBaseline(const QFontMetricsF& metrics) const;

    // Runs when the marked state changes; by default redraws.
    virtual void markedChanged();
    // Runs on entering and leaving the button; the subclass restyles.
    virtual void hoverChanged() {}
    // Runs after the button's appearance may have changed; the subclass restyles.
    virtual void appearanceChanged() {}

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QColor m_background = Qt::transparent;
    QColor m_shownBackground = Qt::transparent;
    QVariantAnimation* m_fade = nullptr;
    double m_cornerRadius = 0.0;
    bool m_hovering = false;
    bool m_marked = false;
    double m_titleSize = 12.0;
    QFont::Weight m_titleWeight = QFont::Medium;
    QColor m_titleColor;
    mutable QImage m_symbolCache;
    mutable QColor m_cacheTint;
    mutable double m_cacheRatio = 0.0;
    mutable QString m_cacheName;
    mutable double m_cachePointSize = 0.0;
};

} // namespace zandrel
