// Layout metrics of text annotations: the medium-weight text face at a size in logical pixels,
// its line height, the distance from a line's top to its baseline, and the advance width of a
// line. Bounds, drawing and the inline editor all measure through this one service so that
// typed text lands where the committed annotation draws.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

class QPaintDevice;

namespace zandrel {

struct TextMetrics {
    static QFont font(double fontSize, const QPaintDevice* device = nullptr);
    static double lineHeight(double fontSize);
    static double baselineOffset(double fontSize);
    static double lineWidth(const QString& line, double fontSize);
    // Lines of a text: split at every line feed; an empty text is one empty line and a trailing
    // line feed adds an empty last line.
    static QStringList lines(const QString& text);
};

} // namespace zandrel
