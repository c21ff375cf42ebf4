/*
 * Lays a list of styled text runs out on one line in two passes. The first pass measures the total
 * width and the largest ascent and descent across all fonts. The second draws each run in its own
 * font and colour from a start that centres the line, or from the left edge when the line is too
 * long.
 */
#include "panel/card/PassthroughLabel.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace zandrel {

PassthroughLabel::PassthroughLabel(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
}

QString PassthroughLabel::text() const
{
    QString text;
    for (const Run& run : m_runs)
        text += run.text;
    return text;
}

void PassthroughLabel::setRuns(QList<Run> runs)
{
    m_runs = std::move(runs);
    update();
}

void PassthroughLabel::paintEvent(QPaintEvent*)
{
    if (m_runs.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    double total = 0;
    double ascent = 0;
    double descent = 0;
    for (const Run& run : m_runs) {
        const QFontMetricsF m(run.font, this);
        total += m.horizontalAdvance(run.text);
        ascent = std::max(ascent, m.ascent());
        descent = std::max(descent, m.descent());
    }
    const double available = width();
    // Centring the box of the largest ascent plus largest descent gives every run one shared
    // baseline, whatever its font.
    const double baseline = (height() - (ascent + descent)) / 2.0 + ascent;
    // Runs totalling 80 in a 100-wide label start at 10; a line wider than the label starts at 0.
    double x = total <= available ? (available - total) / 2.0 : 0.0;
    // Too long: runs are drawn in full while they fit, and the first that does not is cut with an
    // ellipsis, in its own font and colour; nothing follows it.
    for (const Run& run : m_runs) {
        const QFontMetricsF m(run.font, this);
        const double w = m.horizontalAdvance(run.text);
        p.setFont(run.font);
        p.setPen(run.color);
        // Only the first run that crosses the right edge is elided, to the width left after the
        // runs before it.
        if (total > available && x + w > available) {
            p.drawText(QPointF(x, baseline), m.elidedText(run.text, Qt::ElideRight, available - x));
            break;
        }
        p.drawText(QPointF(x, baseline), run.text);
        x += w;
    }
}

} // namespace zandrel
