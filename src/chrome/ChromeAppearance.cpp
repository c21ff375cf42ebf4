/*
 * Works out a view's light or dark appearance from its palette, and builds full palettes from the
 * system colour table. It also provides the alpha replacement and linear blending used for chrome
 * colours.
 */
#include "chrome/ChromeAppearance.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace zandrel {

Appearance ChromeAppearance::of(const QWidget* view)
{
    if (!view)
        return Appearance::light;
    // The window colour's HSL lightness below 0.5 counts as dark: for example, a grey of 36 gives
    // about 0.14, so dark.
    return view->palette().color(QPalette::Window).lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

QColor ChromeAppearance::materialTint(Appearance a, bool overContent)
{
    QColor tint = a == Appearance::dark ? QColor(36, 36, 38) : QColor(246, 246, 246);
    // Over content the tint is 80% opaque; otherwise it is 94% opaque.
    tint.setAlphaF(overContent ? 0.80f : 0.94f);
    return tint;
}

QPalette ChromeAppearance::palette(Appearance a)
{
    const QColor window = SystemColors::windowBackground(a);
    const QColor base = SystemColors::controlBackground(a);
    const QColor label = SystemColors::labelColor(a);
    const QColor secondary = SystemColors::secondaryLabelColor(a);

    QPalette p;
    // All three colour groups get the same colours, except that disabled text roles use the
    // secondary label colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, group == QPalette::Disabled ? secondary : label);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, window);
        p.setColor(group, QPalette::Text, group == QPalette::Disabled ? secondary : label);
        p.setColor(group, QPalette::Button, base);
        p.setColor(group, QPalette::ButtonText, group == QPalette::Disabled ? secondary : label);
        p.setColor(group, QPalette::PlaceholderText, SystemColors::tertiaryLabelColor(a));
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, label);
        p.setColor(group, QPalette::Highlight, SystemColors::controlAccent(a));
        p.setColor(group, QPalette::HighlightedText, SystemColors::white());
        p.setColor(group, QPalette::Link, SystemColors::controlAccent(a));
        // The bevel shades come from the window colour. Dark mode lightens its upper shades and
        // darkens the lower ones less than light mode does.
        p.setColor(group, QPalette::Light, a == Appearance::dark ? window.lighter(130) : SystemColors::white());
        p.setColor(group, QPalette::Midlight, a == Appearance::dark ? window.lighter(115) : window.lighter(105));
        p.setColor(group, QPalette::Mid, a == Appearance::dark ? window.darker(120) : window.darker(130));
        p.setColor(group, QPalette::Dark, a == Appearance::dark ? window.darker(150) : window.darker(200));
        p.setColor(group, QPalette::Shadow, SystemColors::black());
        p.setColor(group, QPalette::BrightText, SystemColors::white());
    }
    return p;
}

void ChromeAppearance::force(QWidget* view, Appearance appearance)
{
    // A null view is ignored. Setting the palette lets Qt propagate it to the child views and send
    // them PaletteChange.
    if (view)
        view->setPalette(palette(appearance));
}

bool ChromeAppearance::isChange(const QEvent* event)
{
    // Palette and style changes can all alter the resolved colours.
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::ApplicationPaletteChange:
    case QEvent::StyleChange:
        return true;
    default:
        return false;
    }
}

QColor ChromeAppearance::withAlpha(QColor color, double alpha)
{
    // The alpha is clamped first, so 1.4 becomes fully opaque and −0.2 fully transparent.
    color.setAlphaF(static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return color;
}

QColor ChromeAppearance::blended(const QColor& color, double fraction, const QColor& other)
{
    // A linear mix per component after conversion to RGB. Black (alpha 1) halfway to white (alpha
    // 0) gives grey 0.5 at alpha 0.5. A fraction of 1.5 clamps to 1 and gives the other colour.
    const double f = std::clamp(fraction, 0.0, 1.0);
    const QColor a = color.toRgb();
    const QColor b = other.toRgb();
    auto mix = [f](float x, float y) { return x + (y - x) * static_cast<float>(f); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

} // namespace zandrel
