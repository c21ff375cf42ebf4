// Fonts by size in logical pixels.
//
// Every font size in the design is a size in logical pixels, often fractional (badge digits at
// 19.2). Qt's point sizes assume the paint device's dpi, and setPixelSize takes whole pixels, so
// fonts are built here with setPointSizeF(px * 72 / device dpi). Families are set explicitly:
// Inter for text, JetBrains Mono for badge digits, DejaVu Sans where digits must be tabular.
#pragma once

#include <QFont>
#include <QString>

class QPaintDevice;

namespace zandrel {

struct Fonts {
    // The face of text annotations and of most chrome: Inter at the given weight.
    static QFont system(double px, QFont::Weight weight = QFont::Normal, const QPaintDevice* device = nullptr);
    // Bold monospaced digits of number badges.
    static QFont monospaced(double px, QFont::Weight weight = QFont::Bold, const QPaintDevice* device = nullptr);
    // A face whose default digits are tabular, for labels that must not jitter.
    static QFont monospacedDigits(double px, QFont::Weight weight = QFont::Normal,
                                  const QPaintDevice* device = nullptr);
    // Re-sizes a font for a device whose dpi may differ from the reference one.
    static QFont sized(QFont font, double px, const QPaintDevice* device = nullptr);
    // The reference device (96 dpi) on which sizes in points equal sizes in logical pixels x 0.75.
    static const QPaintDevice* referenceDevice();
};

} // namespace zandrel
