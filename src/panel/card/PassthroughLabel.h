// A one-line label that never takes the mouse: the caption of a quick-access card.
//
// Its text is made of runs, each in its own font and colour (the size in tabular digits, the
// drag hint in a lighter tone), drawn as one line centred in the label and cut at the tail with
// an ellipsis when it does not fit.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

namespace zandrel {

class PassthroughLabel : public QWidget {
    Q_OBJECT
public:
    struct Run {
        QString text;
        QFont font;
        QColor color;
    };

    explicit PassthroughLabel(QWidget* parent = nullptr);

    // The runs' texts joined.
    QString text() const;
    const QList<Run>& runs() const { return m_runs; }
    void setRuns(QList<Run> runs);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<Run> m_runs;
};

} // namespace zandrel
