// A desktop screenshot's kind of content for the benchmarks that encode or save captures:
// windows, text and flat areas over a gradient, so PNG sizes and times are those of real captures.
#pragma once

#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

namespace zandrel::bench {

// Windows, text and flat areas, as a desktop screenshot has them.
inline QImage screenshotLike(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(58, 96, 150));
    g.setColorAt(1, QColor(190, 120, 90));
    p.fillRect(image.rect(), g);
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(22);
    p.setFont(font);
    for (int i = 0; i < 6; ++i) {
        const QRect window(120 + i * 540, 140 + (i % 3) * 520, 1500, 1100);
        p.fillRect(window.adjusted(8, 8, 8, 8), QColor(0, 0, 0, 60));
        p.fillRect(window, QColor(246, 246, 248));
        p.fillRect(window.x(), window.y(), window.width(), 44, QColor(228, 228, 232));
        p.setPen(QColor(30, 30, 36));
        for (int y = window.y() + 80; y < window.bottom() - 20; y += 30)
            p.drawText(window.x() + 24, y,
                       QStringLiteral("Line %1 of a document with words and numbers 0123456789").arg(y));
    }
    return image;
}

} // namespace zandrel::bench
