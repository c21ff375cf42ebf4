// Images for the editor tests: one colour all over, at a given pixel density.
#pragma once

#include <QColor>
#include <QImage>

namespace zandrel::test {

inline QImage plainImage(int w, int h, const QColor& color = QColor(255, 255, 255), double devicePixelRatio = 1.0)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

} // namespace zandrel::test
