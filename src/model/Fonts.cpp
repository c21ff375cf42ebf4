/*
 * Builds QFonts sized in logical pixels. Each family function sets the face, weight, antialiasing
 * and no hinting, then passes the font to sized. sized converts pixels to points with the given
 * device's logical dpi or, when no device is given, with a shared 1x1 reference image.
 */
#include "model/Fonts.h"

#include <QImage>
#include <QPaintDevice>

namespace zandrel {

const QPaintDevice* Fonts::referenceDevice()
{
    // A function-local static is built once, on first call, and lives for the rest of the program,
    // so every caller gets the same pointer and it never dangles.
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_ARGB32_Premultiplied);
        // 96 dpi exactly after the int rounding QImage::metric applies.
        img.setDotsPerMeterX(3780);
        img.setDotsPerMeterY(3780);
        return img;
    }();
    return &device;
}

QFont Fonts::sized(QFont font, double px, const QPaintDevice* device)
{
    const QPaintDevice* d = device ? device : referenceDevice();
    const int dpi = d->logicalDpiY() > 0 ? d->logicalDpiY() : 96;
    // Points are pixels x 72 / dpi. For example, 16 px at 96 dpi gives 12 pt, and at 192 dpi gives
    // 6 pt. The floor of 0.01 keeps a zero or negative size from becoming a non-positive point
    // size.
    font.setPointSizeF(std::max(px, 0.01) * 72.0 / dpi);
    return font;
}

QFont Fonts::system(double px, QFont::Weight weight, const QPaintDevice* device)
{
    QFont f(QStringLiteral("Inter"));
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return sized(f, px, device);
}

QFont Fonts::monospaced(double px, QFont::Weight weight, const QPaintDevice* device)
{
    QFont f(QStringLiteral("JetBrains Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return sized(f, px, device);
}

QFont Fonts::monospacedDigits(double px, QFont::Weight weight, const QPaintDevice* device)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    f.setHintingPreference(QFont::PreferNoHinting);
    return sized(f, px, device);
}

} // namespace zandrel
