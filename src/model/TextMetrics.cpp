/*
 * Measures the medium-weight system face at a given size. Line height, baseline offset and line
 * width all measure against the reference device, so their results do not depend on the device
 * being drawn to.
 */
#include "model/TextMetrics.h"

#include "model/Fonts.h"

#include <QFontMetricsF>

#include <cmath>

namespace zandrel {

QFont TextMetrics::font(double fontSize, const QPaintDevice* device)
{
    return Fonts::system(fontSize, QFont::Medium, device);
}

double TextMetrics::lineHeight(double fontSize)
{
    const QFontMetricsF fm(font(fontSize), Fonts::referenceDevice());
    // A text system's default line height: ascent + descent + leading, whole points as a
    // layout manager rounds them.
    return std::ceil(fm.ascent() + fm.descent() + std::max(0.0, fm.leading()));
}

double TextMetrics::baselineOffset(double fontSize)
{
    const QFontMetricsF fm(font(fontSize), Fonts::referenceDevice());
    // Rounded to a whole point: an ascent of 22.6 puts the baseline 23 below the line's top.
    return std::round(fm.ascent());
}

double TextMetrics::lineWidth(const QString& line, double fontSize)
{
    // An empty line measures zero without building any metrics.
    if (line.isEmpty())
        return 0.0;
    const QFontMetricsF fm(font(fontSize), Fonts::referenceDevice());
    return fm.horizontalAdvance(line);
}

QStringList TextMetrics::lines(const QString& text) { return text.split(QLatin1Char('\n')); }

} // namespace zandrel
