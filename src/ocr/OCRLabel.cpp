/*
 * Paints a one-line label from coloured runs in one font. The runs are laid left to right while
 * the remaining width shrinks with each, so only the run that overflows is elided and the runs
 * after it are dropped. Each run's colour is looked up by tone from the widget's current
 * appearance at paint time, and an appearance change triggers a repaint. The fitted size measures
 * all runs together as one string.
 */
#include "ocr/OCRLabel.h"

#include "chrome/ChromeAppearance.h"
#include "model/Colors.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zandrel {

OCRLabel::OCRLabel(FontMaker font, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), m_font(std::move(font)), m_alignment(alignment)
{
    // Clicks pass through to whatever lies under the label.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void OCRLabel::setText(const QString& text, Tone tone) { setRuns({{text, tone}}); }

void OCRLabel::setRuns(std::vector<Run> runs)
{
    m_runs = std::move(runs);
    update();
}

QString OCRLabel::text() const
{
    QString all;
    for (const Run& run : m_runs)
        all += run.text;
    return all;
}

QFont OCRLabel::font() const { return m_font(this); }

QColor OCRLabel::color(Tone tone) const
{
    const Appearance appearance = ChromeAppearance::of(this);
    switch (tone) {
    case Tone::label:
        return SystemColors::labelColor(appearance);
    case Tone::secondary:
        return SystemColors::secondaryLabelColor(appearance);
    case Tone::tertiary:
        return SystemColors::tertiaryLabelColor(appearance);
    case Tone::orange:
        return SystemColors::orange(appearance);
    }
    // Reached only for a value outside the enum; falls back to the label colour.
    return SystemColors::labelColor(appearance);
}

QSize OCRLabel::fittedSize() const
{
    const QFontMetricsF metrics(font(), this);
    return {int(std::ceil(metrics.horizontalAdvance(text()))), int(std::ceil(metrics.height()))};
}

void OCRLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    const QFont f = font();
    painter.setFont(f);
    const QFontMetricsF metrics(f, this);
    const double full = metrics.horizontalAdvance(text());
    double x = 0;
    // Alignment applies only when the whole text fits; an overflowing label starts at the left
    // edge so the elision lands at its tail.
    if (full <= width()) {
        if (m_alignment & Qt::AlignRight)
            x = width() - full;
        else if (m_alignment & Qt::AlignHCenter)
            x = (width() - full) / 2;
    }
    // Centres the line box vertically and puts the baseline one ascent below the top of that box.
    const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
    double room = width();
    for (const Run& run : m_runs) {
        if (room <= 0)
            break;
        const double advance = metrics.horizontalAdvance(run.text);
        const QString shown = advance <= room ? run.text : metrics.elidedText(run.text, Qt::ElideRight, room);
        painter.setPen(color(run.tone));
        painter.drawText(QPointF(x, baseline), shown);
        const double used = metrics.horizontalAdvance(shown);
        x += used;
        // Once a run is elided, room drops to zero, and the loop ends before the next run.
        room = advance <= room ? room - used : 0;
    }
}

void OCRLabel::changeEvent(QEvent* event)
{
    if (ChromeAppearance::isChange(event))
        update();
    QWidget::changeEvent(event);
}

} // namespace zandrel
