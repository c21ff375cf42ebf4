// A one-line label of the text-recognition panels: runs of text in the chrome's label colours,
// one font, cut at the tail with "…" when narrower than its text.
//
// It paints its own text instead of being a QLabel, so its colours come from its own appearance
// and follow a change of it without touching the palette the appearance is read from.
#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

namespace zandrel {

class OCRLabel : public QWidget {
    Q_OBJECT
public:
    enum class Tone { label, secondary, tertiary, orange };
    struct Run {
        QString text;
        Tone tone = Tone::label;
    };
    // The label's font for the device it paints on.
    using FontMaker = std::function<QFont(const QPaintDevice*)>;

    OCRLabel(FontMaker font, Qt::Alignment alignment, QWidget* parent = nullptr);

    void setText(const QString& text, Tone tone = Tone::label);
    void setRuns(std::vector<Run> runs);
    const std::vector<Run>& runs() const { return m_runs; }
    // All runs' texts, in order.
    QString text() const;

    QFont font() const;
    QColor color(Tone tone) const;
    // The size that just holds the whole text, in whole logical pixels.
    QSize fittedSize() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    FontMaker m_font;
    Qt::Alignment m_alignment;
    std::vector<Run> m_runs;
};

} // namespace zandrel
