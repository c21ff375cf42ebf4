// A one-line readout of the editor chrome in the secondary label colour: the crop size on the
// crop bar and the text of the status chip.
//
// Its digits are tabular (the monospaced-digits face), so a readout that changes while the user
// drags does not jitter. It paints its own text rather than being a QLabel, so its colour is
// resolved from its own appearance without touching its palette, which the appearance itself
// is read from.
#pragma once

#include <QString>
#include <QWidget>

namespace zandrel {

class ReadoutLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr double fontSize = 11.0;

    explicit ReadoutLabel(Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    QFont font() const;
    QColor textColor() const;

    // The size that just holds the text, whole logical pixels.
    QSize fittedSize() const;
    void sizeToFit() { resize(fittedSize()); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_text;
    Qt::Alignment m_alignment;
};

} // namespace zandrel
