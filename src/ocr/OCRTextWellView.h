// The rounded well behind the result panel's text: a faint fill and hairline in the label
// colour of the panel's appearance.
#pragma once

#include <QWidget>

namespace zandrel {

class OCRTextWellView : public QWidget {
    Q_OBJECT
public:
    explicit OCRTextWellView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

} // namespace zandrel
